// The pauses of the training prompts (1 s, 2 s, 4.5 s, 750 ms); tests replace the sleep.
#pragma once

#include <cstdint>
#include <functional>

namespace Vextrel::Train {
// Empty restores the sleep.
void setPromptPause(std::function<void(uint32_t milliseconds)> pause);
} // namespace Vextrel::Train
