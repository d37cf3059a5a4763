// Call-home listeners with real loopback peers (socat and sockets of the test): a TCP connection
// the peer closes and any UDP datagram call home; bursts are merged within the interval; a peer
// that trickles bytes is cut off at the bound of its life, idle peers cannot keep a contact
// waiting and resets log one line per interval; the bind address and peer settings are honoured and no other
// user can take the port; bad kinds, ports, addresses and taken ports end the listener. Through the main
// thread a call-home sends the terminal state to the server.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCNotificationThread.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/FreePort.h"
#include "testing/support/LoopbackListener.h"
#include "testing/support/OtherUser.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/MainThreadFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using hostlinktest::countCommand;
using hostlinktest::MainThreadTest;
using Vextrel::HCNotificationThread;

const auto& g_root = testsupport::processDataRoot();

sockaddr_in loopbackAddress(const char* address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

// A socket of the kind from `from`: for TCP connected to `to`:port, -1 (errno set) when refused;
// for UDP bound only.
int peerSocket(uint32_t kind, uint16_t port, const char* to, const char* from) {
    if (kind == HCNotificationThread::TCP)
        return testsupport::connectToLoopback(port, to, from);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in source = loopbackAddress(from, 0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    return fd;
}

// One contact: a TCP connection closed at once, or one datagram. False when TCP was refused.
bool contact(uint32_t kind, uint16_t port, const char* to = "127.0.0.1", const char* from = "127.0.0.1") {
    const int fd = peerSocket(kind, port, to, from);
    if (fd < 0)
        return false;
    if (kind == HCNotificationThread::UDP) {
        const sockaddr_in target = loopbackAddress(to, port);
        ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    }
    ::close(fd);
    return true;
}

// True when something listens at `to`:port: a TCP connection is taken, or a datagram sent on a
// connected UDP socket draws no refusal (port unreachable) within a second.
bool reachable(uint32_t kind, uint16_t port, const char* to, const char* from) {
    if (kind == HCNotificationThread::TCP)
        return contact(kind, port, to, from);
    const int fd = peerSocket(kind, port, to, from);
    const sockaddr_in target = loopbackAddress(to, port);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    ::send(fd, "x", 1, 0);
    pollfd entry{fd, POLLIN, 0};
    char byte = 0;
    const bool refused =
        ::poll(&entry, 1, 1000) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == ECONNREFUSED;
    ::close(fd);
    return !refused;
}

// True when the listener has ended the connection (end of file or reset) within the bound.
bool endedWithin(int fd, std::chrono::milliseconds bound) {
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&entry, 1, static_cast<int>(bound.count())) <= 0)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

class CallHomeTest : public hostlinktest::HostLinkTest {
protected:
    void SetUp() override {
        HostLinkTest::SetUp();
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("CallHomeNode", 4, &node));
        set(L"HCNotificationIntervalSeconds", L"1");
    }
    void TearDown() override {
        PMS_disconnect(node);
        HostLinkTest::TearDown();
    }
    // The number of call-home messages that reach the node, the first within the bound, each
    // further one within `gapMs` of the one before.
    static int callHomesAt(uint16_t at, uint32_t boundMs, uint32_t gapMs) {
        int count = 0;
        PMS_MSG_HEADER header{};
        int32_t data = 0;
        while (PMS_receiveRaw(at, &header, &data, boundMs) == PMS_SUCCESS) {
            EXPECT_EQ(Vextrel::PMS_MSG_HC_CALL_HOME, header.msgType);
            EXPECT_EQ(0, header.dataLen);
            ++count;
            boundMs = gapMs;
        }
        return count;
    }
    int callHomes(uint32_t boundMs, uint32_t gapMs = 100) { return callHomesAt(node, boundMs, gapMs); }
    int socat(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "socat");
        return testsupport::run(arguments).exitCode;
    }
    std::unique_ptr<HCNotificationThread> listen(uint32_t kind, uint16_t port,
                                                 uint16_t at = PMS_INVALID_ID_NUM) {
        auto listener =
            std::make_unique<HCNotificationThread>(kind, port, at == PMS_INVALID_ID_NUM ? node : at, logger);
        EXPECT_TRUE(listener->waitUntilListening(5000));
        EXPECT_EQ(port, listener->boundPort()) << logger->dump();
        return listener;
    }
    uint16_t node = PMS_INVALID_ID_NUM;
};

