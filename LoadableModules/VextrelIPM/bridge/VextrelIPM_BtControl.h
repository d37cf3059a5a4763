// Bluetooth and headset manual-pairing switches, whether the operator may pair a headset by hand
// now, and bar-code scans.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_BtControl.h"
