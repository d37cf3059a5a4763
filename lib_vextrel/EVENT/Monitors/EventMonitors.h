// Work the event control thread runs on its own thread: the status report, the memory monitor and
// the service menu.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include <functional>

extern "C" {

// Writes identity, time, task and operator to the log, socket-send channel 12 and the
// diagnostics link; prefix may be null.
void EVENT_statusReport(const wchar_t* prefix);
// Run by the status report before the radio status: the site survey's background statistics
// report, which the site survey installs when it is loaded; without one the step is skipped.
typedef void (*EVENT_STATUS_REPORT_STEP)(void);
void EVENT_setStatusReportStep(EVENT_STATUS_REPORT_STEP step);
// Reports memory and storage use, restarts the terminal above "RestartOnRamUsagePercentage" and
// warns when flash runs low.
void EVENT_memoryMonitor(void);
// Offers a button message (6000 to 6003) to the service menu; 1 when the menu consumed it, 0 when
// the power-state handlers must still handle it.
unsigned char EVENT_serviceMenu(unsigned messageType);

} // extern "C"

namespace Vextrel::EventMonitors {

// What the memory monitor and the service menu reach outside the library: the disk-space query
// (FILESYS_getDiskFreeSpace's form) and the terminal restart (QXLD_RestartTerminal). An empty member restores
// the default.
struct Platform {
    std::function<bool(uint32_t location, uint64_t* available, uint64_t* total, uint64_t* free)>
        diskFreeSpace;
    std::function<void()> restartTerminal;
};
void setPlatformForTesting(Platform platform);
// Forgets the display flag and the low-flash limit, which are read once per run of the library.
void resetMemoryMonitorForTesting();

} // namespace Vextrel::EventMonitors
