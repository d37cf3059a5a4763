// Hooks of the speech family for tests: the clock of the bounded waits and counters of the
// speech-out path.
#pragma once

#include <cstdint>
#include <functional>

namespace Vextrel::Speak {

// The millisecond tick the drain wait measures with; empty restores the system tick.
void setSpeechOutClockForTesting(std::function<uint32_t()> clock);
// Blocks handed to the system audio since the last reset.
int32_t submittedBlocksForTesting();
// The bound of SPK_VWaitForEndOfAllSpeech and of SPK_shutdown's wait for the thread.
void setEndOfSpeechBoundForTesting(uint32_t milliseconds);
// The pause between the attempts of a failed send (100 ms).
void setSendRetryPauseForTesting(uint32_t milliseconds);

} // namespace Vextrel::Speak
