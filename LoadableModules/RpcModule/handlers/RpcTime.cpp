// The "time" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcTime.h"

#include <utility>

namespace RpcModule {

RpcTime::RpcTime(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                 RpcPublishFunction publish)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)) {}

void RpcTime::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
