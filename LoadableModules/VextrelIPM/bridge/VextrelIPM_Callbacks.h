// Bridge functions that install the terminal library's C callbacks in the module's listener
// adapters, and the polled button and focus questions.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"

// Each Setup function replaces the adapter's callback; null removes it.
// Also switches the keypad's keys on when they are off (also for a null callback).
QXLD_API void QXLD_SetupButtonNotification(QXLD_ButtonCallback callback);
// Buttons 0 play, 1 plus, 2 minus, 3 operator; any other code is refused (false).
QXLD_API bool QXLD_IsButtonPressed(int button);
QXLD_API void QXLD_SetupBatteryNotification(QXLD_BatteryCallback callback);
QXLD_API void QXLD_SetupBluetoothNotification(QXLD_BluetoothCallback callback);
QXLD_API void QXLD_SetupMaintenanceModeNotification(QXLD_MaintenanceModeCallback callback);
// With a callback attaches the resource-monitor adapter to the monitor (interval passed on
// unchanged); with null detaches it.
QXLD_API void QXLD_SetupResourceMonitoring(QXLD_ResourceCallback callback, int interval);
QXLD_API void QXLD_SetupSystemEventNotification(QXLD_SystemEventCallback callback);
// True while focus loss is ignored (QXLD_IsFocusLossIgnored), else whether the application has
// the focus.
QXLD_API bool QXLD_AppHasFocus();
