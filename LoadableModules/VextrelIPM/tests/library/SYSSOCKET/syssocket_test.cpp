// System sockets against real loopback listeners: the watcher's notifications (one connect result,
// data waiting again after each read, a peer's close), the records freed and unwatched on every
// failure, the table's 64 slots, the open functions' refusals, and another user's listener.
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/SYSSOCKET/SYSSOCKET.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "testing/support/OtherUserListener.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Exercises the socket library over real loopback connections, with the test acting as both the
// library's caller and the remote peer. The fixture gives each test a message node, and the
// library's watcher posts connect results and waiting data to it, which the test takes with
// nextMessage(). Calls that may free a record take the address of the caller's pointer and clear
// it, so a null pointer tells the test that the record is gone. After each test the fixture checks
// that the watcher's table is empty, so a test must close each socket it opens.
constexpr uint32_t BOUND_MS = 10000;
const auto& g_root = testsupport::processDataRoot();

// A listening loopback socket; accept() takes the next connection.
class Listener {
public:
    // Listening starts here, so clients can connect before, or without, any accept(). The backlog
    // of 80 leaves room for the test that fills the whole table and accepts nothing.
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 80);
        // The bind asked for port 0, so the system chose a free port, which has to be read back.
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = std::to_string(ntohs(address.sin_port));
    }
    ~Listener() { ::close(m_fd); }
    // Blocks until a connection is there, so call it only after an open. The caller owns the
    // returned descriptor and closes it.
    int accept() { return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }
    std::string port;

private:
    int m_fd = -1;
};

// A port on which nothing listens.
std::string closedPort() {
    // The destructor closes the socket on return, after the port text has been copied out.
    Listener gone;
    return gone.port;
}

class SysSocketTest : public ::testing::Test {
protected:
    // The message service must be in place before the node can connect, and the node before any
    // socket can report to it. TearDown() undoes this in reverse.
    void SetUp() override {
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("SYSSOCKET_TEST", 16, &node));
        ASSERT_EQ(0, SYSSOCKET_Startup());
    }
    void TearDown() override {
        SYSSOCKET_Shutdown();
        EXPECT_EQ(0, Vextrel::SysSocket::watchedCount()) << "every record left the table";
        SYSMSG_disconnect(node);
        DidaruzuDovodoro::setPmsService(nullptr);
    }
    // The next notification, or 0 when none came within the bound.
    uint16_t nextMessage(uint32_t timeoutMs = BOUND_MS) {
        PMS_MSG_HEADER header{};
        char data[16];
        // Any failed receive gives 0, not just a time-out, so 0 can't serve as a notification type
        // in these tests.
        return SYSMSG_receive(node, &header, data, timeoutMs) == PMS_SUCCESS ? header.msgType : 0;
    }
    // Nothing queued now; the watcher passes every 29 ms, so a stray message would show within this.
    bool quiet() { return nextMessage(300) == 0; }

    uint16_t node = 0;
};

