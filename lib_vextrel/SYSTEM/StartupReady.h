// The start protocol of the library's threads: a thread started on the way up announces itself
// with PMS_STARTUP_READY (8000), to "V_STARTUP" (STARTUP_ready) or to the thread that started it;
// long-lived threads then wait for the start-up thread's wake-up (8001) with STARTUP_waitForWakeup.
#pragma once

#include "lib_vextrel/platform/Pms.h"

#include <chrono>
#include <functional>

extern "C" {

#define PMS_STARTUP_READY 8000
#define PMS_STARTUP_WAKEUP 8001

// The start-up thread's node.
#define STARTUP_NODE_NAME L"V_STARTUP"

// Sends 8000 to "V_STARTUP" from the calling thread's node; the PMS status.
PMS_STATUS STARTUP_ready(void);
// Receives on the calling thread's node until 8001 arrives, discarding other messages; true.
bool STARTUP_waitForWakeup(void);
// Sends 8001 to the node, retrying the lookup ten times 100 ms apart; the PMS status.
PMS_STATUS STARTUP_sendWakeup(const wchar_t* nodeName);

} // extern "C"

namespace Vextrel::Startup {

inline constexpr const char* NODE_NAME = "V_STARTUP";

// Test hook: the pause between wake-up lookups (100 ms); null restores the real sleep.
void setLookupPauseForTesting(std::function<void(std::chrono::milliseconds)> pause);

} // namespace Vextrel::Startup
