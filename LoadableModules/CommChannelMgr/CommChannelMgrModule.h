// The module object of NUVOM_CommChannelMgr: creates the channel registry and publishes it.
#pragma once

#include "LoadableModules/CommChannelMgr/CommChannelMgr.h"

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

#include <memory>

namespace CommChannelMgr {

class CommChannelMgrModule : public DidaruzuDovodoro::InProcessModule {
public:
    CommChannelMgrModule();
    explicit CommChannelMgrModule(TcpChannelTimeouts tcpTimeouts);
    ~CommChannelMgrModule() override;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    // Registers "CommChannelMgmtServiceV1", "CommChannelMgmtCfgServiceV1" and
    // "NetworkPrinterStatusServiceV1"; must run before other modules look them up.
    void registerServices() override;
    void shutdown() override;

private:
    std::shared_ptr<CommChannelMgr> m_registry;
    const TcpChannelTimeouts m_tcpTimeouts;
};

} // namespace CommChannelMgr
