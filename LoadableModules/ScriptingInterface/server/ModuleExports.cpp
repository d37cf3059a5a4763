// getModule and freeModule of NUVOM_ScriptingInterface.
#include "LoadableModules/ScriptingInterface/server/ScriptingInterfaceModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(ScriptingInterface::ScriptingInterfaceModule);
