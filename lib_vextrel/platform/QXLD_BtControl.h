// Bluetooth and headset manual-pairing switches, whether the operator may pair a headset by hand
// now, and bar-code scans.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

// Store the switch ("Bluetooth_IsEnabled" / "Bluetooth_IsHeadsetManualPairingEnabled") with the
// origin code (0 the management server, 1 the terminal) and re-allocate the comm ports when it
// changed. True when the parameter holds the wanted value afterwards.
QXLD_API bool QXLD_SetBluetoothEnabled(bool enabled, int origin);
QXLD_API bool QXLD_SetHeadsetManualPairingEnabled(bool enabled, int origin);
QXLD_API bool QXLD_isManualPairingEnabled();
QXLD_API void QXLD_StartScan();
QXLD_API void QXLD_StopScan();

// The voice client's name of QXLD_isManualPairingEnabled.
QXLD_API bool QXLD_canManualPair();
