// Bridge functions that install the terminal library's C callbacks in the module's listener
// adapters, the callbacks with the codes and records they carry, and the polled button and focus
// questions.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <stdint.h>

extern "C" {
// Channel kind ("Printer", "Barcode", "Headset" or "") and status text, UTF-8, valid during the call.
typedef void (*QXLD_BluetoothCallback)(const char* channelKind, const char* status);

enum QXLD_BUTTON {
    QXLD_BUTTON_PLAY = 0,
    QXLD_BUTTON_PLUS = 1,
    QXLD_BUTTON_MINUS = 2,
    QXLD_BUTTON_OPERATOR = 3,
    QXLD_BUTTON_SHUTDOWN = 4,
};
// Button code and 1 for pressed, 0 for released.
typedef void (*QXLD_ButtonCallback)(uint32_t button, uint32_t pressed);

enum QXLD_SYSEVENT {
    SYSEVENT_FOCUS_GAINED = 0,
    SYSEVENT_FOCUS_LOST = 1,
    SYSEVENT_HIBERNATE = 2,
};
// Event code; data is always null.
typedef void (*QXLD_SystemEventCallback)(int32_t event, void* data);

// 1 when maintenance mode was entered, 0 when it was left.
typedef void (*QXLD_MaintenanceModeCallback)(int32_t active);

// The terminal's battery states; QXLD_BATTERY_STATE_UNKNOWN for a state outside that range.
enum {
    QXLD_BATTERY_STATE_GOOD = 0,
    QXLD_BATTERY_STATE_LOW_1 = 1,
    QXLD_BATTERY_STATE_LOW_2 = 2,
    QXLD_BATTERY_STATE_IN_CHARGER = 3,
    QXLD_BATTERY_STATE_UNKNOWN = 255,
};
typedef void (*QXLD_BatteryCallback)(uint32_t previousState, uint32_t newState);

typedef struct QXLD_ResourceInfo {
    int32_t heapTotalBytes;
    int32_t heapReservedBytes;
    int32_t heapAvailBytes;
    int32_t ramTotalBytes;
    int32_t ramReservedBytes;
    int32_t ramAvailBytes;
    int32_t flashTotalBytes;
    int32_t flashReservedBytes;
    int32_t flashAvailBytes;
} QXLD_ResourceInfo;
// The record is valid during the call.
typedef void (*QXLD_ResourceCallback)(const QXLD_ResourceInfo* info);
}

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
