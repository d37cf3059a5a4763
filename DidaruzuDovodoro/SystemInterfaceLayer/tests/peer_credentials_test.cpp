// The owner of a loopback peer's socket over real connections: from this process, and from a
// child that becomes the unprivileged user "nobody" before it makes its socket, over IPv4, IPv6
// and IPv4-mapped IPv6; peers that are not on loopback have no owner here.
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using DidaruzuDovodoro::OSIL::isTrustedLoopbackPeer;
using DidaruzuDovodoro::OSIL::loopbackPeerUid;

namespace {

constexpr uid_t NOBODY = 65534;

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
};

Address makeAddress(int family, const char* text, uint16_t port = 0) {
    Address a;
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        inet_pton(AF_INET, text, &in->sin_addr);
        a.length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        inet_pton(AF_INET6, text, &in6->sin6_addr);
        a.length = sizeof(sockaddr_in6);
    }
    return a;
}

uint16_t portOf(int socket) {
    sockaddr_storage s{};
    socklen_t length = sizeof s;
    getsockname(socket, reinterpret_cast<sockaddr*>(&s), &length);
    return s.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in&>(s).sin_port)
                                  : ntohs(reinterpret_cast<sockaddr_in6&>(s).sin6_port);
}

// A listening socket; -1 when the address family or address is not available here.
int listenOn(const Address& address, bool dualStack) {
    int s = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    if (address.family() == AF_INET6) {
        int v6only = dualStack ? 0 : 1;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    }
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 ||
        ::listen(s, 4) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

int connectTo(const Address& address) {
    int s = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Accepts one connection and waits (bounded) for the byte the client sends once connected.
int acceptWithByte(int listener) {
    pollfd pfd{listener, POLLIN, 0};
    if (::poll(&pfd, 1, 10000) != 1)
        return -1;
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    pollfd data{accepted, POLLIN, 0};
    char byte = 0;
    if (accepted < 0 || ::poll(&data, 1, 10000) != 1 || ::recv(accepted, &byte, 1, 0) != 1) {
        if (accepted >= 0)
            ::close(accepted);
        return -1;
    }
    return accepted;
}

// A child that drops to nobody, makes its socket, connects, sends one byte and holds the
// connection until the other end closes.
testsupport::ChildProcess connectAsNobody(const Address& address) {
    return testsupport::ChildProcess::fork([&] {
        if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
            return 2;
        int s = connectTo(address);
        if (s < 0 || ::send(s, "x", 1, MSG_NOSIGNAL) != 1)
            return 3;
        char byte;
        while (::recv(s, &byte, 1, 0) > 0) {
        }
        return 0;
    });
}

struct Route {
    const char* what;
    int listenFamily;
    const char* listenAddress;
    bool dualStack;
    int clientFamily;
    const char* clientAddress;
};

const Route ROUTES[] = {
    {"IPv4", AF_INET, "127.0.0.1", false, AF_INET, "127.0.0.1"},
    {"IPv4 elsewhere in 127/8", AF_INET, "127.0.0.2", false, AF_INET, "127.0.0.2"},
    {"IPv6", AF_INET6, "::1", false, AF_INET6, "::1"},
    {"IPv4-mapped on a dual-stack listener", AF_INET6, "::", true, AF_INET, "127.0.0.1"},
};

TEST(LoopbackPeer, OwnerOfThePeerSocketOverEachRoute) {
    for (const Route& route : ROUTES) {
        SCOPED_TRACE(route.what);
        int listener = listenOn(makeAddress(route.listenFamily, route.listenAddress), route.dualStack);
        if (listener < 0) {
            std::printf("skipped %s: not available here\n", route.what);
            continue;
        }
        Address target = makeAddress(route.clientFamily, route.clientAddress, portOf(listener));

        int client = connectTo(target);
        ASSERT_GE(client, 0);
        ASSERT_EQ(::send(client, "x", 1, MSG_NOSIGNAL), 1);
        int accepted = acceptWithByte(listener);
        ASSERT_GE(accepted, 0);
        EXPECT_EQ(loopbackPeerUid(accepted), ::geteuid());
        EXPECT_TRUE(isTrustedLoopbackPeer(accepted));
        // The client's own socket sees the listener's socket, which is ours too.
        EXPECT_EQ(loopbackPeerUid(client), ::geteuid());
        // A peer that has sent its data and closed its side still owns its socket.
        ASSERT_EQ(::shutdown(client, SHUT_WR), 0);
        EXPECT_EQ(loopbackPeerUid(accepted), ::geteuid());
        ::close(accepted);
        ::close(client);

        if (::geteuid() == 0) {
            testsupport::ChildProcess child = connectAsNobody(target);
            ASSERT_TRUE(child.started());
            accepted = acceptWithByte(listener);
            EXPECT_GE(accepted, 0);
            if (accepted >= 0) {
                EXPECT_EQ(loopbackPeerUid(accepted), NOBODY);
                EXPECT_FALSE(isTrustedLoopbackPeer(accepted));
                ::close(accepted);
            }
            EXPECT_EQ(child.exitCode(std::chrono::seconds(10)), 0);
        }
        ::close(listener);
    }
}

// A peer that sends and closes before the accept leaves an orphaned socket, which the kernel keeps
// in a form whose uid reads 0: it must not pass for root.
TEST(LoopbackPeer, APeerGoneBeforeTheAcceptHasNoOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a peer of another user needs root";
    int listener = listenOn(makeAddress(AF_INET, "127.0.0.1"), false);
    ASSERT_GE(listener, 0);
    const Address target = makeAddress(AF_INET, "127.0.0.1", portOf(listener));
    testsupport::ChildProcess child = testsupport::ChildProcess::fork([&] {
        if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
            return 2;
        int s = connectTo(target);
        if (s < 0 || ::send(s, "x", 1, MSG_NOSIGNAL) != 1)
            return 3;
        ::close(s);
        return 0;
    });
    ASSERT_EQ(child.exitCode(std::chrono::seconds(10)), 0);
    int accepted = acceptWithByte(listener);
    ASSERT_GE(accepted, 0);
    // Once our side has acknowledged its FIN the peer's socket is in FIN_WAIT2 with no process:
    // waited for in the kernel's table (the acknowledgement may be delayed).
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ASSERT_EQ(::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &length), 0);
    char entry[32];
    std::snprintf(entry, sizeof entry, ":%04X ", ntohs(peer.sin_port));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool orphaned = false;
    while (!orphaned && std::chrono::steady_clock::now() < deadline) {
        std::ifstream table("/proc/net/tcp");
        for (std::string line; std::getline(table, line) && !orphaned;) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            orphaned = (fields >> slot >> local >> remote >> state) &&
                       (local + " ").find(entry) != std::string::npos && state == "05";
        }
        if (!orphaned)
            ::poll(nullptr, 0, 2);
    }
    ASSERT_TRUE(orphaned) << "the peer's socket never reached FIN_WAIT2";
    const std::optional<uid_t> owner = loopbackPeerUid(accepted);
    EXPECT_TRUE(!owner || *owner == NOBODY) << "read as uid " << *owner;
    EXPECT_FALSE(isTrustedLoopbackPeer(accepted));
    ::close(accepted);
    ::close(listener);
}