TEST_F(SysSocketTest, ConnectIsReportedOnceAndDataAgainAfterEachReadUntilThePeerCloses) {
    Listener listener;
    SYSSOCKET_INFO* info = nullptr;
    ASSERT_EQ(0,
              SYSSOCKET_OpenAsync(&info, "test", "127.0.0.1", listener.port.c_str(), 5, node, node, false));
    ASSERT_NE(nullptr, info);
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(SYSSOCKET_MSG_CONNECTED, nextMessage());
    EXPECT_TRUE(quiet()) << "one connect result only";

    char buffer[16] = {};
    int got = 0;
    EXPECT_EQ(SYSSOCKET_TIMEOUT, SYSSOCKET_ReadData(&info, buffer, sizeof buffer, &got, 0, true));
    EXPECT_NE(nullptr, info) << "a time-out keeps the socket";

    // The second round matters: it shows that reading makes the watcher report again, where a
    // single round would only show the first notification.
    for (const std::string text : {"first", "second"}) {
        ASSERT_EQ(ssize_t(text.size()), ::send(peer, text.data(), text.size(), 0));
        EXPECT_EQ(SYSSOCKET_MSG_DATA_WAITING, nextMessage());
        EXPECT_TRUE(quiet()) << "told once until it is read";
        ASSERT_EQ(0, SYSSOCKET_ReadData(&info, buffer, sizeof buffer, &got, 1000, true));
        EXPECT_EQ(text, std::string(buffer, static_cast<size_t>(got)));
    }

    const uint8_t reply[3] = {1, 2, 3};
    int sent = 0;
    EXPECT_EQ(0, SYSSOCKET_WriteData(&info, reply, 3, &sent, 1000));
    EXPECT_EQ(3, sent);
    uint8_t received[3] = {};
    EXPECT_EQ(3, ::recv(peer, received, 3, MSG_WAITALL));

    ::close(peer);
    // A peer's close makes the socket readable, so it is announced as waiting data. Only the read
    // finds that the connection has ended.
    EXPECT_EQ(SYSSOCKET_MSG_DATA_WAITING, nextMessage());
    EXPECT_EQ(SYSSOCKET_CLOSED_BY_PEER, SYSSOCKET_ReadData(&info, buffer, sizeof buffer, &got, 1000, true));
    EXPECT_EQ(nullptr, info) << "the failed read freed the record";
    EXPECT_EQ(0, Vextrel::SysSocket::watchedCount()) << "and took it out of the watcher's table";
    EXPECT_TRUE(quiet());
}

TEST_F(SysSocketTest, ARefusedConnectIsReportedAndTheRecordLeavesTheTable) {
    SYSSOCKET_INFO* info = nullptr;
    ASSERT_EQ(0,
              SYSSOCKET_OpenAsync(&info, "refused", "127.0.0.1", closedPort().c_str(), 5, node, node, false));
    // The open itself returned 0, since the refusal is known only later and comes as a message.
    // The record is then unwatched but still belongs to the caller, so the first close succeeds
    // and the second finds a null pointer.
    EXPECT_EQ(SYSSOCKET_MSG_CONNECT_FAILED, nextMessage());
    EXPECT_EQ(0, Vextrel::SysSocket::watchedCount());
    EXPECT_EQ(0, SYSSOCKET_Close(&info));
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ(SYSSOCKET_NO_SOCKET, SYSSOCKET_Close(&info));
}

