// The owner of a loopback peer's socket over real connections: from this process, and from a
// child that becomes the unprivileged user "nobody" before it makes its socket, over IPv4, IPv6
// and IPv4-mapped IPv6; peers that are not on loopback have no owner here. Then the standing of
// peers and servers built on it, the places of peers owing a secret and the gated line.
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using DidaruzuDovodoro::OSIL::classifyPeer;
using DidaruzuDovodoro::OSIL::GatedLine;
using DidaruzuDovodoro::OSIL::isLoopbackAddress;
using DidaruzuDovodoro::OSIL::isLoopbackHost;
using DidaruzuDovodoro::OSIL::isTrustedLoopbackPeer;
using DidaruzuDovodoro::OSIL::loopbackPeerUid;
using DidaruzuDovodoro::OSIL::Peer;
using DidaruzuDovodoro::OSIL::PeerStanding;
using DidaruzuDovodoro::OSIL::refusedLoopbackServer;
using DidaruzuDovodoro::OSIL::SecretAdmission;
using DidaruzuDovodoro::OSIL::SecretAdmissionLimits;

namespace {

// The children started below switch to this uid before they make a socket, so the kernel records
// the socket as belonging to a user other than the one running the test. Only root can switch,
// which is why those parts depend on geteuid() being 0.
constexpr uid_t NOBODY = 65534;

// Storage wide enough for either IP family, with the length that bind and connect must be given
// for the family in use. It starts zeroed, so a fresh value has no family and length 0.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
};

// A family other than AF_INET is taken as IPv6. The result of inet_pton is not checked here: text
// that is no address leaves the zero address, so a caller with doubtful text has to test it first.
// Port 0 leaves the choice of a free port to the kernel at bind.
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

// Reads back the port the kernel picked when a listener was bound to port 0, so tests need no
// fixed port and do not collide with other servers.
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
        // Set explicitly both ways, because the system default can differ. With 0, a listener on
        // "::" also takes IPv4 clients, whose addresses then appear in mapped form such as
        // ::ffff:127.0.0.1.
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

// The connect completes once the kernel has queued the connection on the listener, before accept
// is called. That lets one thread connect first and accept afterwards.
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
    // The 10 second limits, one for the connection and one for its byte, turn a client that never
    // arrives into a failed test instead of a hang.
    pollfd pfd{listener, POLLIN, 0};
    if (::poll(&pfd, 1, 10000) != 1)
        return -1;
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    pollfd data{accepted, POLLIN, 0};
    char byte = 0;
    // The order of the conditions matters: a failed accept stops the chain before the descriptor
    // is used. Exactly one byte must arrive; a peer that closed without sending makes recv return
    // 0 and counts as a failure.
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
        // The group goes first, since after setuid the process no longer has the privilege to
        // change its group. Both come before connectTo because a socket takes its owner from the
        // process that creates it.
        if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
            return 2;
        int s = connectTo(address);
        if (s < 0 || ::send(s, "x", 1, MSG_NOSIGNAL) != 1)
            return 3;
        char byte;
        // Blocks until the parent closes the accepted socket, so the peer still exists while the
        // parent looks up its owner. The parent must therefore close that socket before it waits
        // for the exit code.
        while (::recv(s, &byte, 1, 0) > 0) {
        }
        return 0;
    });
}

// One of this machine's IPv4 addresses off loopback; empty when it has none.
std::string otherLocalAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string local;
    // Stops at the first match, so a machine with several such addresses yields the one listed
    // first. Interfaces without an address have a null ifa_addr and are passed over.
    for (ifaddrs* entry = list; entry != nullptr && local.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        if (std::strncmp(text, "127.", 4) != 0)
            local = text;
    }
    ::freeifaddrs(list);
    return local;
}

