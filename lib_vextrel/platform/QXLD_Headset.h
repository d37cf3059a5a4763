// Wireless headset: pairing mode, identity, automatic pairing, the enable decision and the
// headset battery.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <stdint.h>

extern "C" {
// The headset battery's states.
enum {
    QXLD_HEADSET_BATTERY_UNKNOWN = 0,
    QXLD_HEADSET_BATTERY_NORMAL = 1, // above the low threshold
    QXLD_HEADSET_BATTERY_LOW = 2,
    QXLD_HEADSET_BATTERY_CRITICAL = 3,
};
typedef void (*QXLD_OmbraBatteryCallback)(int32_t previousState, int32_t newState);
}

// Forgets the paired headset and starts a search; true when the search started.
QXLD_API bool QXLD_EnterOmbraPairingMode();
QXLD_API void QXLD_CancelOmbraPairingMode();
// The paired headset's identity (UTF-8), per thread; empty when unknown.
QXLD_API const char* QXLD_GetOmbraHeadsetID();
// True when no headset identity is known and the pairing service allows automatic pairing.
QXLD_API bool QXLD_CanOmbraAutoPair();
QXLD_API bool QXLD_ShouldOmbraBeEnabled();
// Hands QXLD_ShouldOmbraBeEnabled to the pairing service.
QXLD_API void QXLD_UpdateOmbraEnabledState();
// Millivolts; 0 without a reading.
QXLD_API unsigned short QXLD_ReadOmbraBatteryLevel();
// A QXLD_HEADSET_BATTERY_ state.
QXLD_API int QXLD_ReadOmbraBatteryState();
QXLD_API void QXLD_SetupOmbraBatteryNotification(QXLD_OmbraBatteryCallback callback);

// The voice client's names: whether a search may start (the pairing service is there and
// enabled), the cancel, and the automatic-pairing condition.
QXLD_API bool QXLD_canInitiateDravoPairing();
QXLD_API void QXLD_stopDravoPairingSearch();
QXLD_API bool QXLD_IsOmbraHeadsetIdKnown();
