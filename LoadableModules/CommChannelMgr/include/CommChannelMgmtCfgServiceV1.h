// Service "CommChannelMgmtCfgServiceV1": creates the proxy channels and maps virtual names to
// physical channels.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <map>
#include <string>
#include <vector>

// A physical name of "none" (any case) or empty means no physical channel.
class CommChannelMgmtCfgServiceV1 : public DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"CommChannelMgmtCfgServiceV1";

    // Replaces out with every physical name, ascending.
    virtual void listPhysicalChannels(std::vector<std::wstring>& out) = 0;
    // Creates a proxy for each name not present yet; existing proxies are kept as they are.
    virtual void addProxyPorts(const std::vector<std::wstring>& virtualNames) = 0;
    // Validates every entry first (std::runtime_error, nothing changed, on an unknown virtual or
    // physical name), then detaches and attaches the proxies.
    virtual void mapVirtualToPhysical(std::map<std::wstring, std::wstring> virtualToPhysical) = 0;

    // Singular spelling used by some callers.
    void addProxyPort(const std::vector<std::wstring>& virtualNames) { addProxyPorts(virtualNames); }
};
