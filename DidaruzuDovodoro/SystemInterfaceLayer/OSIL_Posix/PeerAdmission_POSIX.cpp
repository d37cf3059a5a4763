// Peer standing from the socket's address and owner (socket diagnostics for TCP, SO_PEERCRED for
// local sockets), the places of peers owing a secret and the gated refusal line.
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace DidaruzuDovodoro::OSIL {

namespace {

// Decides who is at the other end of a socket and how many peers may wait while they owe a secret.
// classifyPeer and refusedServer both rest on this test, which accepts the process's own effective
// user and root; the first sorts connecting peers, the second vets a loopback server before it is
// used. SecretAdmission then hands out a Place through enter, checks the secret with verify
// against that Place, and gets the slot back when the Place is released. Its refusals go through
// one limited log line.
bool trustedOwner(uid_t uid) {
    return uid == ::geteuid() || uid == 0;
}

// The address as text, IPv4-mapped IPv6 in its IPv4 form, and the port; empty for other families.
std::string addressText(const sockaddr* address, uint16_t* port = nullptr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        if (port)
            *port = ntohs(in->sin_port);
    } else if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        // A mapped address carries its IPv4 form in the last four of its sixteen bytes, hence the
        // offset of 12.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            ::inet_ntop(AF_INET, in6->sin6_addr.s6_addr + 12, text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        if (port)
            *port = ntohs(in6->sin6_port);
    }
    return text;
}

} // namespace

std::string Peer::describe() const {
    if (standing == PeerStanding::OffMachine)
        return address.empty() ? "an unknown peer" : address;
    return address + (uid ? " (uid " + std::to_string(*uid) + ")" : std::string(" (uid unknown)"));
}

