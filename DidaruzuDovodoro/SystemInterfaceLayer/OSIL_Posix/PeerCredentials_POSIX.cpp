// Owner of a loopback peer's socket, found by its address pair (the peer socket's local address is
// our remote one and the other way round): asked of the kernel's socket diagnostics for exactly that
// socket, else looked up in /proc/net/tcp and tcp6.
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace DidaruzuDovodoro::OSIL {

namespace {

// An endpoint in one form for both tables: IPv4 addresses as IPv4-mapped IPv6.
struct Endpoint {
    std::array<unsigned char, 16> address{};
    uint16_t port = 0;
    bool operator==(const Endpoint& other) const { return address == other.address && port == other.port; }
};

constexpr unsigned char MAPPED_PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

void setMapped(Endpoint& endpoint, const void* ipv4) {
    std::memcpy(endpoint.address.data(), MAPPED_PREFIX, 12);
    std::memcpy(endpoint.address.data() + 12, ipv4, 4);
}

std::optional<Endpoint> toEndpoint(const sockaddr_storage& storage) {
    Endpoint endpoint;
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        setMapped(endpoint, &in.sin_addr);
        endpoint.port = ntohs(in.sin_port);
        return endpoint;
    }
    if (storage.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        std::memcpy(endpoint.address.data(), &in6.sin6_addr, 16);
        endpoint.port = ntohs(in6.sin6_port);
        return endpoint;
    }
    return std::nullopt;
}

bool isLoopback(const Endpoint& endpoint) {
    static constexpr unsigned char IPV6_LOOPBACK[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(endpoint.address.data(), IPV6_LOOPBACK, 16) == 0)
        return true;
    return std::memcmp(endpoint.address.data(), MAPPED_PREFIX, 12) == 0 && endpoint.address[12] == 127;
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints each 32-bit word
// of the address as a number in host byte order, so the number's bytes in memory are the
// address's bytes.
std::optional<Endpoint> parseTableEndpoint(const std::string& text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || (colon != 8 && colon != 32))
        return std::nullopt;
    unsigned char bytes[16];
    for (size_t word = 0; word < colon / 8; ++word) {
        std::string digits = text.substr(word * 8, 8);
        char* end = nullptr;
        uint32_t value = static_cast<uint32_t>(std::strtoul(digits.c_str(), &end, 16));
        if (end != digits.c_str() + 8)
            return std::nullopt;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    Endpoint endpoint;
    if (colon == 8)
        setMapped(endpoint, bytes);
    else
        std::memcpy(endpoint.address.data(), bytes, 16);
    char* end = nullptr;
    std::string portText = text.substr(colon + 1);
    unsigned long port = std::strtoul(portText.c_str(), &end, 16);
    if (portText.empty() || *end != '\0' || port > 0xFFFF)
        return std::nullopt;
    endpoint.port = static_cast<uint16_t>(port);
    return endpoint;
}

// A peer that has sent its data and closed its side (FIN_WAIT1, FIN_WAIT2) still owns its socket
// until ours closes too; such a connection counts as connected. Once its process has closed the
// socket it has no inode; in FIN_WAIT1 the kernel still knows its creator's uid, but a FIN_WAIT2
// end is then kept only in its time-wait form, whose uid reads 0 for everyone: it tells no owner.
constexpr const char* CONNECTED_IN_TABLE[] = {"01", "04", "05"};
constexpr uint32_t CONNECTED_STATES = (1u << TCP_ESTABLISHED) | (1u << TCP_FIN_WAIT1) | (1u << TCP_FIN_WAIT2);

bool isConnectedInTable(const std::string& state) {
    for (const char* connected : CONNECTED_IN_TABLE)
        if (state == connected)
            return true;
    return false;
}

// Scans one table for connected sockets with the given local and remote endpoints. found counts
// matches over all tables; uid is the owner of the last one.
void scanTable(const char* path, const Endpoint& local, const Endpoint& remote, int& found, uid_t& uid) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line); // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localText, remoteText, state, queues, timer, retransmits, timeouts;
        unsigned long owner = 0, inode = 0;
        if (!(fields >> slot >> localText >> remoteText >> state >> queues >> timer >> retransmits >> owner >>
              timeouts >> inode))
            continue;
        if (!isConnectedInTable(state) || (inode == 0 && state == "05"))
            continue;
        auto entryLocal = parseTableEndpoint(localText);
        auto entryRemote = parseTableEndpoint(remoteText);
        if (entryLocal && entryRemote && *entryLocal == local && *entryRemote == remote) {
            ++found;
            uid = static_cast<uid_t>(owner);
        }
    }
}

