// The module of NUVOM_RpcServer: wires the notification shim, the command processor and the
// communications manager together, and on KLEP devices looks after the Ferrotype program.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "LoadableModules/RpcModule/RpcCommunicationsMgr.h"
#include "LoadableModules/RpcModule/handlers/HeartbeatClock.h"

#include <map>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class EnvironmentServiceV1;
}

namespace RpcModule {

class CommMgrToCmdProcessorShim;
class RpcCommandProcessor;

class RpcServerModule : public DidaruzuDovodoro::InProcessModule {
public:
    RpcServerModule() = default;
    ~RpcServerModule() override;

    // Items: RequestPort, NotificationPort, BindAddress, CurveServerPublicKeyFile,
    // CurveServerSecretKeyFile, CurveAuthorizedClientKeysFile, FerrotypePath.
    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void initialize() override;
    void shutdown() override;

    const RpcCommSettings& commSettings() const { return m_settings; }
    const std::string& ferrotypePath() const { return m_ferrotypePath; }

private:
    std::shared_ptr<DidaruzuDovodoro::EnvironmentServiceV1> findEnvironment() const;
    bool isKlepDevice(const std::shared_ptr<DidaruzuDovodoro::EnvironmentServiceV1>& environment) const;
    void readCurveKeys(const std::map<std::wstring, std::wstring>& configItems);

    RpcCommSettings m_settings;
    std::string m_ferrotypePath;
    std::shared_ptr<RpcCommunicationsMgr> m_commMgr;
    std::shared_ptr<RpcCommandProcessor> m_processor;
    HeartbeatClock m_heartbeat;
    std::shared_ptr<CommMgrToCmdProcessorShim> m_shim;
};

} // namespace RpcModule
