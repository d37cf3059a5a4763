// The "maintenance_mode" RPC namespace: the terminal's maintenance mode, each change waited for
// until the service reports it.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"
#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include <memory>

namespace DidaruzuDovodoro {
class Logger;
class MaintenanceModeServiceV1;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

class RpcMaintenanceModeMgmt : public RpcJsonCmdNamespaceHandler {
public:
    static constexpr const char* NAMESPACE = "maintenance_mode";

    RpcMaintenanceModeMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                           std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void registerMethods(RpcMethodTable& table) override;
    // The clock the mode changes are waited on.
    void setClock(DidaruzuDovodoro::OSIL::InjectableClock clock) { m_clock = std::move(clock); }

private:
    void enable(const Json::Value& params, Json::Value& response);
    void disable(const Json::Value& params, Json::Value& response);
    void isEnabled(const Json::Value& params, Json::Value& response);

    // Throws when the service is missing.
    std::shared_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1> acquireService() const;

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    DidaruzuDovodoro::OSIL::InjectableClock m_clock;
};

} // namespace RpcModule