TEST_F(CallHomeTest, TcpConnectionsClosedByThePeerCallHome) {
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_STREAM);
    const auto listener = listen(HCNotificationThread::TCP, port);
    const std::string target = "TCP:127.0.0.1:" + std::to_string(port);
    const std::string data = dir / "data.txt";
    std::ofstream(data) << "ignored contents\n";
    EXPECT_EQ(0, socat({"-u", "/dev/null", target}));
    EXPECT_EQ(1, callHomes(5000));
    EXPECT_EQ(0, socat({"-u", "OPEN:" + data, target}));
    EXPECT_EQ(1, callHomes(3000));
}

TEST_F(CallHomeTest, EveryUdpDatagramCallsHome) {
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_DGRAM);
    const auto listener = listen(HCNotificationThread::UDP, port);
    const std::string data = dir / "data.txt";
    std::ofstream(data) << "x";
    const std::string target = "UDP-SENDTO:127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(0, socat({"-u", "OPEN:" + data, target}));
    EXPECT_EQ(0, socat({"-u", "OPEN:" + data, target}));
    EXPECT_EQ(1, callHomes(5000));
    EXPECT_EQ(1, callHomes(3000));
}

// A burst gives one call-home at once and the rest merged into one at the end of each interval
// it spans, their number logged with it: every contact is counted, and call-homes come no more
// often than the interval allows however fast the burst is. After a quiet interval, a contact
// calls home at once. Both kinds at once, each calling its own node.
TEST_F(CallHomeTest, BurstsOfContactsAreMergedWithinTheInterval) {
    constexpr int BURST = 20;
    uint16_t udpNode = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, PMS_connect("CallHomeUdpNode", 4, &udpNode));
    struct Kind {
        uint32_t kind;
        uint16_t node;
        uint16_t port;
        const wchar_t* method;
    };
    const Kind kinds[] = {
        {HCNotificationThread::TCP, node, testsupport::freeLoopbackPort(SOCK_STREAM), L"[listenForTCP]"},
        {HCNotificationThread::UDP, udpNode, testsupport::freeLoopbackPort(SOCK_DGRAM), L"[listenForUDP]"},
    };
    std::vector<std::unique_ptr<HCNotificationThread>> listeners;
    for (const Kind& k : kinds)
        listeners.push_back(listen(k.kind, k.port, k.node));
    const auto start = std::chrono::steady_clock::now();
    for (const Kind& k : kinds)
        for (int i = 0; i < BURST; ++i)
            ASSERT_TRUE(contact(k.kind, k.port));
    const auto burstMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    for (const Kind& k : kinds) {
        // Until the listener has been quiet for well over an interval.
        const int calls = callHomesAt(k.node, 5000, 2500);
        const std::wstring prefix =
            std::wstring(k.method) + L" contacts within 1 s merged into this CALL HOME: ";
        // A call-home at once stands for its contact, a merged one for the number it logged.
        int mergedCalls = 0, merged = 0;
        for (const testsupport::LogLine& line : logger->records()) {
            if (line.text.rfind(prefix, 0) == 0) {
                ++mergedCalls;
                merged += std::stoi(line.text.substr(prefix.size()));
            }
        }
        EXPECT_EQ(calls - mergedCalls + merged, BURST) << k.kind << "\n" << logger->dump();
        EXPECT_GE(calls, 2) << k.kind; // the first at once, the rest at the interval's end
        EXPECT_LE(calls, 2 + burstMs / 1000) << k.kind << " in a burst of " << burstMs << " ms";
    }
    logger->clear();
    for (const Kind& k : kinds)
        ASSERT_TRUE(contact(k.kind, k.port));
    for (const Kind& k : kinds)
        EXPECT_EQ(1, callHomesAt(k.node, 3000, 1500)) << k.kind;
    EXPECT_EQ(0u, logger->countLines(L"merged into this CALL HOME")) << logger->dump();
    listeners.clear();
    PMS_disconnect(udpNode);
}

