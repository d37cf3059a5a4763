// Bridge functions for the terminal's battery and charger and the wireless headset's battery
// thresholds.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Battery.h"
