// Call-home listeners with socat peers: a TCP connection the peer closes and any UDP datagram post
// one call-home message; a peer holding its connection is cut off and the listener goes on; bad
// kinds, ports and taken ports end the listener. Through the main thread a call-home sends the
// terminal state to the server.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCNotificationThread.h"
#include "testing/support/FreePort.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/MainThreadFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using hostlinktest::countCommand;
using hostlinktest::MainThreadTest;

const auto& g_root = testsupport::processDataRoot();

class CallHomeTest : public hostlinktest::HostLinkTest {
protected:
    void SetUp() override {
        HostLinkTest::SetUp();
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("CallHomeNode", 4, &node));
    }
    void TearDown() override {
        PMS_disconnect(node);
        HostLinkTest::TearDown();
    }
    // The number of call-home messages that arrive within the bound.
    int callHomes(uint32_t boundMs) {
        int count = 0;
        PMS_MSG_HEADER header{};
        int32_t data = 0;
        while (PMS_receiveRaw(node, &header, &data, boundMs) == PMS_SUCCESS) {
            EXPECT_EQ(Vextrel::PMS_MSG_HC_CALL_HOME, header.msgType);
            EXPECT_EQ(0, header.dataLen);
            ++count;
            boundMs = 300;
        }
        return count;
    }
    int socat(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "socat");
        return testsupport::run(arguments).exitCode;
    }
    uint16_t node = PMS_INVALID_ID_NUM;
};

TEST_F(CallHomeTest, TcpConnectionsClosedByThePeerCallHome) {
    set(L"HCNotificationTimeoutSeconds", L"1");
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_STREAM);
    Vextrel::HCNotificationThread listener(Vextrel::HCNotificationThread::TCP, port, node, logger);
    ASSERT_TRUE(listener.waitUntilListening(5000));
    ASSERT_EQ(port, listener.boundPort());
    const std::string target = "TCP:127.0.0.1:" + std::to_string(port);
    const std::string data = dir / "data.txt";
    std::ofstream(data) << "ignored contents\n";
    EXPECT_EQ(0, socat({"-u", "/dev/null", target}));
    EXPECT_EQ(1, callHomes(5000));
    EXPECT_EQ(0, socat({"-u", "OPEN:" + data, target}));
    EXPECT_EQ(1, callHomes(5000));
    // A peer that holds its connection is cut off after the time-out, without a call-home.
    testsupport::ChildOptions quiet;
    quiet.output = testsupport::Redirect::null();
    quiet.error = testsupport::Redirect::null();
    auto holder = testsupport::ChildProcess::start({"socat", "-u", "EXEC:sleep 30", target}, quiet);
    EXPECT_EQ(0, callHomes(2500));
    EXPECT_TRUE(logger->contains(L"[listenForTCP ]recv timed out on :"));
    // ... and the listener goes on.
    EXPECT_EQ(0, socat({"-u", "/dev/null", target}));
    EXPECT_EQ(1, callHomes(5000));
    holder.kill();
}

TEST_F(CallHomeTest, EveryUdpDatagramCallsHome) {
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_DGRAM);
    Vextrel::HCNotificationThread listener(Vextrel::HCNotificationThread::UDP, port, node, logger);
    ASSERT_TRUE(listener.waitUntilListening(5000));
    const std::string data = dir / "data.txt";
    std::ofstream(data) << "x";
    const std::string target = "UDP-SENDTO:127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(0, socat({"-u", "OPEN:" + data, target}));
    EXPECT_EQ(0, socat({"-u", "OPEN:" + data, target}));
    EXPECT_EQ(2, callHomes(5000));
}

TEST_F(CallHomeTest, ListenersThatCannotListenEnd) {
    const uint16_t port = testsupport::freeLoopbackPort(SOCK_DGRAM);
    const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ASSERT_EQ(0, ::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address));
    struct Case {
        uint32_t kind;
        int32_t port;
        const wchar_t* line;
    };
    const Case cases[] = {
        {3, 4000, L"[createSocket] Invalid Notification type :3"},
        {Vextrel::HCNotificationThread::TCP, 0, L"[createSocket] Invalid Notification port :0"},
        {Vextrel::HCNotificationThread::UDP, 70000, L"[createSocket] Invalid Notification port :70000"},
        {Vextrel::HCNotificationThread::UDP, port, L"[createSocket]Socket bind failed, Error :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Vextrel::HCNotificationThread listener(c.kind, c.port, node, logger);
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
    ASSERT_TRUE(mainThread->waitForNotificationListener(Vextrel::HCNotificationThread::TCP, 5000));
    // The same port again: the old listener closes before the new one binds.
    mainThread->startTcpNotificationListener(port);
    ASSERT_TRUE(mainThread->waitForNotificationListener(Vextrel::HCNotificationThread::TCP, 5000));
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
