// Phases of NUVOM_WalkPeer and its exports.
#include "testing/walkpeer/WalkPeerModule.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "testing/walkpeer/ActionItemPeer.h"
#include "testing/walkpeer/WalkTaskRunner.h"

namespace walkpeer {

void WalkPeerModule::registerServices() {
    const auto& directory = getServiceDirectory();
    if (!directory)
        return;
    m_runner = std::make_shared<WalkTaskRunner>(getLogger(), directory);
    directory->registerService(TaskRunnerServiceV1::REGISTRATION_NAME, m_runner);
}

void WalkPeerModule::initialize() {
    m_peer = std::make_shared<ActionItemPeer>(getLogger(), getServiceDirectory());
    if (m_peer->listen())
        m_peer->resume();
    else
        m_peer.reset();
}

void WalkPeerModule::shutdown() {
    if (m_peer) {
        m_peer->stop();
        m_peer->join(10000);
        m_peer.reset();
    }
    if (const auto& directory = getServiceDirectory(); directory && m_runner)
        directory->deregisterService(m_runner);
    m_runner.reset();
}

} // namespace walkpeer

BRONTHEIM_DEFINE_MODULE_EXPORTS(walkpeer::WalkPeerModule);
