// The ZeroMQ layer against cppzmq peers and raw TCP peers on loopback: errors, message size
// limit, close and re-bind, peers of protocols before ZMTP 3, peers of another user, and the
// CURVE server with its key check.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Platform/Zmq/ZmqBaseSocket.h"
#include "Platform/Zmq/tests/ZmqTestClients.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/FreePort.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>
#include <zmq.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

namespace {

using namespace DidaruzuDovodoro::Platform::Zmq;

std::string endpointFor(int port) {
    return ZmqUtils::getLocalTcpServerSockNameFromPort(port);
}

// The next request on a bound REP socket within the bound, answered with `reply`.
std::optional<std::string> serveOne(ZmqBaseSocket& server, const std::string& reply, int timeoutMs = 10000) {
    zmq_pollitem_t item{server.handle(), 0, ZMQ_POLLIN, 0};
    if (zmq_poll(&item, 1, timeoutMs) <= 0)
        return std::nullopt;
    zmq_msg_t message;
    zmq_msg_init(&message);
    const int length = server.receive(&message, 0);
    std::optional<std::string> text;
    if (length >= 0)
        text = std::string(static_cast<const char*>(zmq_msg_data(&message)), static_cast<size_t>(length));
    zmq_msg_close(&message);
    EXPECT_TRUE(server.send(reply, 0));
    return text;
}

TEST(ZmqSocketTest, FailuresAreZmqErrorsWithTheirNumber) {
    const int port = testsupport::freeLoopbackPort();
    auto first = getZmqBaseSocket(nullptr);
    first->bind(endpointFor(port), ZMQ_KIND_REP);
    auto second = getZmqBaseSocket(nullptr);
    try {
        second->bind(endpointFor(port), ZMQ_KIND_REP);
        FAIL() << "a second bind of the port succeeded";
    } catch (const ZmqError& e) {
        EXPECT_EQ(EADDRINUSE, e.errnum());
        EXPECT_NE(std::string(e.what()).find(endpointFor(port)), std::string::npos) << e.what();
    }
    auto third = getZmqBaseSocket(nullptr);
    EXPECT_THROW(third->connect("nonsense://x", ZMQ_KIND_SUB), ZmqError);
    EXPECT_FALSE(getZmqBaseSocket(nullptr)->send("x", 0)) << "a socket never bound cannot send";
}

TEST(ZmqSocketTest, AMessageOverOneMebibyteIsDroppedAndTheNextClientServed) {
    const int port = testsupport::freeLoopbackPort();
    auto server = getZmqBaseSocket(nullptr);
    server->bind(endpointFor(port), ZMQ_KIND_REP);

    zmqtest::ReqClient big(endpointFor(port));
    big.send(std::string(2 << 20, 'x'));
    ASSERT_TRUE(big.waitForEvent(ZMQ_EVENT_DISCONNECTED))
        << "the server kept the connection of the oversized message";
    zmqtest::ReqClient small(endpointFor(port));
    small.send("small");
    EXPECT_EQ("small", serveOne(*server, "ok").value_or("<none>"));
    EXPECT_EQ("ok", small.receive().value_or("<none>"));
    // A message of exactly the limit still passes.
    zmqtest::ReqClient limit(endpointFor(port));
    limit.send(std::string(1 << 20, 'y'));
    EXPECT_EQ(size_t(1 << 20), serveOne(*server, "ok").value_or("").size());
}

TEST(ZmqSocketTest, CloseLetsTheSocketBindTheEndpointAgain) {
    const int port = testsupport::freeLoopbackPort();
    auto server = getZmqBaseSocket(nullptr);
    server->bind(endpointFor(port), ZMQ_KIND_REP);
    server->close();
    EXPECT_EQ(nullptr, server->handle());
    // The closed listener is released by ZeroMQ's I/O thread shortly after.
    bool bound = false;
    for (int attempt = 0; attempt < 500 && !bound; ++attempt) {
        try {
            server->bind(endpointFor(port), ZMQ_KIND_REP);
            bound = true;
        } catch (const ZmqError& e) {
            ASSERT_EQ(EADDRINUSE, e.errnum()) << e.what();
            server->close();
            zmq_poll(nullptr, 0, 10);
        }
    }
    ASSERT_TRUE(bound);
    zmqtest::ReqClient client(endpointFor(port));
    client.send("again");
    EXPECT_EQ("again", serveOne(*server, "yes").value_or("<none>"));
    EXPECT_EQ("yes", client.receive().value_or("<none>"));
}

// A raw TCP peer: sends its bytes, then reads until the server closes (true) or the bound passes.
bool closedAfterSending(int port, const std::string& bytes, std::chrono::milliseconds bound) {
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool closed = false;
    if (::connect(peer, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 &&
        ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!closed && std::chrono::steady_clock::now() < deadline) {
            pollfd item{peer, POLLIN, 0};
            if (::poll(&item, 1, 50) <= 0)
                continue;
            char buffer[256];
            closed = ::recv(peer, buffer, sizeof buffer, 0) <= 0;
        }
    }
    ::close(peer);
    return closed;
}

// libzmq takes any first byte but 0xFF for a ZMTP 1.0 peer, and on its paths for 1.0 and 2.0 an
// undeliverable routing id aborts the process; the layer's listeners refuse those peers at the
// handshake, before any of their messages arrive.
TEST(ZmqSocketTest, PeersOfZmtpBeforeThreeAreDroppedAtTheHandshake) {
    const std::string signature("\xFF\0\0\0\0\0\0\0\0\x7F", 10);
    const struct {
        const char* name;
        std::string bytes; // greeting, empty routing id, delimiter with "more", "hello"
    } cases[] = {
        {"ZMTP 1.0 unversioned", std::string("\x01\x00\x01\x01\x06\x00hello", 10)},
        {"ZMTP 1.0", signature + std::string("\x00\x03\x01\x00\x01\x01\x06\x00hello", 14)},
        {"ZMTP 2.0", signature + std::string("\x01\x03\x00\x00\x01\x00\x00\x05hello", 14)},
    };
    const int port = testsupport::freeLoopbackPort();
    auto server = getZmqBaseSocket(nullptr);
    server->bind(endpointFor(port), ZMQ_KIND_REP);
    for (const auto& c : cases)
        EXPECT_TRUE(closedAfterSending(port, c.bytes, std::chrono::seconds(10))) << c.name;
    zmqtest::ReqClient client(endpointFor(port));
    client.send("from ZMTP 3");
    EXPECT_EQ("from ZMTP 3", serveOne(*server, "ok").value_or("<none>")) << "an old peer's message arrived";
    EXPECT_EQ("ok", client.receive().value_or("<none>"));
}

// Another user's REQ peer (pyzmq): connects to the endpoint, sends its request and says whether a
// reply came within the milliseconds given.
const char* const OTHER_USERS_REQUEST = R"(
import sys, zmq
socket = zmq.Context().socket(zmq.REQ)
socket.linger = 0
socket.connect(sys.argv[1])
socket.send(b"from the other user")
print("REPLY" if socket.poll(int(sys.argv[2])) else "TIMEOUT", flush=True)
)";

