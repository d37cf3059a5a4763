// Service "CommChannelMgmtServiceV1": channels found by virtual name, physical channels registered
// by their owners.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"

#include <memory>
#include <string>

// Any thread may call it; it calls into channels under its lock, so a channel must not call the
// registry from another thread and wait for it while it is being configured.
class CommChannelMgmtServiceV1 : public DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"CommChannelMgmtServiceV1";

    // The proxy of that virtual name; empty (and logged) for an unknown name. Never throws.
    virtual std::weak_ptr<CommChannelV1> getCommChannel(const std::wstring& virtualName) = 0;
    // Registers a physical channel, which its owner keeps alive. Throws std::runtime_error for an
    // empty or expired channel and PortAlreadyAdded for a taken name.
    virtual void addCommChannel(const std::wstring& name, std::weak_ptr<CommChannelV1> channel) = 0;
    // False (and logged) when the name is not registered. Never throws.
    virtual bool removeCommChannel(const std::wstring& name) = 0;
};
