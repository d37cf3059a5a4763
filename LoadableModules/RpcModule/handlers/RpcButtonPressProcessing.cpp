// The "button" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcButtonPressProcessing.h"

#include <utility>

namespace RpcModule {

RpcButtonPressProcessing::RpcButtonPressProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcButtonPressProcessing::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