// Loopback is no boundary between users: whatever text names the listener (a loopback address in
// any form, an interface, the wildcard), a peer of another user on this machine is reset before
// its handshake ends, logged as a refusal, while this user's peer is served.
TEST(ZmqSocketTest, APeerOfAnotherUserIsRefusedWhateverTheEndpointNames) {
    if (const auto reason = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *reason;
    const struct {
        const char* bound;   // the host as bind() is given it
        const char* reached; // where the peers connect
        const char* shown;   // the listener as the refusal names it (libzmq's report)
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"}, {"[::ffff:127.0.0.1]", "127.0.0.1", "127.0.0.1"},
        {"127.0.0.2", "127.0.0.2", "127.0.0.2"}, {"lo", "127.0.0.1", "127.0.0.1"},
        {"*", "127.0.0.1", "127.0.0.1"},
    };
    const std::string uid = std::to_string(testsupport::otherUserIds()->uid);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        const std::string port = std::to_string(testsupport::freeLoopbackPort());
        const std::string reached = std::string("tcp://") + c.reached + ":" + port;
        auto logger = std::make_shared<testsupport::CapturingLogger>();
        auto server = getZmqBaseSocket(logger);
        server->bind(std::string("tcp://") + c.bound + ":" + port, ZMQ_KIND_REP);

        testsupport::ChildOptions options;
        options.output = testsupport::Redirect::capture();
        options.error = testsupport::Redirect::sameAsOutput();
        auto other = testsupport::ChildProcess::start(
            testsupport::asOtherUser({"/usr/bin/python3", "-c", OTHER_USERS_REQUEST, reached, "1000"}),
            options);
        using DidaruzuDovodoro::OSIL::widen;
        const std::wstring refused = L"ZeroMQ tcp://" + widen(c.shown) + L":" + widen(port) + L": refused ";
        EXPECT_TRUE(logger->waitFor(refused, 1, std::chrono::seconds(10))) << logger->dump();
        EXPECT_TRUE(logger->contains(L"(uid " + widen(uid) + L"): a peer of another user")) << logger->dump();

        zmqtest::ReqClient own(reached);
        own.send("from this user");
        EXPECT_EQ("from this user", serveOne(*server, "ok").value_or("<none>"))
            << "the other user's request arrived";
        EXPECT_EQ("ok", own.receive().value_or("<none>"));
        EXPECT_EQ(other.exitCode(std::chrono::seconds(20)), 0) << other.output();
        EXPECT_EQ(other.output(), "TIMEOUT\n");
    }
}

