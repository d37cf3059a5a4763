// Display messages to the server, the log upload and the snapshot sent with it.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Mgmt.h"
#include "lib_vextrel/platform/QXLD_TaskRunner.h"
