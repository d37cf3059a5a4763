// The "dravo" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcDravoMgr.h"

#include <utility>

namespace RpcModule {

RpcDravoMgr::RpcDravoMgr(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcDravoMgr::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
