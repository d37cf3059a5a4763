// Comm ports and channels: the allocation of the physical ports to the comm clients, the
// channels created for them and the Bluetooth and headset switches that follow the configuration.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

// Tells each device service its virtual channel, then allocates the ports.
QXLD_API void QXLD_InitializeCommPorts();
// Brings Bluetooth, headset manual pairing and every port binding in line with the
// configuration. Allocations (and QXLD_FreeCommPorts) run one at a time.
QXLD_API void QXLD_AllocateCommPorts();
// On entering maintenance mode: resets the Bluetooth channels and, when required, re-binds.
QXLD_API void QXLD_FreeCommPorts();
// Creates the comm-channel manager's proxy channels of the comm clients.
QXLD_API void QXLD_ConfigureCommChannels();
QXLD_API void QXLD_WakingUp();
// Clears the Bluetooth proxies' configuration and re-evaluates the headset enable state.
QXLD_API void QXLD_ResetBluetoothConfig();