// One way to reach a loopback listener. The listening and connecting sides have separate families
// because they differ in the mapped case, where an IPv4 client meets an IPv6 socket.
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
        // A machine without IPv6, for example, skips that route and still runs the others.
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

        // The same listener serves the second client. Its queue is empty again by now, so the next
        // accept can only yield the connection made by the child.
        if (::geteuid() == 0) {
            testsupport::ChildProcess child = connectAsNobody(target);
            ASSERT_TRUE(child.started());
            accepted = acceptWithByte(listener);
            // A failed accept does not end the test here, so the child is still waited for below
            // and its exit code can tell whether the switch of user (2) or the connection (3)
            // failed.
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
    // Waiting for the child before accepting guarantees that its socket is already closed. The
    // connection stays in the listener's queue with its byte unread, so the accept below still
    // succeeds.
    ASSERT_EQ(child.exitCode(std::chrono::seconds(10)), 0);
    int accepted = acceptWithByte(listener);
    ASSERT_GE(accepted, 0);
    // Once our side has acknowledged its FIN the peer's socket is in FIN_WAIT2 with no process:
    // waited for in the kernel's table (the acknowledgement may be delayed).
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ASSERT_EQ(::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &length), 0);
    char entry[32];
    // The kernel's table writes ports as four upper-case hex digits after a colon: port 40000 is
    // searched for as ":9C40 ". The trailing space ties the match to the end of the column.
    std::snprintf(entry, sizeof entry, ":%04X ", ntohs(peer.sin_port));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool orphaned = false;
    while (!orphaned && std::chrono::steady_clock::now() < deadline) {
        // Opened anew on each round, to get a fresh snapshot of the table.
        std::ifstream table("/proc/net/tcp");
        for (std::string line; std::getline(table, line) && !orphaned;) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            // The port is sought in the local column, which picks the peer's row; the accepted
            // socket's row has that port in its remote column. State "05" is FIN_WAIT2. The
            // table's heading row cannot match, as its state column is no number.
            orphaned = (fields >> slot >> local >> remote >> state) &&
                       (local + " ").find(entry) != std::string::npos && state == "05";
        }
        if (!orphaned)
            ::poll(nullptr, 0, 2);
    }
    ASSERT_TRUE(orphaned) << "the peer's socket never reached FIN_WAIT2";
    const std::optional<uid_t> owner = loopbackPeerUid(accepted);
    // Either answer is right, depending on what the kernel still knows, but uid 0 is not. This
    // test runs as root, so a 0 would make the vanished peer look like this process's own user.
    // The message reads *owner only when the check fails, and then there is a value.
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
    // A socket of another family, a descriptor that is no socket, a TCP socket without a peer and
    // an invalid descriptor must all give an empty result, not an error or a uid.
    for (int fd : {pair[0], pipeEnds[0], unconnected, -1}) {
        EXPECT_FALSE(loopbackPeerUid(fd).has_value()) << fd;
        EXPECT_FALSE(isTrustedLoopbackPeer(fd)) << fd;
    }
    for (int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1], unconnected})
        ::close(fd);

    // A peer on one of this machine's other addresses is not on loopback.
    const std::string local = otherLocalAddress();
    if (local.empty()) {
        std::printf("skipped the off-loopback peer: no other IPv4 address here\n");
        return;
    }
    int listener = listenOn(makeAddress(AF_INET, local.c_str()), false);
    ASSERT_GE(listener, 0);
    // Both ends belong to this process, so the empty owner expected below follows from the address
    // alone and not from who holds the socket.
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

TEST(LoopbackPredicate, AddressesAndHostTexts) {
    // The near misses matter as much as the matches: brackets are accepted around an IPv6 literal
    // but not around a name or an IPv4 address, and "localhost" must be the whole name, give or
    // take case and a final dot.
    const struct {
        const char* host;
        bool loopback;
    } HOSTS[] = {
        {"127.0.0.1", true},
        {"127.0.0.2", true},
        {"127.255.255.254", true},
        {"::1", true},
        {"[::1]", true},
        {"::ffff:127.0.0.1", true},
        {"[::ffff:127.0.0.9]", true},
        {"localhost", true},
        {"LOCALHOST", true},
        {"LocalHost.", true},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"0.0.0.0", false},
        {"::", false},
        {"::2", false},
        {"::ffff:10.0.0.1", false},
        {"localhost.example", false},
        {"mylocalhost", false},
        {"[localhost]x", false},
        {"[localhost]", false},
        {"[127.0.0.1]", false},
        {"", false},
    };
    for (const auto& host : HOSTS) {
        SCOPED_TRACE(host.host);
        EXPECT_EQ(isLoopbackHost(host.host), host.loopback);
        // The same answer for the address itself, where the text is a literal.
        std::string literal = host.host;
        // Drops the first and last characters: "[::1]" has 5, so substr(1, 3) leaves "::1". The
        // length now differs from the host's, which is how the next check knows that brackets were
        // there.
        if (literal.size() > 2 && literal.front() == '[')
            literal = literal.substr(1, literal.size() - 2);
        if (literal.size() != std::strlen(host.host) && literal.find(':') == std::string::npos)
            continue; // brackets around what is no IPv6 literal: no address to compare
        Address address =
            makeAddress(literal.find(':') == std::string::npos ? AF_INET : AF_INET6, literal.c_str());
        in6_addr probe{};
        in_addr probe4{};
        // Names and the empty text fail both conversions and are left out, since makeAddress would
        // have given them the zero address and the comparison would mean nothing.
        if (inet_pton(AF_INET, literal.c_str(), &probe4) == 1 ||
            inet_pton(AF_INET6, literal.c_str(), &probe) == 1) {
            EXPECT_EQ(isLoopbackAddress(reinterpret_cast<const sockaddr*>(&address.storage)), host.loopback);
        }
    }
    // A null address and one of another family must give a plain false.
    EXPECT_FALSE(isLoopbackAddress(nullptr));
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    EXPECT_FALSE(isLoopbackAddress(reinterpret_cast<const sockaddr*>(&local)));
}