// The bound runs from the accept: a peer sending a byte every 100 ms is cut off, without a
// call-home, and the listener goes on.
TEST_F(CallHomeTest, APeerTricklingBytesIsCutOffAtTheBoundOfItsLife) {
    set(L"HCNotificationTimeoutSeconds", L"1");
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_STREAM);
    const auto listener = listen(HCNotificationThread::TCP, port);
    const int slow = peerSocket(HCNotificationThread::TCP, port, "127.0.0.1", "127.0.0.1");
    ASSERT_GE(slow, 0);
    bool cutOff = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (!cutOff && std::chrono::steady_clock::now() < deadline)
        cutOff = ::send(slow, "x", 1, MSG_NOSIGNAL) != 1 || endedWithin(slow, std::chrono::milliseconds(100));
    ::close(slow);
    EXPECT_TRUE(cutOff);
    EXPECT_TRUE(logger->contains(L"[listenForTCP ]recv timed out: 127.0.0.1 (uid " +
                                 std::to_wstring(::geteuid()) + L") did not close within 1 s"))
        << logger->dump();
    EXPECT_EQ(0, callHomes(0));
    ASSERT_TRUE(contact(HCNotificationThread::TCP, port));
    EXPECT_EQ(1, callHomes(5000));
}

// Idle peers cut off at the end of their life, however many and however often they come back,
// make one line per interval, the next one counting those held back.
TEST_F(CallHomeTest, IdlePeersCutOffAreLoggedOncePerInterval) {
    constexpr int PEERS = 10;
    set(L"HCNotificationTimeoutSeconds", L"1");
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_STREAM);
    const auto listener = listen(HCNotificationThread::TCP, port);
    // Each round opens its peers after the last round's were all cut off: a second after that
    // line at least, so the interval (a second) is over when they are cut off in turn.
    for (int round = 1; round <= 2; ++round) {
        std::vector<int> idle;
        for (int i = 0; i < PEERS; ++i) {
            idle.push_back(peerSocket(HCNotificationThread::TCP, port, "127.0.0.1", "127.0.0.1"));
            ASSERT_GE(idle.back(), 0);
        }
        for (const int fd : idle) {
            EXPECT_TRUE(endedWithin(fd, std::chrono::seconds(5)));
            ::close(fd);
        }
        EXPECT_EQ(static_cast<size_t>(round), logger->count(L"[listenForTCP ]recv timed out: "))
            << logger->dump();
    }
    EXPECT_EQ(1u, logger->count(L" did not close within 1 s (" + std::to_wstring(PEERS - 1) +
                                L" more timed out since the last report)"))
        << logger->dump();
    EXPECT_EQ(0, callHomes(0));
}

// Connections reset by their peers are no call-homes, and their errors make one line per interval.
TEST_F(CallHomeTest, ResetsAreNoCallHomesAndAreLoggedOncePerInterval) {
    set(L"HCNotificationIntervalSeconds", L"60");
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_STREAM);
    const auto listener = listen(HCNotificationThread::TCP, port);
    for (int i = 0; i < 10; ++i) {
        const int fd = testsupport::connectToLoopback(port);
        ASSERT_GE(fd, 0);
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    ASSERT_TRUE(contact(HCNotificationThread::TCP, port));
    EXPECT_EQ(1, callHomes(5000));
    EXPECT_EQ(1u, logger->count(L"[listenForTCP ]recv failed from 127.0.0.1")) << logger->dump();
}