TEST(LoopbackPeer, NoOwnerForOtherSockets) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    int unconnected = ::socket(AF_INET, SOCK_STREAM, 0);
    for (int fd : {pair[0], pipeEnds[0], unconnected, -1}) {
        EXPECT_FALSE(loopbackPeerUid(fd).has_value()) << fd;
        EXPECT_FALSE(isTrustedLoopbackPeer(fd)) << fd;
    }
    for (int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1], unconnected})
        ::close(fd);

    // A peer on one of this machine's other addresses is not on loopback.
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    std::string local;
    for (ifaddrs* entry = list; entry != nullptr && local.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        if (std::strncmp(text, "127.", 4) != 0)
            local = text;
    }
    ::freeifaddrs(list);
    if (local.empty()) {
        std::printf("skipped the off-loopback peer: no other IPv4 address here\n");
        return;
    }
    int listener = listenOn(makeAddress(AF_INET, local.c_str()), false);
    ASSERT_GE(listener, 0);
    int client = connectTo(makeAddress(AF_INET, local.c_str(), portOf(listener)));
    ASSERT_GE(client, 0);
    ASSERT_EQ(::send(client, "x", 1, MSG_NOSIGNAL), 1);
    int accepted = acceptWithByte(listener);
    ASSERT_GE(accepted, 0);
    EXPECT_FALSE(loopbackPeerUid(accepted).has_value());
    EXPECT_FALSE(isTrustedLoopbackPeer(accepted));
    for (int fd : {accepted, client, listener})
        ::close(fd);
}

} // namespace
