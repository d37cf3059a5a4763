// getModule and freeModule of NUVOM_SerialScanner.
#include "LoadableModules/SerialScanner/SerialScannerModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(SerialScanner::SerialScannerModule);
