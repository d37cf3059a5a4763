// What the network authentication check's tests reach beyond the API.
#pragma once

#include <cstdint>

namespace NetAuth {

// The check state the last check thread set: command time-out (tenths of a second) and retries.
struct CheckSettings {
    int32_t commandTimeout = 0;
    int32_t commandRetries = 0;
};
CheckSettings lastSettings();
// Reads "CommandTimeoutPeriod" (seconds, kept in tenths; the default depends on the speech
// language) and "CommandRetryCount".
CheckSettings readCheckSettings();
// Stops all speech and the periodic beep (a stopped check or entry).
void stopSpeech();
// The next check thread, once it joined PMS, waits (at most 5 s) for a message on its queue
// before it looks at it, so a test can place a stop there first.
void holdNextCheckForMessage();

} // namespace NetAuth
