// The "recognition" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcRecognitionProcessing.h"

#include <utility>

namespace RpcModule {

RpcRecognitionProcessing::RpcRecognitionProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                 RpcPublishFunction publish)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)) {}

void RpcRecognitionProcessing::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
