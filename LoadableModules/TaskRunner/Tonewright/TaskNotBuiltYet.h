// Placeholder bodies while the task's parts are being written; removed once every part is in.
#pragma once

#include <stdexcept>
#include <string>

namespace Tonewright {

[[noreturn]] inline void notBuiltYet(const char* operation) {
    throw std::logic_error(std::string("TonewrightTask::") + operation + " is not built yet");
}

} // namespace Tonewright