// The owner of the connected socket whose local endpoint is local and remote endpoint remote,
// asked of NETLINK_SOCK_DIAG for that one socket. Nothing when the kernel cannot answer (no
// diagnostics), has no such connected socket, or has it without an owner; found tells whether the
// socket was found, so that an ownerless one is not looked for again in the tables.
std::optional<uid_t> askSocketDiagnostics(const Endpoint& local, const Endpoint& remote, bool& found) {
    found = false;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    inet_diag_req_v2& request = message.request;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = CONNECTED_STATES;
    request.id.idiag_sport = htons(local.port);
    request.id.idiag_dport = htons(remote.port);
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const bool mapped = std::memcmp(local.address.data(), MAPPED_PREFIX, 12) == 0 &&
                        std::memcmp(remote.address.data(), MAPPED_PREFIX, 12) == 0;
    if (mapped) {
        request.sdiag_family = AF_INET;
        std::memcpy(request.id.idiag_src, local.address.data() + 12, 4);
        std::memcpy(request.id.idiag_dst, remote.address.data() + 12, 4);
    } else {
        request.sdiag_family = AF_INET6;
        std::memcpy(request.id.idiag_src, local.address.data(), 16);
        std::memcpy(request.id.idiag_dst, remote.address.data(), 16);
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    timeval bound{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char reply[8192];
        const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
        const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
        if (got > 0 && NLMSG_OK(header, static_cast<unsigned>(got)) &&
            header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            // A lookup that finds no connection may answer with the listener: only a connected one counts.
            found = answer->idiag_state < 32 && (CONNECTED_STATES & (1u << answer->idiag_state)) != 0 &&
                    answer->id.idiag_sport == htons(local.port) &&
                    answer->id.idiag_dport == htons(remote.port);
            const bool ownerless = answer->idiag_inode == 0 && answer->idiag_state == TCP_FIN_WAIT2;
            if (found && !ownerless)
                owner = static_cast<uid_t>(answer->idiag_uid);
        }
    }
    ::close(fd);
    return owner;
}

} // namespace

bool isLoopbackAddress(const sockaddr* address) {
    if (address == nullptr)
        return false;
    if (address->sa_family == AF_INET)
        return isLoopbackIpv4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
    if (address->sa_family != AF_INET6)
        return false;
    sockaddr_storage storage{};
    std::memcpy(&storage, address, sizeof(sockaddr_in6));
    const std::optional<Endpoint> endpoint = toEndpoint(storage);
    return endpoint && isLoopback(*endpoint);
}

bool isLoopbackHost(std::string_view host) {
    // Brackets hold an IPv6 literal and nothing else.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        const std::string literal(host.substr(1, host.size() - 2));
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        return ::inet_pton(AF_INET6, literal.c_str(), &in6.sin6_addr) == 1 &&
               isLoopbackAddress(reinterpret_cast<const sockaddr*>(&in6));
    }
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    constexpr std::string_view LOCALHOST = "localhost";
    if (host.size() == LOCALHOST.size() &&
        std::equal(host.begin(), host.end(), LOCALHOST.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
        return true;
    const std::string text(host);
    sockaddr_in in{};
    if (::inet_pton(AF_INET, text.c_str(), &in.sin_addr) == 1) {
        in.sin_family = AF_INET;
        return isLoopbackAddress(reinterpret_cast<const sockaddr*>(&in));
    }
    sockaddr_in6 in6{};
    if (::inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr) == 1) {
        in6.sin6_family = AF_INET6;
        return isLoopbackAddress(reinterpret_cast<const sockaddr*>(&in6));
    }
    return false;
}

std::optional<uid_t> loopbackPeerUid(int connectedSocket) {
    sockaddr_storage ours{}, theirs{};
    socklen_t oursLength = sizeof ours, theirsLength = sizeof theirs;
    if (::getsockname(connectedSocket, reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0 ||
        ::getpeername(connectedSocket, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0)
        return std::nullopt;
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (::getsockopt(connectedSocket, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return std::nullopt;
    return loopbackPeerUid(reinterpret_cast<const sockaddr*>(&ours),
                           reinterpret_cast<const sockaddr*>(&theirs));
}

std::optional<uid_t> loopbackPeerUid(const sockaddr* ours, const sockaddr* theirs) {
    if (ours == nullptr || theirs == nullptr)
        return std::nullopt;
    sockaddr_storage oursStorage{}, theirsStorage{};
    const auto copy = [](const sockaddr* from, sockaddr_storage& to) {
        const size_t size = from->sa_family == AF_INET    ? sizeof(sockaddr_in)
                            : from->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                          : 0;
        std::memcpy(&to, from, size);
        return size != 0;
    };
    if (!copy(ours, oursStorage) || !copy(theirs, theirsStorage))
        return std::nullopt;
    auto self = toEndpoint(oursStorage);
    auto peer = toEndpoint(theirsStorage);
    if (!self || !peer || !isLoopback(*peer))
        return std::nullopt;
    // The peer's socket: its local endpoint is our peer, its remote endpoint is us.
    bool known = false;
    if (std::optional<uid_t> owner = askSocketDiagnostics(*peer, *self, known))
        return owner;
    if (known)
        return std::nullopt; // the kernel knows the socket but not its owner any more
    // The tables are read while they change, so a scan can miss an entry: only a single match counts.
    int found = 0;
    uid_t uid = 0;
    scanTable("/proc/net/tcp", *peer, *self, found, uid);
    scanTable("/proc/net/tcp6", *peer, *self, found, uid);
    if (found != 1)
        return std::nullopt;
    return uid;
}

bool isTrustedLoopbackPeer(int connectedSocket) {
    std::optional<uid_t> uid = loopbackPeerUid(connectedSocket);
    return uid && (*uid == ::geteuid() || *uid == 0);
}

} // namespace DidaruzuDovodoro::OSIL