// The diagnostics link sends its records to the PC tool's port on this machine and serves its
// requests: a listener of another user there is a failed connect, both ways of opening, and gets
// nothing.
TEST_F(SysSocketTest, AnotherUsersListenerIsAFailedConnect) {
    if (auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    testsupport::OtherUserListener squatter;
    ASSERT_NE(squatter.port(), 0);
    const std::string port = std::to_string(squatter.port());
    SYSSOCKET_INFO* info = nullptr;
    ASSERT_EQ(0, SYSSOCKET_OpenAsync(&info, "async", "127.0.0.1", port.c_str(), 5, node, node, false));
    EXPECT_EQ(SYSSOCKET_MSG_CONNECT_FAILED, nextMessage());
    EXPECT_EQ(0, Vextrel::SysSocket::watchedCount());
    const uint8_t record[3] = {1, 2, 3};
    int sent = 0;
    EXPECT_NE(0, SYSSOCKET_WriteData(&info, record, 3, &sent, 1000));
    EXPECT_EQ(0, sent);
    // The result is not checked, so this holds whether or not the failed write has already freed
    // the record; a null pointer is simply refused.
    SYSSOCKET_Close(&info);
    EXPECT_EQ(SYSSOCKET_CONNECT_FAILED,
              SYSSOCKET_Open(&info, "sync", "127.0.0.1", port.c_str(), 5, node, false));
    EXPECT_EQ(nullptr, info);
    // Both connections, the asynchronous and the synchronous one, must have ended before
    // received() can prove that nothing was sent.
    EXPECT_TRUE(squatter.awaitEnded(2, std::chrono::milliseconds(BOUND_MS)));
    EXPECT_EQ(squatter.received(), "");
}

TEST_F(SysSocketTest, OpenRefusesBadPortsAndHostsAndFreesTheRecord) {
    const struct {
        const char* host;
        const char* port;
        int32_t status;
    } cases[] = {
        {"127.0.0.1", "0", SYSSOCKET_BAD_PORT},
        {"127.0.0.1", "65536", SYSSOCKET_BAD_PORT},
        {"127.0.0.1", "12ab", SYSSOCKET_BAD_PORT},
        {"127.0.0.1", "", SYSSOCKET_BAD_PORT},
        {"no-such-host.invalid", "80", SYSSOCKET_BAD_HOST},
        {"", "80", SYSSOCKET_BAD_HOST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ":" + c.port);
        // Starts as a non-null dummy, so the null check proves that the failed open cleared the
        // pointer. It is set again before the second open because the first has just cleared it.
        SYSSOCKET_INFO* info = reinterpret_cast<SYSSOCKET_INFO*>(1);
        EXPECT_EQ(c.status, SYSSOCKET_OpenAsync(&info, "bad", c.host, c.port, 5, node, node, false));
        EXPECT_EQ(nullptr, info);
        info = reinterpret_cast<SYSSOCKET_INFO*>(1);
        EXPECT_EQ(c.status, SYSSOCKET_Open(&info, "bad", c.host, c.port, 5, node, false));
        EXPECT_EQ(nullptr, info);
    }
    EXPECT_EQ(0, Vextrel::SysSocket::watchedCount());
}

// Names and reachability go to the installed resolver and check (the module installs the
// communication family's); this program links no installer, so the test leaves none behind.
TEST_F(SysSocketTest, AnInstalledResolverAndCheckDecideNamesAndReachability) {
    // Static, so that the lambdas can reach them without captures.
    static std::vector<std::string> asked;
    static bool reachable = true;
    asked.clear();
    SYSSOCKET_setHostResolver(
        [](const char* host, sockaddr_in* address) -> int32_t {
            asked.emplace_back(host);
            return std::string(host) == "terminal-host" &&
                           ::inet_pton(AF_INET, "127.0.0.1", &address->sin_addr) == 1
                       ? 0
                       : -100;
        },
        [](uint32_t) { return reachable; });
    Listener listener;
    SYSSOCKET_INFO* info = nullptr;
    EXPECT_EQ(
        0, SYSSOCKET_Open(&info, "named", "terminal-host", listener.port.c_str(), 5, SYSSOCKET_NO_ID, true));
    EXPECT_EQ(0, SYSSOCKET_CloseChecked(&info));
    EXPECT_EQ(SYSSOCKET_BAD_HOST, SYSSOCKET_Open(&info, "unknown", "other-host", listener.port.c_str(), 5,
                                                 SYSSOCKET_NO_ID, false));
    reachable = false;
    // The last argument asks for the reachability check. The name is looked up first, which is why
    // "terminal-host" appears a second time in the list of names asked.
    EXPECT_EQ(SYSSOCKET_UNREACHABLE, SYSSOCKET_Open(&info, "unreachable", "terminal-host",
                                                    listener.port.c_str(), 5, SYSSOCKET_NO_ID, true));
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ((std::vector<std::string>{"terminal-host", "other-host", "terminal-host"}), asked);

    // The resolver outlives the test unless removed. Without one, names fail as bad hosts while
    // dotted addresses still open.
    SYSSOCKET_setHostResolver(nullptr, nullptr);
    EXPECT_EQ(SYSSOCKET_BAD_HOST, SYSSOCKET_Open(&info, "uninstalled", "terminal-host", listener.port.c_str(),
                                                 5, SYSSOCKET_NO_ID, false));
    EXPECT_EQ(0,
              SYSSOCKET_Open(&info, "dotted", "127.0.0.1", listener.port.c_str(), 5, SYSSOCKET_NO_ID, true))
        << "without a check every address counts as reachable";
    EXPECT_EQ(0, SYSSOCKET_CloseChecked(&info));
}

TEST_F(SysSocketTest, TheSixtyFifthSocketFindsTheTableFull) {
    Listener listener;
    // None of these connections is accepted; they complete in the listener's backlog. With
    // SYSSOCKET_NO_ID no node is named for notifications.
    std::vector<SYSSOCKET_INFO*> open;
    for (int i = 0; i < SYSSOCKET_TABLE_SIZE; ++i) {
        SYSSOCKET_INFO* info = nullptr;
        ASSERT_EQ(
            0, SYSSOCKET_Open(&info, "many", "127.0.0.1", listener.port.c_str(), 5, SYSSOCKET_NO_ID, false))
            << i;
        open.push_back(info);
    }
    SYSSOCKET_INFO* extra = nullptr;
    EXPECT_EQ(SYSSOCKET_TABLE_FULL,
              SYSSOCKET_Open(&extra, "extra", "127.0.0.1", listener.port.c_str(), 5, SYSSOCKET_NO_ID, false));
    EXPECT_EQ(nullptr, extra);
    EXPECT_EQ(SYSSOCKET_TABLE_SIZE, Vextrel::SysSocket::watchedCount());
    SYSSOCKET_Close(&open[10]);
    EXPECT_EQ(0,
              SYSSOCKET_Open(&extra, "extra", "127.0.0.1", listener.port.c_str(), 5, SYSSOCKET_NO_ID, false))
        << "a freed slot is used again";
    // Closing cleared this entry, so the replacement takes its place and the loop below closes a
    // full set.
    open[10] = extra;
    // By reference, because closing clears the pointer it is given.
    for (SYSSOCKET_INFO*& info : open)
        EXPECT_EQ(0, SYSSOCKET_CloseChecked(&info));
}

TEST_F(SysSocketTest, TwoSocketsAreJudgedEachOnItsOwnReadiness) {
    Listener listener;
    uint16_t second = 0;
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("SYSSOCKET_TEST2", 16, &second));
    SYSSOCKET_INFO* a = nullptr;
    SYSSOCKET_INFO* b = nullptr;
    ASSERT_EQ(0, SYSSOCKET_Open(&a, "a", "127.0.0.1", listener.port.c_str(), 5, node, false));
    // Accepting straight after each open pairs peerA with a and peerB with b; after two opens the
    // order would have to be assumed.
    const int peerA = listener.accept();
    ASSERT_EQ(0, SYSSOCKET_Open(&b, "b", "127.0.0.1", listener.port.c_str(), 5, second, false));
    const int peerB = listener.accept();
    ASSERT_EQ(1, ::send(peerB, "x", 1, 0));
    PMS_MSG_HEADER header{};
    char data[16];
    // Received directly, since nextMessage() reads only the fixture's node.
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_receive(second, &header, data, BOUND_MS));
    EXPECT_EQ(SYSSOCKET_MSG_DATA_WAITING, header.msgType);
    EXPECT_TRUE(quiet()) << "the idle socket is not reported";
    EXPECT_EQ(0, SYSSOCKET_Abort(&a));
    // Succeeds although peerB is still open and the byte it sent was never read.
    EXPECT_EQ(0, SYSSOCKET_CloseWaitForAck(&b, 1));
    EXPECT_EQ(nullptr, b);
    ::close(peerA);
    ::close(peerB);
    // The fixture knows only its own node, so this one is released here, after the socket that
    // reports to it is closed.
    SYSMSG_disconnect(second);
}

} // namespace
