// Module access: the directory, services and loggers of the record, the module's folders, and
// the bridge's empty functions.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_ModuleAccess.h"
