// The module of NUVOM_WalkPeer: registers the walk's task runner under the runner's name and runs
// the action-item peer.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

#include <map>
#include <memory>
#include <string>

namespace walkpeer {

class ActionItemPeer;
class WalkTaskRunner;

class WalkPeerModule : public DidaruzuDovodoro::InProcessModule {
public:
    void configure(const std::map<std::wstring, std::wstring>&) override {}
    void registerServices() override;
    void initialize() override;
    void shutdown() override;

private:
    std::shared_ptr<ActionItemPeer> m_peer;
    std::shared_ptr<WalkTaskRunner> m_runner;
};

} // namespace walkpeer
