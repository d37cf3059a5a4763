// The host link's pauses and tick count (network waits, retry and start-up pauses, upload
// intervals): the real clock unless a test installs its own, so tests never wait them out.
#pragma once

#include <cstdint>
#include <functional>

namespace Vextrel::HostLink {

void pause(uint32_t milliseconds);
// Milliseconds from a monotonic clock.
uint64_t ticks();

// Null restores the real clock.
void setPauseForTesting(std::function<void(uint32_t milliseconds)> pause);
void setTicksForTesting(std::function<uint64_t()> ticks);

} // namespace Vextrel::HostLink
