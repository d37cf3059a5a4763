// The channel users hold: stands under a virtual name for whichever physical channel the
// registry maps to it.
#pragma once

#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
}

namespace CommChannelMgr {

// Configuration operations and attaching take the proxy lock; transfers copy the physical
// reference under it and run outside it, so a transfer in progress finishes on the old channel
// while a remap replaces it.
class CommChannelProxy : public CommChannelV1 {
public:
    CommChannelProxy(std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::wstring virtualName);
    ~CommChannelProxy() override;

    void setConfig(const CommChannelConfig& items) override;
    void getConfig(CommChannelConfig& out) override;
    void resetConfig() override;
    int send(const unsigned char* data, int length) override;
    int receive(unsigned char* buffer, int length) override;
    bool purge() override;
    std::wstring getName() override { return m_virtualName; }
    void logTimeouts() override;

    // getName of the attached physical channel; empty without one.
    virtual std::wstring physicalName();

    // Attaches a physical channel (empty for none). Nothing happens when it is the one attached;
    // otherwise the new channel is reset and given the whole stored configuration.
    void attach(std::weak_ptr<CommChannelV1> channel);

private:
    std::shared_ptr<CommChannelV1> attached();

    DidaruzuDovodoro::OSIL::Mutex m_lock;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    CommChannelConfig m_config;
    std::weak_ptr<CommChannelV1> m_physical;
    const std::wstring m_virtualName;
};

} // namespace CommChannelMgr
