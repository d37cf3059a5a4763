// The exports getModule and freeModule of NUVOM_TaskRunner.so.
#include "LoadableModules/TaskRunner/Service/TaskRunnerModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(TaskRunnerModule);