TEST(ZmqSocketTest, CurveServerAdmitsOnlyAuthorizedClientKeys) {
    const zmqtest::KeyPair serverKeys = zmqtest::makeKeyPair();
    const zmqtest::KeyPair allowed = zmqtest::makeKeyPair();
    const zmqtest::KeyPair stranger = zmqtest::makeKeyPair();
    const int port = testsupport::freeLoopbackPort();
    auto server = getZmqBaseSocket(nullptr);
    server->setCurveServer({serverKeys.publicKey, serverKeys.secretKey}, {allowed.publicKey});
    server->bind(endpointFor(port), ZMQ_KIND_REP);

    zmqtest::ReqClient intruder(endpointFor(port), &stranger, serverKeys.publicKey);
    intruder.send("from the stranger");
    EXPECT_TRUE(intruder.waitForEvent(ZMQ_EVENT_HANDSHAKE_FAILED_AUTH));
    zmqtest::ReqClient plain(endpointFor(port));
    plain.send("without CURVE");
    EXPECT_TRUE(plain.waitForEvent(ZMQ_EVENT_HANDSHAKE_FAILED_PROTOCOL |
                                   ZMQ_EVENT_HANDSHAKE_FAILED_NO_DETAIL | ZMQ_EVENT_DISCONNECTED));

    zmqtest::ReqClient friendClient(endpointFor(port), &allowed, serverKeys.publicKey);
    friendClient.send("from the friend");
    // The refused clients' requests never reach the server: the first it sees is the friend's.
    EXPECT_EQ("from the friend", serveOne(*server, "welcome").value_or("<none>"));
    EXPECT_EQ("welcome", friendClient.receive().value_or("<none>"));
}

TEST(ZmqSocketTest, CurveServerKeysMustBeZ85) {
    auto server = getZmqBaseSocket(nullptr);
    EXPECT_THROW(server->setCurveServer({"short", "keys"}, {}), ZmqError);
}

TEST(ZmqSocketTest, EndpointsAndVersion) {
    EXPECT_EQ(ZmqUtils::getInprocessSocketName("a"), ZmqUtils::getInprocessSocketName("a"));
    EXPECT_NE(ZmqUtils::getInprocessSocketName("a"), ZmqUtils::getInprocessSocketName("b"));
    EXPECT_EQ("tcp://127.0.0.1:5000", ZmqUtils::getLocalTcpServerSockNameFromPort(5000));
    int major = 0, minor = 0, patch = 0;
    zmq_version(&major, &minor, &patch);
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch),
              ZmqUtils::getLibraryVersion());
}

} // namespace
