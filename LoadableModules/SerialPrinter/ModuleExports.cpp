// getModule and freeModule of NUVOM_SerialPrinter.
#include "LoadableModules/SerialPrinter/SerialPrinterModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(SerialPrinter::SerialPrinterModule);
