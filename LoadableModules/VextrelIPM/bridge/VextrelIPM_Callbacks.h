// Bridge functions that install the terminal library's C callbacks in the module's listener
// adapters, and the polled button and focus questions.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Callbacks.h"
