// getModule and freeModule of NUVOM_SerialPortAppender.
#include "LoadableModules/SerialPortAppender/SerialPortAppenderModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(SerialPortAppenderModule);
