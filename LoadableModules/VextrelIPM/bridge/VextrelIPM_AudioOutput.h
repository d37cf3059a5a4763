// Bridge functions for the active audio interface's output stream, prompt notices and the
// prompt timing marks of the speech performance tracking.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_AudioOutput.h"
