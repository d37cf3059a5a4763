// Wireless headset: pairing mode, identity, automatic pairing, the enable decision and the
// headset battery.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Headset.h"
