// The "audio_path" RPC namespace: a wired headset's connection, simulated through the audio interface
// service.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include <memory>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

class RpcAudioPathMgmt : public RpcJsonCmdNamespaceHandler {
public:
    static constexpr const char* NAMESPACE = "audio_path";

    RpcAudioPathMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                     std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void registerMethods(RpcMethodTable& table) override;

private:
    void simulateHeadsetConnect(const Json::Value& params, Json::Value& response);
    void simulateHeadsetDisconnect(const Json::Value& params, Json::Value& response);

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace RpcModule
