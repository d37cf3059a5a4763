// The "app_running" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcTaskRunnerProcessing.h"

#include <utility>

namespace RpcModule {

RpcTaskRunnerProcessing::RpcTaskRunnerProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                 RpcPublishFunction publish)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)) {}

void RpcTaskRunnerProcessing::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