// Works out the peer's standing; a null address is asked of the socket itself. If that fails, the
// Peer is returned as constructed, with nothing learned.
Peer classifyPeer(int connectedSocket, const sockaddr* address) {
    Peer peer;
    sockaddr_storage storage{};
    if (address == nullptr) {
        socklen_t length = sizeof storage;
        if (::getpeername(connectedSocket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
            return peer;
        address = reinterpret_cast<const sockaddr*>(&storage);
    }
    if (address->sa_family == AF_UNIX) {
        peer.address = "local socket";
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(connectedSocket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
            peer.uid = credentials.uid;
        // An owner that could not be found counts as another local user, never as our own.
        peer.standing =
            peer.uid && trustedOwner(*peer.uid) ? PeerStanding::OwnUser : PeerStanding::OtherLocalUser;
        return peer;
    }
    peer.address = addressText(address);
    // Off loopback there is no local owner to look up, so uid stays unset and the standing keeps
    // its initial value.
    if (!isLoopbackAddress(address))
        return peer;
    peer.uid = loopbackPeerUid(connectedSocket);
    peer.standing =
        peer.uid && trustedOwner(*peer.uid) ? PeerStanding::OwnUser : PeerStanding::OtherLocalUser;
    return peer;
}

namespace {

// Returns the reason to refuse the server, or nullopt when it is acceptable or not on loopback.
std::optional<std::string> refusedServer(const sockaddr* local, const sockaddr* server, uint32_t settleMs) {
    if (!isLoopbackAddress(server))
        return std::nullopt;
    uint16_t port = 0;
    const std::string where = "the server on " + addressText(server, &port) + " port ";
    // The server's side of a connection just made may still be half-open for a moment: no owner
    // to tell yet.
    const uint64_t until = getTickCount64() + settleMs;
    std::optional<uid_t> owner = loopbackPeerUid(local, server);
    // Pauses double up to 20 ms: 1, 2, 4, 8, 16, 20, 20. The time is checked before each sleep, so
    // the last one may overrun: settleMs 10 can sleep 1 + 2 + 4 + 8 = 15 ms. With settleMs 0 only
    // the first lookup is made.
    for (uint32_t pause = 1; !owner && getTickCount64() < until; pause = std::min<uint32_t>(pause * 2, 20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        owner = loopbackPeerUid(local, server);
    }
    if (!owner)
        return where + std::to_string(port) + " has an owner that cannot be told";
    if (trustedOwner(*owner))
        return std::nullopt;
    return where + std::to_string(port) + " belongs to uid " + std::to_string(*owner);
}

} // namespace

std::optional<std::string> refusedLoopbackServer(int connectedSocket, uint32_t settleMs) {
    sockaddr_storage local{}, server{};
    socklen_t localLength = sizeof local, serverLength = sizeof server;
    // Both ends are needed, because the owner is looked up by the pair of addresses.
    if (::getpeername(connectedSocket, reinterpret_cast<sockaddr*>(&server), &serverLength) != 0 ||
        ::getsockname(connectedSocket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return "the connection has no server (" + std::string(std::strerror(errno)) + ")";
    return refusedServer(reinterpret_cast<const sockaddr*>(&local),
                         reinterpret_cast<const sockaddr*>(&server), settleMs);
}

SecretAdmission::SecretAdmission(std::string surface, SecretAdmissionLimits limits, Sink sink,
                                 uint64_t lineIntervalMs)
    : m_surface(std::move(surface)), m_limits(limits), m_sink(std::move(sink)),
      m_refusals("refused", lineIntervalMs) {}

// The source loses its owner, so the slot is given back once, by the new Place alone.
SecretAdmission::Place::Place(Place&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_counted(other.m_counted),
      m_peer(std::move(other.m_peer)), m_deadline(other.m_deadline), m_byteBound(other.m_byteBound),
      m_pauseEnd(other.m_pauseEnd) {}

SecretAdmission::Place& SecretAdmission::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        // Gives back the slot this Place already holds before taking over the other's; the
        // self-check above keeps it from dropping its own.
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_counted = other.m_counted;
        m_peer = std::move(other.m_peer);
        m_deadline = other.m_deadline;
        m_byteBound = other.m_byteBound;
        m_pauseEnd = other.m_pauseEnd;
    }
    return *this;
}

void SecretAdmission::Place::release() {
    // Clearing the owner first makes a second release do nothing. The owner is a plain pointer, so
    // the SecretAdmission must outlive its Places.
    if (SecretAdmission* owner = std::exchange(m_owner, nullptr))
        owner->leave(m_counted);
}

SecretAdmission::Place SecretAdmission::enter(const Peer& peer, uint64_t nowMs) {
    Place place;
    {
        std::lock_guard lock(m_mutex);
        place.m_counted = !peer.trusted();
        // Trusted peers are neither counted nor limited. With places = 2 and two untrusted peers
        // inside, a third gets a Place without an owner, while a trusted one still enters.
        if (place.m_counted && m_taken >= m_limits.places) {
            place.m_counted = false;
        } else {
            if (place.m_counted)
                ++m_taken;
            place.m_owner = this;
        }
    }
    // Runs after the lock's scope has ended, so the sink is not called with m_mutex held.
    if (!place)
        refuse(peer, "too many peers waiting for their secret", nowMs);
    place.m_peer = peer;
    place.m_deadline = nowMs + m_limits.presentWithinMs;
    place.m_byteBound = m_limits.byteBound;
    return place;
}

bool SecretAdmission::verify(Place& place, std::string_view presented, std::string_view expected,
                             uint64_t nowMs) {
    // An empty expected secret admits nobody, not even a peer that presents an empty one.
    if (!expected.empty() && constantTimeEquals(presented, expected))
        return true;
    // Only records when the pause ends; nothing sleeps here, and the peer keeps its place until
    // the Place is released.
    place.m_pauseEnd = nowMs + m_limits.wrongSecretPauseMs;
    refuse(place.peer(), "wrong secret", nowMs);
    return false;
}

void SecretAdmission::refuse(const Peer& peer, std::string_view reason, uint64_t nowMs) {
    // The result may be empty, in which case this refusal writes no line.
    const std::optional<std::string> line = m_refusals.pass(
        m_surface + ": refused " + peer.describe() + ": " + std::string(reason), nowMs, reason);
    if (line && m_sink)
        m_sink(*line);
}

std::size_t SecretAdmission::placesTaken() const {
    std::lock_guard lock(m_mutex);
    return m_taken;
}

void SecretAdmission::leave(bool counted) {
    // Mirrors enter: a peer that was admitted without being counted must not lower m_taken.
    if (!counted)
        return;
    std::lock_guard lock(m_mutex);
    --m_taken;
}

} // namespace DidaruzuDovodoro::OSIL
