// The channel registry: physical channels registered by their owners, proxy channels found by
// virtual name and mapped onto them, and the one network printer channel.
#pragma once

#include "LoadableModules/CommChannelMgr/CommChannelTcp.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtCfgServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace CommChannelMgr {

class CommChannelProxy;

// Every operation holds the registry lock for its whole duration and may call into channels
// while holding it.
class CommChannelMgr : public CommChannelMgmtServiceV1, public CommChannelMgmtCfgServiceV1 {
public:
    // moduleConfig: entries whose value is "NetworkPort" name the network printer channel.
    CommChannelMgr(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                   std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                   std::map<std::wstring, std::wstring> moduleConfig, TcpChannelTimeouts tcpTimeouts = {});
    ~CommChannelMgr() override;

    // CommChannelMgmtServiceV1
    std::weak_ptr<CommChannelV1> getCommChannel(const std::wstring& virtualName) override;
    void addCommChannel(const std::wstring& name, std::weak_ptr<CommChannelV1> channel) override;
    bool removeCommChannel(const std::wstring& name) override;

    // CommChannelMgmtCfgServiceV1
    void listPhysicalChannels(std::vector<std::wstring>& out) override;
    void addProxyPorts(const std::vector<std::wstring>& virtualNames) override;
    void mapVirtualToPhysical(std::map<std::wstring, std::wstring> virtualToPhysical) override;

    // Registers the network channel's status interface as "NetworkPrinterStatusServiceV1".
    void registerPrinterStatusService();
    // Deregisters the status interface, releases the network channel and empties both tables.
    void shutdown();

    std::shared_ptr<CommChannelTcp> tcpChannel();

private:
    void registerNetworkChannels();

    DidaruzuDovodoro::OSIL::Mutex m_lock;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::map<std::wstring, std::shared_ptr<CommChannelProxy>> m_proxies;
    bool m_firstMapping = true;
    std::map<std::wstring, std::weak_ptr<CommChannelV1>> m_physical;
    std::shared_ptr<CommChannelTcp> m_tcp;
    const std::map<std::wstring, std::wstring> m_moduleConfig;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_serviceDirectory;
};

} // namespace CommChannelMgr
