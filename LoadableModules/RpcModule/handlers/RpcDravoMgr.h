// The "dravo" RPC namespace: the wireless headset's pairing.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include <memory>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

class RpcDravoMgr : public RpcJsonCmdNamespaceHandler {
public:
    static constexpr const char* NAMESPACE = "dravo";

    RpcDravoMgr(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void registerMethods(RpcMethodTable& table) override;

private:
    void getBluetoothAddress(const Json::Value& params, Json::Value& response);
    void setBluetoothAddress(const Json::Value& params, Json::Value& response);
    void getHeadbandId(const Json::Value& params, Json::Value& response);
    void clearPairing(const Json::Value& params, Json::Value& response);
    void isEnabled(const Json::Value& params, Json::Value& response);
    void setEnabled(const Json::Value& params, Json::Value& response);
    void isConnected(const Json::Value& params, Json::Value& response);

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace RpcModule
