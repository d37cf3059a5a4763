// The "audio_path" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcAudioPathMgmt.h"

#include <utility>

namespace RpcModule {

RpcAudioPathMgmt::RpcAudioPathMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcAudioPathMgmt::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
