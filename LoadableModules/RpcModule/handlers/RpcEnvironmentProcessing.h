// The "env" RPC namespace: the device environment's keys and values.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include <memory>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

class RpcEnvironmentProcessing : public RpcJsonCmdNamespaceHandler {
public:
    static constexpr const char* NAMESPACE = "env";

    RpcEnvironmentProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                             std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void registerMethods(RpcMethodTable& table) override;

private:
    void getValue(const Json::Value& params, Json::Value& response);
    void getKeys(const Json::Value& params, Json::Value& response);
    void getAllValues(const Json::Value& params, Json::Value& response);

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace RpcModule
