// The "config_param" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcConfigParamProcessing.h"

#include <utility>

namespace RpcModule {

RpcConfigParamProcessing::RpcConfigParamProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcConfigParamProcessing::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
