// Hooks for the built-in voice module, which owns the text-to-speech facade. The voice module
// arrives with the speech services; until then there is no voice module and each hook does nothing.
#pragma once

#include "Main/ModuleManager/BuiltinModuleTable.h"

#include <memory>

namespace DidaruzuDovodoro {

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
// The voice rows of the built-in module table: the module in the holder (none yet, so a voice
// module named in module.conf fails to bind).
BuiltinModuleFactory builtinVoiceModuleFactory();

} // namespace DidaruzuDovodoro
