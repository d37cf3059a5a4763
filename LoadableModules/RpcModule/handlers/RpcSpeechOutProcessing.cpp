// The "speech_out" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcSpeechOutProcessing.h"

#include <utility>

namespace RpcModule {

RpcSpeechOutProcessing::RpcSpeechOutProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                 RpcPublishFunction publish)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)) {}

void RpcSpeechOutProcessing::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
