// Hooks for the built-in voice module, which owns the text-to-speech facade: the host creates it
// at start-up, the module loader binds every voice module row to it, the host releases it last.
#pragma once

#include "Main/ModuleManager/BuiltinModuleTable.h"

#include <memory>

namespace DidaruzuDovodoro {

class InProcessVoiceModule;
class Logger;
class ServiceDirectoryV1;

// Creates the built-in voice module and keeps it in the process-wide holder (not registered).
void createBuiltinVoiceModule(std::shared_ptr<Logger> logger, std::shared_ptr<ServiceDirectoryV1> directory);
// Drops every text-to-speech event handler before the modules go down.
void releaseBuiltinVoiceModuleTts();
// Empties the process-wide holder.
void releaseBuiltinVoiceModule();
// Whether the holder holds a voice module.
bool hasBuiltinVoiceModule();
// The held voice module (empty when none) and the service directory it was created with, for
// programs that drive the host's objects themselves.
std::shared_ptr<InProcessVoiceModule> getBuiltinVoiceModule();
std::shared_ptr<ServiceDirectoryV1> getBuiltinVoiceModuleDirectory();
// The voice rows of the built-in module table: the module in the holder (none before
// createBuiltinVoiceModule, so a voice module named in module.conf then fails to bind).
BuiltinModuleFactory builtinVoiceModuleFactory();

} // namespace DidaruzuDovodoro
