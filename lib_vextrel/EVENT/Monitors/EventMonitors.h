// Work the event control thread runs on its own thread: the status report, the memory monitor and
// the service menu.
#pragma once

#include <stdint.h>
#include <wchar.h>

extern "C" {

// Writes identity, time, task, headset and operator to the log, socket-send channel 12 and the
// diagnostics link; prefix may be null.
void EVENT_statusReport(const wchar_t* prefix);
// Reports memory and storage use, restarts the terminal above "RestartOnRamUsagePercentage" and
// warns when flash runs low.
void EVENT_memoryMonitor(void);
// Offers a button message (6000 to 6003) to the service menu; 1 when the menu consumed it, 0 when
// the power-state handlers must still handle it.
unsigned char EVENT_serviceMenu(unsigned messageType);

} // extern "C"
