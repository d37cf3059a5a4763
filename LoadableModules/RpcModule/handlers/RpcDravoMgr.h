// The "dravo" RPC namespace.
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
    RpcDravoMgr(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                 std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void registerMethods(RpcMethodTable& table) override;

private:
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace RpcModule
