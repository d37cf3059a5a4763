// Phases of NUVOM_WalkPeer and its exports.
#include "testing/walkpeer/WalkPeerModule.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "testing/walkpeer/ActionItemPeer.h"

namespace walkpeer {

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
}

} // namespace walkpeer

BRONTHEIM_DEFINE_MODULE_EXPORTS(walkpeer::WalkPeerModule);
