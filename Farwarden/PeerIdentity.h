// Who is at the far end of a connection, as far as its transport can tell, so that a second
// connection (a file transfer's data) can be held to the peer that asked for it.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

struct PeerIdentity {
    bool network = false;             // a TCP peer; false for a serial line or when nothing is known
    uint32_t address = 0;             // its IPv4 address, host order
    std::optional<uid_t> loopbackUid; // the owner of its socket when it is on loopback and known
};

// The identity of a connected TCP socket's peer.
PeerIdentity peerIdentityOf(int connectedSocket);

// Whether a connection comes from the same peer as requester: on loopback the same user, off it
// the same address. Without a network requester (a serial line), or a loopback requester whose
// user is unknown, only loopback peers of this user or root qualify.
bool isSamePeer(const PeerIdentity& requester, int connectedSocket);

// "127.0.0.1 (uid 1000)", "127.0.0.1 (uid unknown)" or "192.0.2.7", for log lines.
std::string describePeer(const PeerIdentity& peer);
