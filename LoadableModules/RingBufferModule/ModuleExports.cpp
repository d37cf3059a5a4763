// getModule and freeModule of NUVOM_RBLA.
#include "LoadableModules/RingBufferModule/RingBufferModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(RingBufferModule);
