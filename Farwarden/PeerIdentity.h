// The peers of the tool's connections as the foundation tells them (OSIL::Peer), held to a second
// connection (a file transfer's data) so that only the peer that asked for it may deliver it.
#pragma once
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"

// Whether candidate is the same peer as requester: a local peer of the same user, or off this
// machine the same address. Without a known requester (a serial line: no address), or a local
// requester whose user is unknown, only peers of this user or root qualify.
bool isSamePeer(const DidaruzuDovodoro::OSIL::Peer& requester, const DidaruzuDovodoro::OSIL::Peer& candidate);
