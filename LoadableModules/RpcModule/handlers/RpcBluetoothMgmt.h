// The "bluetooth" RPC namespace: the PC's Bluetooth stack and its discoverability, each change
// waited for until the management service reports it.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"
#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include <memory>

class BluetoothMgmtServiceV1;

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

class RpcBluetoothMgmt : public RpcJsonCmdNamespaceHandler {
public:
    static constexpr const char* NAMESPACE = "bluetooth";

    RpcBluetoothMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                     std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void registerMethods(RpcMethodTable& table) override;
    // The clock the state changes are waited on.
    void setClock(DidaruzuDovodoro::OSIL::InjectableClock clock) { m_clock = std::move(clock); }

private:
    void enable(const Json::Value& params, Json::Value& response);
    void disable(const Json::Value& params, Json::Value& response);
    void isEnabled(const Json::Value& params, Json::Value& response);
    void forceDiscoverable(const Json::Value& params, Json::Value& response);
    void forceUndiscoverable(const Json::Value& params, Json::Value& response);
    void isDiscoverable(const Json::Value& params, Json::Value& response);

    // Throws when the service is missing.
    std::shared_ptr<BluetoothMgmtServiceV1> acquireService() const;

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    DidaruzuDovodoro::OSIL::InjectableClock m_clock;
};

} // namespace RpcModule
