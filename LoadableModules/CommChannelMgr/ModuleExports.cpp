// The getModule / freeModule exports of NUVOM_CommChannelMgr.
#include "LoadableModules/CommChannelMgr/CommChannelMgrModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(CommChannelMgr::CommChannelMgrModule);