// The standing of a peer over each kind of connection: this process's own, another user's on
// loopback, a local socket, and one on another address of this machine.
TEST(PeerStandingOf, EachKindOfPeer) {
    int listener = listenOn(makeAddress(AF_INET, "127.0.0.1"), false);
    ASSERT_GE(listener, 0);
    const Address target = makeAddress(AF_INET, "127.0.0.1", portOf(listener));
    int client = connectTo(target);
    ASSERT_GE(client, 0);
    ASSERT_EQ(::send(client, "x", 1, MSG_NOSIGNAL), 1);
    int accepted = acceptWithByte(listener);
    ASSERT_GE(accepted, 0);
    Peer own = classifyPeer(accepted);
    EXPECT_EQ(own.standing, PeerStanding::OwnUser);
    EXPECT_EQ(own.describe(), "127.0.0.1 (uid " + std::to_string(::geteuid()) + ")");
    ::close(accepted);
    ::close(client);

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The same kind of socket has no owner for loopbackPeerUid, yet it has a standing here: for a
    // local socket the uid comes from the credentials the kernel keeps, and a socketpair carries
    // those of its creator.
    const Peer local = classifyPeer(pair[0]);
    EXPECT_EQ(local.standing, PeerStanding::OwnUser);
    EXPECT_EQ(local.describe(), "local socket (uid " + std::to_string(::geteuid()) + ")");
    ::close(pair[0]);
    ::close(pair[1]);

    if (::geteuid() == 0) {
        testsupport::ChildProcess child = connectAsNobody(target);
        ASSERT_TRUE(child.started());
        accepted = acceptWithByte(listener);
        ASSERT_GE(accepted, 0);
        const Peer other = classifyPeer(accepted);
        EXPECT_EQ(other.standing, PeerStanding::OtherLocalUser);
        EXPECT_EQ(other.uid, std::optional<uid_t>(NOBODY));
        EXPECT_FALSE(other.trusted());
        ::close(accepted);
        EXPECT_EQ(child.exitCode(std::chrono::seconds(10)), 0);

        // A local socket of another user.
        int serverPair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, serverPair), 0);
        // Forked before the listener exists, so the child inherits no copy of it. The socket pair
        // serves as a starting signal: the child connects after it has received a byte, which the
        // parent sends once it is listening.
        testsupport::ChildProcess holder = testsupport::ChildProcess::fork([&] {
            // SO_PEERCRED tells the credentials at the time of connect: a socket made anew.
            ::close(serverPair[0]);
            if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
                return 2;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Writing from the second byte leaves the first one zero, which on Linux makes an
            // abstract name with no file to remove. The child's getppid() and the parent's
            // getpid() give the same number, so both build the same name.
            std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "peer-admission-%d",
                          ::getppid());
            int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            char byte = 0;
            // The recv must come first, as a connect before the parent listens would be refused. A
            // parent that gives up closes its end, recv returns 0 and the child leaves with 3.
            if (::recv(serverPair[1], &byte, 1, 0) != 1 ||
                ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return 3;
            while (::recv(s, &byte, 1, 0) > 0) {
            }
            return 0;
        });
        ::close(serverPair[1]);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "peer-admission-%d", ::getpid());
        int unixListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The full structure size counts the trailing zeros as part of an abstract name, so bind
        // and the child's connect must pass the same length to meet.
        ASSERT_EQ(::bind(unixListener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(unixListener, 1), 0);
        ASSERT_EQ(::send(serverPair[0], "g", 1, MSG_NOSIGNAL), 1);
        pollfd pending{unixListener, POLLIN, 0};
        ASSERT_EQ(::poll(&pending, 1, 10000), 1);
        int unixAccepted = ::accept4(unixListener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(unixAccepted, 0);
        const Peer otherLocal = classifyPeer(unixAccepted);
        EXPECT_EQ(otherLocal.standing, PeerStanding::OtherLocalUser);
        EXPECT_EQ(otherLocal.uid, std::optional<uid_t>(NOBODY));
        for (int fd : {unixAccepted, unixListener, serverPair[0]})
            ::close(fd);
        EXPECT_EQ(holder.exitCode(std::chrono::seconds(10)), 0);
    }
    ::close(listener);

    const std::string elsewhere = otherLocalAddress();
    if (elsewhere.empty()) {
        std::printf("skipped the peer off loopback: no other IPv4 address here\n");
        return;
    }
    listener = listenOn(makeAddress(AF_INET, elsewhere.c_str()), false);
    ASSERT_GE(listener, 0);
    client = connectTo(makeAddress(AF_INET, elsewhere.c_str(), portOf(listener)));
    ASSERT_GE(client, 0);
    ASSERT_EQ(::send(client, "x", 1, MSG_NOSIGNAL), 1);
    accepted = acceptWithByte(listener);
    ASSERT_GE(accepted, 0);
    const Peer off = classifyPeer(accepted);
    EXPECT_EQ(off.standing, PeerStanding::OffMachine);
    // Off loopback the description is the bare address without a uid, even though this process
    // owns the peer.
    EXPECT_EQ(off.describe(), elsewhere);
    for (int fd : {accepted, client, listener})
        ::close(fd);
}