// More idle peers than are read at once: each newcomer closes the oldest, so the server's contact
// is read and calls home while the peers still hold their connections.
TEST_F(CallHomeTest, IdlePeersCannotKeepAContactWaiting) {
    set(L"HCNotificationTimeoutSeconds", L"60");
    set(L"HCNotificationIntervalSeconds", L"60");
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_STREAM);
    const auto listener = listen(HCNotificationThread::TCP, port);
    std::vector<int> idle;
    for (size_t i = 0; i < HCNotificationThread::MAX_CONNECTIONS + 4; ++i) {
        idle.push_back(peerSocket(HCNotificationThread::TCP, port, "127.0.0.1", "127.0.0.1"));
        ASSERT_GE(idle.back(), 0);
    }
    ASSERT_TRUE(contact(HCNotificationThread::TCP, port));
    EXPECT_EQ(1, callHomes(5000));
    EXPECT_TRUE(endedWithin(idle.front(), std::chrono::seconds(5)));
    EXPECT_FALSE(endedWithin(idle.back(), std::chrono::milliseconds(0)));
    EXPECT_EQ(1u, logger->count(L" connections open: the oldest is closed for each new one"))
        << logger->dump();
    for (const int fd : idle)
        ::close(fd);
}

// The bind address and the peers of the settings: nothing listens at another address, and a
// contact from an address not listed is no call-home. When the contact does not call home, a probe
// from a listed peer does, at once: it would be merged into the interval otherwise.
TEST_F(CallHomeTest, TheAddressSettingsAreHonoured) {
    set(L"HCNotificationIntervalSeconds", L"60");
    struct Case {
        const char* bindAddress;
        const char* peers;
        const char* to;
        const char* from;
        bool reaches;
        bool callsHome;
    };
    const Case cases[] = {
        {"127.0.0.1", "", "127.0.0.2", "127.0.0.1", false, false},
        {"127.0.0.2", "", "127.0.0.2", "127.0.0.1", true, true},
        {"0.0.0.0", "127.0.0.3, 127.0.0.2", "127.0.0.1", "127.0.0.1", true, false},
        {"0.0.0.0", "127.0.0.3, 127.0.0.2", "127.0.0.1", "127.0.0.2", true, true},
    };
    using DidaruzuDovodoro::OSIL::widen;
    for (const uint32_t kind : {HCNotificationThread::TCP, HCNotificationThread::UDP}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(kind) + " bound to " + c.bindAddress + ", from " + c.from + " to " +
                         c.to);
            logger->clear();
            set(L"HCNotificationBindAddress", widen(c.bindAddress));
            set(L"HCNotificationPeers", widen(c.peers));
            const uint16_t port =
                testsupport::freeLoopbackPort(kind == HCNotificationThread::TCP ? SOCK_STREAM : SOCK_DGRAM);
            const auto listener = listen(kind, port);
            if (c.reaches) {
                ASSERT_TRUE(contact(kind, port, c.to, c.from));
            } else {
                EXPECT_FALSE(reachable(kind, port, c.to, c.from));
            }
            if (c.reaches && !c.callsHome) {
                EXPECT_TRUE(logger->waitFor(L"ignored: not in HCNotificationPeers")) << logger->dump();
                EXPECT_TRUE(logger->contains(L"contact from 127.0.0.1")) << logger->dump();
            }
            if (!c.callsHome) {
                const char* listening = std::string(c.bindAddress) == "0.0.0.0" ? "127.0.0.1" : c.bindAddress;
                ASSERT_TRUE(contact(kind, port, listening, *c.peers ? "127.0.0.2" : "127.0.0.1"));
            }
            EXPECT_EQ(1, callHomes(5000));
        }
    }
}

