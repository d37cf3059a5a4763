// getModule and freeModule of NUVOM_RpcServer.
#include "LoadableModules/RpcModule/RpcServerModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(RpcModule::RpcServerModule);