// A connection this process makes: to its own server it may speak, to another user's server on
// loopback it may not, and the refusal names the address, the port and the owner.
TEST(LoopbackServer, AnotherUsersServerIsRefusedByOwnerAndPort) {
    int listener = listenOn(makeAddress(AF_INET, "127.0.0.1"), false);
    ASSERT_GE(listener, 0);
    // Nobody accepts this connection; it waits in the listener's queue while the server's owner is
    // looked up.
    int client = connectTo(makeAddress(AF_INET, "127.0.0.1", portOf(listener)));
    ASSERT_GE(client, 0);
    // Not accepted yet: the server's socket is known all the same.
    EXPECT_EQ(refusedLoopbackServer(client), std::nullopt);
    ::close(client);
    ::close(listener);

    if (::geteuid() != 0)
        GTEST_SKIP() << "a server of another user needs root";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    testsupport::ChildProcess server = testsupport::ChildProcess::fork([&] {
        ::close(ready[0]);
        if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
            return 2;
        int s = listenOn(makeAddress(AF_INET6, "::"), true);
        const uint16_t port = s < 0 ? 0 : portOf(s);
        // The port is written before s is checked, so a failed listener still reports 0 and the
        // parent stops at its check for a non-zero port instead of waiting.
        if (::write(ready[1], &port, sizeof port) != sizeof port || s < 0)
            return 3;
        pollfd pfd{s, POLLIN, 0};
        // Serves one client at a time until it closes, and ends by itself after 10 seconds without
        // a new connection.
        while (::poll(&pfd, 1, 10000) == 1) {
            int accepted = ::accept(s, nullptr, nullptr);
            char byte;
            while (accepted >= 0 && ::recv(accepted, &byte, 1, 0) > 0) {
            }
            if (accepted >= 0)
                ::close(accepted);
        }
        return 0;
    });
    ::close(ready[1]);
    uint16_t port = 0;
    // The parent has closed its own write end, so a child that dies before writing makes this read
    // return 0 and fail at once instead of blocking.
    ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(ready[0]);
    ASSERT_NE(port, 0);
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        int s = connectTo(makeAddress(std::strchr(address, ':') ? AF_INET6 : AF_INET, address, port));
        ASSERT_GE(s, 0);
        const std::string refusal = "the server on " + std::string(address) + " port " +
                                    std::to_string(port) + " belongs to uid " + std::to_string(NOBODY);
        EXPECT_EQ(refusedLoopbackServer(s), refusal);
        ::close(s);
    }
}

TEST(GatedLineTest, HeldBackLinesAreCountedWithTheirReasons) {
    // Times are passed in by the caller, so the interval of 1000 is tested without waiting.
    GatedLine line("refused", 1000);
    EXPECT_EQ(line.pass("refused a", 100, "wrong secret"), "refused a");
    EXPECT_EQ(line.pass("refused b", 200, "wrong secret"), std::nullopt);
    EXPECT_EQ(line.pass("refused c", 300, "no secret in time"), std::nullopt);
    EXPECT_EQ(line.pass("refused d", 400, "wrong secret"), std::nullopt);
    // Exactly 1000 after the line passed at 100, so the limit is inclusive. The interval runs from
    // the last line let through, not from the one held back at 400. The three held lines are
    // totalled and split by reason, 1 and 2.
    EXPECT_EQ(line.pass("refused e", 1100),
              "refused e (3 more refused since the last report: 1 no secret in time, "
              "2 wrong secret)");
    EXPECT_EQ(line.pass("accepted", 1200), std::nullopt);
    // The line held at 1200 gave no reason, so the count stands without a list. The count then
    // starts afresh, and the line at 3300 has nothing to add.
    EXPECT_EQ(line.pass("accepted", 2200), "accepted (1 more refused since the last report)");
    EXPECT_EQ(line.pass("accepted", 3300), "accepted");
}

