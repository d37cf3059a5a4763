// Bridge functions that call the module object: the headset auto-pair setting, the configuration
// notices and the text-to-phoneme service's new lookup.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_ModuleCalls.h"
