// getModule and freeModule of NUVOM_SerialPortMgr.
#include "LoadableModules/SerialPortMgr/SerialPortMgrModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(SerialPortMgr::SerialPortMgrModule);