// Places: the bound holds for peers of others and never for this user's; a place given back is
// free again; a wrong secret starts the pause, keeps the place and is a refusal of the gated line.
TEST(SecretAdmissionTest, PlacesPausesAndRefusals) {
    std::vector<std::string> lines;
    SecretAdmissionLimits limits;
    limits.places = 2;
    limits.presentWithinMs = 2000;
    limits.byteBound = 64;
    limits.wrongSecretPauseMs = 1000;
    // Refusals go through a gated line with an interval of 10000 and reach the vector by way of
    // the callback, so its size shows which were reported and which were held back.
    SecretAdmission admission(
        "Scripting", limits, [&](const std::string& line) { lines.push_back(line); }, 10000);
    const Peer other{PeerStanding::OtherLocalUser, NOBODY, "127.0.0.1"};
    const Peer off{PeerStanding::OffMachine, std::nullopt, "192.0.2.7"};
    const Peer own{PeerStanding::OwnUser, ::geteuid(), "127.0.0.1"};

    SecretAdmission::Place first = admission.enter(other, 1000);
    SecretAdmission::Place second = admission.enter(off, 1000);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Entry at 1000 plus the 2000 allowed for presenting the secret.
    EXPECT_EQ(first.deadline(), 3000u);
    EXPECT_TRUE(first.admitsBytes(64));
    EXPECT_FALSE(first.admitsBytes(65));
    EXPECT_EQ(admission.placesTaken(), 2u);
    // Both places are taken, so the result converts to false. This first refusal is reported at
    // once and starts the interval that holds back the next ones.
    EXPECT_FALSE(admission.enter(other, 1000)) << "a third peer of others";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Scripting: refused 127.0.0.1 (uid 65534): too many peers waiting for their secret");
    SecretAdmission::Place mine = admission.enter(own, 1000);
    EXPECT_TRUE(mine) << "this user's peers are served beside them";
    // Still 2: this user's peer got a usable place that does not count against the bound.
    EXPECT_EQ(admission.placesTaken(), 2u);

    EXPECT_TRUE(admission.verify(mine, "s3cret", "s3cret", 1100));
    EXPECT_EQ(mine.pauseEnd(), 0u);
    EXPECT_FALSE(admission.verify(first, "s3cres", "s3cret", 1200));
    // The two texts are equal, yet an empty expected secret must not match an empty answer. This
    // counts as a wrong secret like the one before.
    EXPECT_FALSE(admission.verify(second, "", "", 1300)) << "no secret set admits nobody";
    EXPECT_EQ(first.pauseEnd(), 2200u);
    // The wrong secret at 1200 plus a pause of 1000 ends at 2200, and that moment itself is
    // already outside the pause.
    EXPECT_TRUE(first.pausing(2199));
    EXPECT_FALSE(first.pausing(2200));
    EXPECT_EQ(admission.placesTaken(), 2u) << "a peer keeps its place through its pause";
    EXPECT_EQ(lines.size(), 1u) << "within the interval";

    first.release();
    EXPECT_EQ(admission.placesTaken(), 1u);
    // Moving hands the place over: the count neither rises for the new holder nor falls for the
    // old one.
    SecretAdmission::Place moved = std::move(second);
    EXPECT_EQ(admission.placesTaken(), 1u);
    {
        SecretAdmission::Place third = admission.enter(off, 1400);
        EXPECT_TRUE(third);
        EXPECT_EQ(admission.placesTaken(), 2u);
    }
    // The third place was given back by its destructor at the end of the block, without a call to
    // release.
    EXPECT_EQ(admission.placesTaken(), 1u);
    // 19000 after the line reported at 1000, so the interval is over and this one passes. It
    // carries the two wrong secrets of 1200 and 1300, which were held back, while its own reason
    // is not in the count.
    admission.refuse(other, "no secret in time", 20000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "Scripting: refused 127.0.0.1 (uid 65534): no secret in time (2 more refused since the last "
              "report: 2 wrong secret)");
}

} // namespace
