// The module of NUVOM_RpcServer.
#include "LoadableModules/RpcModule/RpcServerModule.h"

namespace RpcModule {

void RpcServerModule::configure(const std::map<std::wstring, std::wstring>&) {}

} // namespace RpcModule
