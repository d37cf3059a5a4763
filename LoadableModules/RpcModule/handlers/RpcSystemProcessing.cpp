// The "system" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcSystemProcessing.h"

#include <utility>

namespace RpcModule {

RpcSystemProcessing::RpcSystemProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                 RpcPublishFunction publish)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)) {}

void RpcSystemProcessing::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