// Nobody else can bind the listener's port beside it, not even asking for address reuse.
TEST_F(CallHomeTest, AnotherUserCannotTakeTheListenersPort) {
    const auto unavailable = testsupport::otherUserUnavailable();
    for (const uint32_t kind : {HCNotificationThread::TCP, HCNotificationThread::UDP}) {
        SCOPED_TRACE(kind);
        const int type = kind == HCNotificationThread::TCP ? SOCK_STREAM : SOCK_DGRAM;
        const uint16_t port = testsupport::freeLoopbackPort(type);
        const auto listener = listen(kind, port);
        // The kernel's rule does not depend on the user; where no other user can be had, the
        // test's own stands in.
        auto thief = testsupport::ChildProcess::fork([&] {
            if (!unavailable && !testsupport::becomeOtherUser())
                return 3;
            for (const char* address : {"0.0.0.0", "127.0.0.1"}) {
                const int fd = ::socket(AF_INET, type, 0);
                const int yes = 1;
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
                const sockaddr_in at = loopbackAddress(address, port);
                if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0)
                    return 1;
                ::close(fd);
            }
            return 0;
        });
        EXPECT_EQ(0, thief.exitCode(std::chrono::seconds(10)));
    }
}

TEST_F(CallHomeTest, ListenersThatCannotListenEnd) {
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_DGRAM);
    const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = loopbackAddress("0.0.0.0", port);
    ASSERT_EQ(0, ::bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    struct Case {
        uint32_t kind;
        int32_t port;
        const wchar_t* bindAddress;
        const wchar_t* peers;
        const wchar_t* line;
    };
    const Case cases[] = {
        {3, 4000, L"0.0.0.0", L"", L"[createSocket] Invalid Notification type :3"},
        {HCNotificationThread::TCP, 0, L"0.0.0.0", L"", L"[createSocket] Invalid Notification port :0"},
        {HCNotificationThread::UDP, 70000, L"0.0.0.0", L"",
         L"[createSocket] Invalid Notification port :70000"},
        {HCNotificationThread::UDP, port, L"0.0.0.0", L"", L"[createSocket]Socket bind failed, Error :"},
        // An address that does not parse never widens the listener to every address or peer.
        {HCNotificationThread::TCP, 4000, L"0.0.0.0.0", L"",
         L"[createSocket] Invalid Notification address :0.0.0.0.0"},
        {HCNotificationThread::UDP, 4000, L"0.0.0.0", L"10.0.0.1,server",
         L"[createSocket] Invalid Notification peer :server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        set(L"HCNotificationBindAddress", c.bindAddress);
        set(L"HCNotificationPeers", c.peers);
        HCNotificationThread listener(c.kind, c.port, node, logger);
        EXPECT_TRUE(listener.join(5000));
        EXPECT_EQ(0, listener.boundPort());
        EXPECT_TRUE(logger->contains(c.line)) << logger->dump();
    }
    ::close(taken);
}

class MainThreadCallHomeTest : public MainThreadTest {};

TEST_F(MainThreadCallHomeTest, ACallHomeSendsTheTerminalStateAndAReplacementRebinds) {
    start("", "{\"body\": \"\"}");
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_STREAM);
    mainThread->startTcpNotificationListener(port);
    ASSERT_TRUE(mainThread->waitForNotificationListener(HCNotificationThread::TCP, 5000));
    // The same port again: the old listener closes before the new one binds.
    mainThread->startTcpNotificationListener(port);
    ASSERT_TRUE(mainThread->waitForNotificationListener(HCNotificationThread::TCP, 5000));
    EXPECT_EQ(
        0, testsupport::run({"socat", "-u", "/dev/null", "TCP:127.0.0.1:" + std::to_string(port)}).exitCode);
    // The terminal-state command has an empty command element.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (countCommand(server->requests(), "") < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(1u, countCommand(server->requests(), ""));
    EXPECT_TRUE(logger->contains(L"[HCMainThread] Got CALL HOME message from Harborstaple"));
}

} // namespace
