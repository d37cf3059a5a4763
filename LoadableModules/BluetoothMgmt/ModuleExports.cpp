// getModule and freeModule of NUVOM_BluetoothMgmt.
#include "LoadableModules/BluetoothMgmt/BluetoothMgmtModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(BluetoothMgmt::BluetoothMgmtModule);
