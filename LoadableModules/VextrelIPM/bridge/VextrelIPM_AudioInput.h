// Bridge functions that carry the operator's speech from the active audio interface's input
// streams to the terminal library's input callback, and take each buffer back.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_AudioInput.h"
