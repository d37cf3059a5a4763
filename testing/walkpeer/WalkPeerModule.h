// The module of NUVOM_WalkPeer: runs the action-item peer.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

#include <map>
#include <memory>
#include <string>

namespace walkpeer {

class ActionItemPeer;

class WalkPeerModule : public DidaruzuDovodoro::InProcessModule {
public:
    void configure(const std::map<std::wstring, std::wstring>&) override {}
    void initialize() override;
    void shutdown() override;

private:
    std::shared_ptr<ActionItemPeer> m_peer;
};

} // namespace walkpeer
