// The "app_running" RPC namespace.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include <memory>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

class RpcTaskRunnerProcessing : public RpcJsonCmdNamespaceHandler {
public:
    RpcTaskRunnerProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                 std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                 RpcPublishFunction publish);
    void registerMethods(RpcMethodTable& table) override;

private:
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    RpcPublishFunction m_publish;
};

} // namespace RpcModule
