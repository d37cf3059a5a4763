// What the COMM family's units share and what its tests reach.
#pragma once

#include "lib_vextrel/COMM/COMM.h"

#include <stdint.h>

#include <chrono>
#include <functional>

namespace Vextrel::Comm {

// The manager's own end message (COMM_stopManager), never sent by others.
inline constexpr uint16_t COMM_STOP_MESSAGE = 0xFFF1;

// COMM_launchManager with another CommInterface object.
int32_t launchManagerWith(CommInterface* commInterface);

// The API's view of "COMM_DM" (null before COMM_initApi opened it).
COMM_DM* sharedRecord();
// The manager tells the power-off thread that a busy flag was cleared.
void notifyBusyCleared();
// The power-off thread waits up to the time for a busy flag to clear (or the manager's end).
void waitBusyCleared(std::chrono::milliseconds bound);
// Test hook: the pause of the power-off thread's flag and shutdown polls (1000 ms and 500 ms
// steps); null restores the real wait.
void setTermOffPauseForTesting(std::function<void(uint32_t milliseconds)> pause);
void termOffPause(uint32_t milliseconds);
// Waits up to the time for a running power-off thread to end; true when none runs.
bool waitTermOffEnded(uint32_t timeoutMs);
// Waits up to the time for the net-log monitor thread started last to end (COMM_stopNetLogMonitor
// only asks it to); true when none runs.
bool waitNetLogMonitorEnded(uint32_t timeoutMs);
// The radio adapter name whose default reachability test is ICMP echo.
const char* pingAdapterName();
// Forgets the reachability settings read on first use and the address caches.
void resetReachability();

} // namespace Vextrel::Comm
