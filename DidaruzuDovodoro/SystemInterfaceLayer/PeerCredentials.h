// Who owns the other end of a loopback TCP connection: loopback is no boundary between the users
// of one machine, so listeners serve a local peer without a credential only when it runs as the
// same user or as root.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include <optional>
#include <string_view>

namespace DidaruzuDovodoro::OSIL {

// True for an IPv4 loopback address (127.0.0.0/8), given in host byte order.
constexpr bool isLoopbackIpv4(uint32_t hostOrderAddress) {
    return (hostOrderAddress >> 24) == 127;
}

// True for 127.0.0.0/8, ::1, and 127.0.0.0/8 as an IPv4-mapped IPv6 address; false for null and
// for other families.
bool isLoopbackAddress(const sockaddr* address);

// True for a host as a URL, an endpoint or a setting writes it that names loopback: an IPv4
// literal of 127.0.0.0/8, "::1", an IPv4-mapped literal of 127.0.0.0/8 ("::ffff:127.0.0.1"),
// the IPv6 forms also in brackets, and "localhost" in any case, with or without its final dot. A name that
// only resolves to loopback is not (the connected socket's address tells; see refusedLoopbackServer).
bool isLoopbackHost(std::string_view host);

// The uid that owns the peer's socket of a connected TCP socket whose peer address is loopback
// (127.0.0.0/8, ::1, or either as an IPv4-mapped IPv6 address), asked of the kernel's socket
// diagnostics (else read from /proc/net/tcp and tcp6). Empty when the peer is not on loopback, the socket is
// not a connected TCP socket, or the peer's socket cannot be found unambiguously, and when the
// peer's process has already closed it and the kernel no longer knows its owner (a small send
// followed by a close before the accept: the time-wait form, which would read as root).
std::optional<uid_t> loopbackPeerUid(int connectedSocket);
// The same for the TCP connection between the two endpoints, ours and theirs, named by their
// addresses (for a connection whose socket a library keeps to itself).
std::optional<uid_t> loopbackPeerUid(const sockaddr* ours, const sockaddr* theirs);

// True when the peer is on loopback and its socket belongs to this process's effective user or
// to root.
bool isTrustedLoopbackPeer(int connectedSocket);

// Compares a presented credential with the expected one without stopping at the first difference
// (the length is not secret).
inline bool constantTimeEquals(std::string_view presented, std::string_view expected) {
    unsigned char difference = presented.size() == expected.size() ? 0 : 1;
    const std::string_view other = presented.size() == expected.size() ? expected : presented;
    for (std::size_t i = 0; i < presented.size(); ++i)
        difference |= static_cast<unsigned char>(presented[i] ^ other[i]);
    return difference == 0;
}

} // namespace DidaruzuDovodoro::OSIL
