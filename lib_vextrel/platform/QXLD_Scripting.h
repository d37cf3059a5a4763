// Scripting methods and the voice-module switch.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro::Scripting {
class Method;
}

// True when the registry took the method (no method of that name yet).
QXLD_API bool QXLD_AddScriptingMethod(std::shared_ptr<DidaruzuDovodoro::Scripting::Method> method);
// True when a method of that name was removed.
QXLD_API bool QXLD_RemoveScriptingMethod(const std::string& name);
// Replaces the running voice module through the module loader. Throws to its (C++) caller when the
// loader is missing or refuses.
QXLD_API void QXLD_switchVoiceModule(const std::wstring& newName, const std::wstring& oldName);

// The name other callers use.
QXLD_API void QXLD_loadVoiceModule(const std::wstring& newName, const std::wstring& oldName);
