// Bridge functions for maintenance mode, the backlight's idle timer and the status indicator.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

// True whenever the maintenance-mode service is there, whether or not the mode changed.
QXLD_API bool QXLD_EnterMaintenanceMode();
QXLD_API bool QXLD_ExitMaintenanceMode();
QXLD_API bool QXLD_IsMaintModeActive();
QXLD_API void QXLD_UserIdleReset();
// Sends the flash period (125 ms in maintenance mode, else 500 ms), then the state.
QXLD_API void QXLD_setIndicatorState(int state);
// Polls the indicator once a second while it shows the busy state (3), for about maxSeconds + 1
// seconds at most.
QXLD_API void QXLD_waitForNonBusyTerminal(unsigned int maxSeconds);
