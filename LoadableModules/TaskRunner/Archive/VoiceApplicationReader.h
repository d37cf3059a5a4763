// What reads a voice application's scripts into the task's interpreter.
#pragma once

#include "LoadableModules/TaskRunner/Archive/ScriptInterpreter.h"

#include <memory>
#include <string>

namespace Tonewright {

class VoiceApplicationReader {
public:
    virtual ~VoiceApplicationReader() = default;
    // Registers the application's scripts with the interpreter and imports them, startModule first.
    virtual void read(std::shared_ptr<ScriptInterpreter> interpreter, const std::string& startModule) = 0;
};

} // namespace Tonewright
