// The "env" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcEnvironmentProcessing.h"

#include <utility>

namespace RpcModule {

RpcEnvironmentProcessing::RpcEnvironmentProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcEnvironmentProcessing::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
