// Scripting methods, the voice-module switch and the unique map insert of the pairing functions.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"

#include <map>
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

namespace VextrelApplication::Bridge {

// Inserts the pair; a key already present logs and throws std::runtime_error.
void insertUniqueMapEntry(std::map<std::wstring, std::wstring>& map, const std::wstring& key,
                          const std::wstring& value);

} // namespace VextrelApplication::Bridge
