// Identities of connection peers.
#include "Farwarden/PeerIdentity.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

namespace OSIL = DidaruzuDovodoro::OSIL;

PeerIdentity peerIdentityOf(int connectedSocket) {
    PeerIdentity peer;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(connectedSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return peer;
    peer.network = true;
    peer.address = ntohl(address.sin_addr.s_addr);
    if (OSIL::isLoopbackIpv4(peer.address))
        peer.loopbackUid = OSIL::loopbackPeerUid(connectedSocket);
    return peer;
}

bool isSamePeer(const PeerIdentity& requester, int connectedSocket) {
    const bool requesterOnLoopback = requester.network && OSIL::isLoopbackIpv4(requester.address);
    if (!requester.network || (requesterOnLoopback && !requester.loopbackUid))
        return OSIL::isTrustedLoopbackPeer(connectedSocket);
    const PeerIdentity peer = peerIdentityOf(connectedSocket);
    if (!peer.network)
        return false;
    if (requesterOnLoopback)
        return OSIL::isLoopbackIpv4(peer.address) && peer.loopbackUid == requester.loopbackUid;
    return peer.address == requester.address;
}

std::string describePeer(const PeerIdentity& peer) {
    if (!peer.network)
        return "an unknown peer";
    in_addr address{htonl(peer.address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    if (peer.loopbackUid)
        return fmt::format("{} (uid {})", text, *peer.loopbackUid);
    if (OSIL::isLoopbackIpv4(peer.address))
        return fmt::format("{} (uid unknown)", text);
    return text;
}
