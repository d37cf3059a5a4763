// getModule and freeModule of NUVOM_DataStream.
#include "LoadableModules/DataStream/DataStreamModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(DataStream::DataStreamModule);
