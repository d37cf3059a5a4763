// Logging of the terminal library, the logging switch on behalf of several requesters, recent
// messages of the log ring and its snapshot files.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Logging.h"
