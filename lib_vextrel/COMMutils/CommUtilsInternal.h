// What the COMM utilities' tests reach beyond the API.
#pragma once

#include <cstdint>
#include <functional>

namespace CommUtils {

// The pause of the FTP session reset's waits (tests answer at once); null restores the sleep.
using Pause = std::function<void(uint32_t milliseconds)>;
void setPause(Pause pause);
// Forgets the transfer-failure watch's settings and counts, so the next result reads them again.
void resetFailureWatch();
// The number of session resets the watch has made.
int failureWatchResets();

} // namespace CommUtils
