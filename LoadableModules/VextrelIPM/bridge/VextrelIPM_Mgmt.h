// The management-server link's start and the template sender's callback removal.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Mgmt.h"
