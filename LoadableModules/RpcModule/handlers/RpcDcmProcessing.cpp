// The "dcm" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcDcmProcessing.h"

#include <utility>

namespace RpcModule {

RpcDcmProcessing::RpcDcmProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                 RpcPublishFunction publish)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)) {}

void RpcDcmProcessing::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
