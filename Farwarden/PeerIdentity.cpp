// Peers held to the requester of a transfer.
#include "Farwarden/PeerIdentity.h"

namespace OSIL = DidaruzuDovodoro::OSIL;

bool isSamePeer(const OSIL::Peer& requester, const OSIL::Peer& candidate) {
    const bool requesterLocal = requester.standing != OSIL::PeerStanding::OffMachine;
    if (requester.address.empty() || (requesterLocal && !requester.uid))
        return candidate.trusted();
    if (requesterLocal)
        return candidate.standing != OSIL::PeerStanding::OffMachine && candidate.uid == requester.uid;
    return candidate.standing == OSIL::PeerStanding::OffMachine && !candidate.address.empty() &&
           candidate.address == requester.address;
}
