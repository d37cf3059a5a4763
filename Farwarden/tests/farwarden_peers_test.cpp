// The running tool against peers of another local user: idle peers that may not be served are
// refused, or cut off once the short authentication time is over, without delaying this user's
// calls; a file transfer's data port takes only the requester's connection; a file sent out is
// copied privately inside the data root; a server of another user on a port the tool connects
// out to is sent nothing. And against a sender of a task package that breaks off, or a tool
// killed while it receives: the earlier package stays.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "Farwarden/tests/FarwardenTool.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/FreePort.h"
#include "testing/support/KillOnChange.h"
#include "testing/support/LoopbackListener.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;
using namespace std::chrono_literals;

namespace {

using farwardentest::call;
using farwardentest::Clock;
using farwardentest::remainingMs;
using farwardentest::requestText;
using farwardentest::sendAll;
using farwardentest::Socket;

// Reads until the peer ends the connection (end of stream or reset) within the bound.
bool endedByPeer(int sock, Clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        pollfd pfd{sock, POLLIN, 0};
        if (::poll(&pfd, 1, remainingMs(deadline)) <= 0)
            return false;
        if (::recv(sock, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

// Waits up to bound for the socket bound to 127.0.0.1:port to be kept only in the kernel's
// time-wait form (FIN_WAIT2, no inode), which happens once its owner has closed it and the close
// was acknowledged.
bool inTimeWait(uint16_t port, std::chrono::milliseconds bound) {
    const std::string local = fmt::format("0100007F:{:04X}", port);
    const auto deadline = Clock::now() + bound;
    for (;;) {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, ours, theirs, state, queues, timer, retransmits, uid, timeouts, inode;
            if (fields >> slot >> ours >> theirs >> state >> queues >> timer >> retransmits >> uid >>
                    timeouts >> inode &&
                ours == local && state == "05" && inode == "0")
                return true;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms); // the state changes in the kernel: nothing to wait on
    }
}

std::string md5Of(const std::string& bytes) {
    unsigned char digest[16];
    OSIL::md5Digest(bytes.data(), bytes.size(), digest);
    return OSIL::md5Hex(digest);
}

// A one-byte signal from a forked peer that it is ready.
class ReadyPipe {
public:
    ReadyPipe() { EXPECT_EQ(::pipe2(m_fds, O_CLOEXEC), 0); }
    ~ReadyPipe() {
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    void signal() { EXPECT_EQ(::write(m_fds[1], "r", 1), 1); }
    bool wait(std::chrono::milliseconds bound) {
        pollfd pfd{m_fds[0], POLLIN, 0};
        char byte = 0;
        return ::poll(&pfd, 1, static_cast<int>(bound.count())) == 1 && ::read(m_fds[0], &byte, 1) == 1;
    }

private:
    int m_fds[2] = {-1, -1};
};

class FarwardenPeersTest : public ::testing::Test, protected farwardentest::ToolRun {};

// A server of another local user on a loopback port the test chose, there before the tool
// connects: it takes one connection, reads what comes on it until the tool ends it (or stays
// silent for a while) and reports how many bytes it received.
class OtherUsersServer {
public:
    explicit OtherUsersServer(uint16_t port) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_report = fds[0];
        m_process = testsupport::ChildProcess::fork([&] {
            ::close(fds[0]);
            if (!testsupport::becomeOtherUser())
                return 2;
            uint16_t bound = port;
            Socket listener(testsupport::listenOnLoopback(&bound));
            if (listener.fd < 0 || ::write(fds[1], "r", 1) != 1)
                return 3;
            pollfd pfd{listener.fd, POLLIN, 0};
            if (::poll(&pfd, 1, 20000) != 1)
                return 4;
            Socket connection(::accept(listener.fd, nullptr, nullptr));
            long received = 0;
            char buffer[4096];
            for (;;) {
                pfd = {connection.fd, POLLIN, 0};
                if (::poll(&pfd, 1, 3000) != 1)
                    break; // the tool waits for an answer that never comes
                const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                received += n;
            }
            return ::write(fds[1], &received, sizeof received) == sizeof received ? 0 : 5;
        });
        ::close(fds[1]);
    }
    ~OtherUsersServer() {
        if (m_report >= 0)
            ::close(m_report);
    }

    // Whether it listens, within the bound.
    bool ready(std::chrono::milliseconds bound) {
        pollfd pfd{m_report, POLLIN, 0};
        char byte = 0;
        return ::poll(&pfd, 1, static_cast<int>(bound.count())) == 1 && ::read(m_report, &byte, 1) == 1;
    }
    // The bytes it received, once it has ended within the bound; -1 when it did not.
    long received(std::chrono::milliseconds bound) {
        long count = -1;
        if (m_process.exitCode(bound) != 0 || ::read(m_report, &count, sizeof count) != sizeof count)
            return -1;
        return count;
    }

private:
    int m_report = -1;
    testsupport::ChildProcess m_process;
};

std::string refusalOfOtherUsersServer(uint16_t port) {
    return fmt::format("the server on 127.0.0.1 port {} belongs to uid {}", port,
                       testsupport::otherUserIds()->uid);
}

constexpr const char* VERSION_REQUEST = R"({"id":1,"method":"farwarden.getVersion","params":[]})";

// More idle peers than the service has connections; without the mend they held every one for the
// whole message window (60 s here) and the tool's own user waited behind them.
constexpr int IDLE_PEERS = 40;

struct IdlePeerCase {
    const char* name;
    std::vector<std::string> transportLines;
    const char* logLine; // what the tool says first about the idle peers
};

void PrintTo(const IdlePeerCase& c, std::ostream* os) {
    *os << c.name;
}

class FarwardenIdlePeersTest : public FarwardenPeersTest,
                               public ::testing::WithParamInterface<IdlePeerCase> {};

TEST_P(FarwardenIdlePeersTest, IdlePeersOfAnotherUserDoNotDelayThisUsersCalls) {
    if (auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    const IdlePeerCase& c = GetParam();
    startTool({"timeout = 60000", "authtimeout = 300"}, c.transportLines);
    const uint16_t port = m_port;
    ReadyPipe ready;
    // Each idle peer must be ended by the tool long before its 60 s message window is over.
    testsupport::ChildProcess peers = testsupport::ChildProcess::fork([&] {
        if (!testsupport::becomeOtherUser())
            return 2;
        std::vector<int> sockets;
        for (int i = 0; i < IDLE_PEERS; ++i) {
            sockets.push_back(testsupport::connectToLoopback(port));
            if (sockets.back() < 0)
                return 3;
        }
        ready.signal();
        const auto deadline = Clock::now() + 15s;
        for (int sock : sockets)
            if (!endedByPeer(sock, deadline))
                return 4;
        return 0;
    });
    ASSERT_TRUE(ready.wait(10s)) << "the idle peers connected";

    const int sock = connectTool();
    ASSERT_NE(sock, -1);
    if (!c.transportLines.empty()) {
        Json::Value granted = call(sock, R"({"id":0,"method":"authenticate","params":["s3cret"]})", 5s);
        ASSERT_EQ(granted["result"], true) << granted;
    }
    Json::Value reply = call(sock, VERSION_REQUEST, 5s);
    EXPECT_EQ(reply["result"], "1.1.20110725160124") << "this user's call is answered meanwhile: " << reply;
    EXPECT_EQ(peers.exitCode(20s), 0) << "every idle peer was ended by the tool";
    EXPECT_NE(m_tool.output().find(c.logLine), std::string::npos) << m_tool.output();
}

INSTANTIATE_TEST_SUITE_P(
    Farwarden, FarwardenIdlePeersTest,
    ::testing::Values(
        IdlePeerCase{
            "WithoutCredential", {}, "only this user's loopback peers are served without a credential"},
        IdlePeerCase{"WithCredential", {"credential = s3cret"}, "too many peers waiting for their secret"}),
    [](const ::testing::TestParamInfo<IdlePeerCase>& info) { return std::string(info.param.name); });

// A peer that sends little and closes before the tool accepts it leaves only a socket the kernel
// reports without an owner (uid 0): it must not pass for root.
TEST_F(FarwardenPeersTest, ARequestSentAndClosedBeforeItsAcceptIsNotTrusted) {
    if (auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    startTool({"timeout = 60000"}, {});
    // This user's idle connections fill every place, so that the tool accepts the other user's
    // only after that one has closed.
    std::vector<Socket> idle;
    for (int i = 0; i < 32; ++i) {
        idle.emplace_back(testsupport::connectToLoopback(m_port));
        ASSERT_EQ(call(idle.back().fd, VERSION_REQUEST, 10s)["result"], "1.1.20110725160124")
            << "accepted and kept: " << m_tool.output();
    }
    const uint16_t port = m_port;
    const uint16_t peerPort = testsupport::freeLoopbackPort();
    const std::string marker = m_dir / "ran";
    testsupport::ChildProcess peer = testsupport::ChildProcess::fork([&] {
        if (!testsupport::becomeOtherUser())
            return 2;
        Socket sock(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(peerPort);
        if (::bind(sock.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return 3;
        address.sin_port = htons(port);
        const std::string request = R"({"id":1,"method":"runLua","params":["io.open(')" + marker +
                                    R"(', 'w'):close() return true"]})";
        if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            !sendAll(sock.fd, request))
            return 4;
        return 0;
    });
    ASSERT_EQ(peer.exitCode(10s), 0) << "sent and closed";
    ASSERT_TRUE(inTimeWait(peerPort, 10s)) << "the closed socket is kept only in its time-wait form";
    idle.clear();
    EXPECT_TRUE(m_tool.waitForOutput("only this user's loopback peers are served without a credential", 10s))
        << m_tool.output();
    Json::Value reply = call(connectTool(), VERSION_REQUEST, 5s);
    EXPECT_EQ(reply["result"], "1.1.20110725160124") << reply;
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the other user's request ran";
}

// Who connects first to a data port: another user, who stays or sends a little and closes at
// once (refused whether the tool still sees its user or no longer does); the requester then sends
// and stays, or closes at once too.
struct DataRaceCase {
    size_t intruderBytes;
    bool intruderCloses;
    size_t uploadBytes;
    bool uploadCloses;
};

TEST_F(FarwardenPeersTest, TheDataPortTakesOnlyTheRequestersConnection) {
    if (auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    startTool({}, {});
    const int sock = connectTool();
    ASSERT_NE(sock, -1);
    const auto ids = testsupport::otherUserIds();
    const DataRaceCase cases[] = {{100000, false, 100000, false}, {100, true, 10000, true}};
    int id = 0;
    for (const DataRaceCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "intruder " << c.intruderBytes << " bytes" << (c.intruderCloses ? ", closing" : "")
                     << "; upload " << c.uploadBytes << (c.uploadCloses ? ", closing" : ""));
        const std::string data(c.uploadBytes, static_cast<char>('a' + id));
        Json::Value reply =
            call(sock,
                 R"({"id":)" + std::to_string(++id) +
                     R"(,"method":"fts.requestIncomingFileTransfer","params":["incoming.bin",)" +
                     std::to_string(data.size()) + "]}",
                 10s);
        ASSERT_TRUE(reply["result"].isUInt()) << reply;
        const auto dataPort = static_cast<uint16_t>(reply["result"].asUInt());

        ReadyPipe ready;
        testsupport::ChildProcess intruder = testsupport::ChildProcess::fork([&] {
            if (!testsupport::becomeOtherUser())
                return 2;
            Socket data(testsupport::connectToLoopback(dataPort));
            if (data.fd < 0)
                return 3;
            sendAll(data.fd, std::string(c.intruderBytes, 'X'));
            if (c.intruderCloses) {
                ::close(std::exchange(data.fd, -1));
                ready.signal();
                return 0;
            }
            ready.signal();
            return endedByPeer(data.fd, Clock::now() + 10s) ? 0 : 4;
        });
        ASSERT_TRUE(ready.wait(10s)) << "the other user connected and sent first";

        Socket upload(testsupport::connectToLoopback(dataPort));
        ASSERT_NE(upload.fd, -1) << "the data port still waits for the requester";
        ASSERT_TRUE(sendAll(upload.fd, data));
        if (c.uploadCloses)
            ::close(std::exchange(upload.fd, -1));
        else
            ::shutdown(upload.fd, SHUT_WR);
        reply = call(sock,
                     R"({"id":)" + std::to_string(++id) +
                         R"(,"method":"fts.confirmIncomingFileTransfer","params":[")" + md5Of(data) + "\"]}",
                     10s);
        EXPECT_TRUE(reply["error"].isNull()) << reply << m_tool.output();
        EXPECT_TRUE(testsupport::readFile(m_home + "/incoming.bin") == data);
        EXPECT_EQ(intruder.exitCode(20s), 0) << "the other user's connection was ended";
    }
    EXPECT_NE(m_tool.output().find("refused a data connection from 127.0.0.1 (uid " +
                                   std::to_string(ids->uid) + ")"),
              std::string::npos)
        << m_tool.output();
}

// The phone-home report goes to a port of this machine by default: a server of another user there
// is sent nothing and the tool says whose it is; this user's server on the port, there by the next
// attempt, gets the report.
TEST_F(FarwardenPeersTest, PhoneHomeReportsOnlyToAServerOfThisUser) {
    if (auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    uint16_t port = testsupport::freeLoopbackPort();
    // The port comes from the registry the host's configuration writes.
    startTool({}, {});
    Json::Value code(Json::arrayValue);
    code.append(fmt::format(
        R"(return win32.regWriteString('Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_TMGR', 'TonewrightPort', '{}'))",
        port));
    const Json::Value written = call(connectTool(), requestText("runLua", code), 10s);
    ASSERT_TRUE(written["error"].isNull()) << written;
    ASSERT_EQ(stopTool(), 0);

    OtherUsersServer squatter(port);
    ASSERT_TRUE(squatter.ready(10s));
    m_moreConfig = {"service.home.type = PhoneHomeSvc"};
    startTool({}, {});
    EXPECT_EQ(squatter.received(20s), 0) << "the other user's server was sent the report";
    const std::string refusal = refusalOfOtherUsersServer(port);
    ASSERT_TRUE(m_tool.waitForOutput(refusal, 10s)) << m_tool.output();
    const std::string output = m_tool.output();
    const size_t lineStart = output.rfind('\n', output.find(refusal)) + 1;
    EXPECT_EQ(output.compare(lineStart, 6, "ERROR "), 0) << output.substr(lineStart, 200);

    const int listener = testsupport::listenOnLoopback(&port);
    ASSERT_NE(listener, -1);
    m_sockets.emplace_back(listener);
    pollfd pfd{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 15000), 1) << "the next attempt came";
    Socket report(::accept(listener, nullptr, nullptr));
    std::string line;
    char buffer[1024];
    for (ssize_t n; (n = ::recv(report.fd, buffer, sizeof buffer, 0)) > 0;)
        line.append(buffer, static_cast<size_t>(n));
    EXPECT_NE(line.find("INFO  FWPhoneHomeSvc - Address: "), std::string::npos) << line;
    EXPECT_TRUE(line.size() > 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) << line;
}

// Links the tool makes to a port of this machine on a request: a server of another user there is
// sent nothing, and the refusal names it.
struct OutgoingLinkCase {
    const char* name;
    // The requests that make the tool connect (to PORT, or to the remote-control port, which is
    // set to it) and report how it went.
    std::vector<std::string> requests;
};

void PrintTo(const OutgoingLinkCase& c, std::ostream* os) {
    *os << c.name;
}

class FarwardenOutgoingLinkTest : public FarwardenPeersTest,
                                  public ::testing::WithParamInterface<OutgoingLinkCase> {};

TEST_P(FarwardenOutgoingLinkTest, AServerOfAnotherUserIsSentNothing) {
    if (auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    const OutgoingLinkCase& c = GetParam();
    const uint16_t port = testsupport::freeLoopbackPort();
    OtherUsersServer squatter(port);
    ASSERT_TRUE(squatter.ready(10s));
    // The terminal's remote-control port.
    m_moreEnvironment = {"BRONTHEIM_REMOTE_PORT=" + std::to_string(port)};
    startTool({}, {});
    testsupport::writeFile(m_home + "/Log/fw.log", "a line of the log\n");
    const int sock = connectTool();
    std::string answers;
    for (std::string request : c.requests) {
        if (const size_t at = request.find("PORT"); at != std::string::npos)
            request.replace(at, 4, std::to_string(port));
        answers += call(sock, request, 10s).toStyledString();
    }
    EXPECT_EQ(squatter.received(20s), 0) << "the other user's server was sent something: " << answers;
    EXPECT_NE((answers + m_tool.output()).find(refusalOfOtherUsersServer(port)), std::string::npos)
        << answers << m_tool.output();
}

INSTANTIATE_TEST_SUITE_P(
    Farwarden, FarwardenOutgoingLinkTest,
    ::testing::Values(
        OutgoingLinkCase{
            "RemoteControl",
            {R"({"id":1,"method":"voiceclient.sendRemoteControlCommand","params":["x","ab","xyz"]})"}},
        OutgoingLinkCase{
            "LogFileData",
            {R"({"id":1,"method":"voiceclient.getLogFileData","params":["fw.log","127.0.0.1",PORT]})",
             R"({"id":2,"method":"voiceclient.confirmLogFileData","params":["00"]})"}},
        OutgoingLinkCase{
            "InvokeJsonRpc",
            {R"({"id":1,"method":"voiceclient.invokeJsonRpc","params":["127.0.0.1",PORT,"{\"id\":1}"]})"}}),
    [](const ::testing::TestParamInfo<OutgoingLinkCase>& info) { return std::string(info.param.name); });

TEST_F(FarwardenPeersTest, AFileSentOutIsCopiedPrivatelyInsideTheDataRoot) {
    startTool({}, {});
    const int sock = connectTool();
    ASSERT_NE(sock, -1);
    // Larger than what the socket buffers take, so that the sender still holds its copy while
    // the receiver has read only the first bytes.
    std::string log(16 * 1024 * 1024, '\0');
    for (size_t i = 0; i < log.size(); ++i)
        log[i] = static_cast<char>('a' + i * 7 % 26);
    testsupport::writeFile(m_home + "/Log/big.log", log);
    uint16_t port = 0;
    const int listener = testsupport::listenOnLoopback(&port);
    ASSERT_NE(listener, -1);
    m_sockets.emplace_back(listener);
    const int small = 4096;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    Json::Value reply =
        call(sock,
             R"({"id":1,"method":"voiceclient.getLogFileData","params":["big.log","127.0.0.1",)" +
                 std::to_string(port) + "]}",
             10s);
    ASSERT_TRUE(reply["error"].isNull()) << reply;
    pollfd pfd{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 10000), 1);
    Socket received(::accept(listener, nullptr, nullptr));
    ASSERT_NE(received.fd, -1);
    std::string got(1, '\0');
    pfd = {received.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 10000), 1);
    ASSERT_EQ(::recv(received.fd, got.data(), 1, 0), 1) << "the copy is made before the first byte goes";

    EXPECT_FALSE(std::filesystem::exists(m_work + "/fw_file_for_tx.temp")) << "nothing in the working folder";
    int privateCopies = 0;
    const std::string fds = "/proc/" + std::to_string(m_tool.pid()) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        struct stat info {};
        if (unreadable || target.rfind(m_home + "/", 0) != 0 || ::stat(entry.path().c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(log.size()))
            continue;
        ++privateCopies;
        EXPECT_NE(target.find(" (deleted)"), std::string::npos) << target << " has no name";
        EXPECT_EQ(info.st_mode & 07777, 0600u) << target;
    }
    EXPECT_EQ(privateCopies, 1) << "the copy the sender reads from lies in the data root";

    char buffer[65536];
    for (ssize_t n; (n = ::recv(received.fd, buffer, sizeof buffer, 0)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(got.size(), log.size());
    EXPECT_TRUE(got == log);
    reply = call(
        sock, R"({"id":2,"method":"voiceclient.confirmLogFileData","params":[")" + md5Of(log) + "\"]}", 10s);
    EXPECT_TRUE(reply["error"].isNull()) << reply;
}

// A task package uploaded over an earlier one takes its place only with the right digest; a
// wrong one, a sender that breaks off or the tool killed at a random byte keep the earlier
// package, what a broken-off transfer received stays as "<name>.part", and the management
// service's file form (bvmgmt) lists the package alone.
TEST_F(FarwardenPeersTest, AnUploadedTaskReplacesTheEarlierOneOnlyWhenWholeAndConfirmed) {
    enum class End { SenderCut, WrongDigest, ToolKilled, Confirmed };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {{"sender cut off", End::SenderCut},
                          {"wrong digest", End::WrongDigest},
                          {"tool killed", End::ToolKilled},
                          {"confirmed", End::Confirmed}};
    const std::string earlier = testsupport::randomBytes(20000, 5);
    const std::string package = testsupport::randomBytes(300000, 6);
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string mgmt = m_home + "/Common/MgmtFiles";
    const std::string target = mgmt + "/task/pick.vad";
    const std::string part = target + ".part";
    int id = 0;
    startTool({}, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!m_tool.running())
            startTool({}, {});
        testsupport::writeFile(target, earlier);
        const int sock = connectTool();
        Json::Value params(Json::arrayValue);
        params.append("pick.vad");
        params.append(static_cast<Json::UInt>(package.size()));
        Json::Value reply = call(sock, requestText("voiceclient.uploadTask", params, ++id), 10s);
        ASSERT_TRUE(reply["result"].isUInt()) << reply;
        const bool broken = c.end == End::SenderCut || c.end == End::ToolKilled;
        const size_t sent =
            broken ? std::uniform_int_distribution<size_t>(1, package.size() - 1)(random) : package.size();
        testsupport::ChangeWatch watch({{part, false}});
        Socket data(testsupport::connectToLoopback(static_cast<uint16_t>(reply["result"].asUInt())));
        ASSERT_NE(data.fd, -1);
        ASSERT_TRUE(sendAll(data.fd, package.substr(0, sent)));
        if (c.end == End::ToolKilled) {
            // Killed once the tool has written all that was sent, the sender still connected.
            EXPECT_TRUE(watch.await(
                [&] { return std::filesystem::exists(part) && std::filesystem::file_size(part) == sent; },
                Clock::now() + 10s))
                << "sent " << sent;
            m_tool.kill();
        } else {
            if (c.end == End::SenderCut)
                ::close(std::exchange(data.fd, -1));
            else
                ::shutdown(data.fd, SHUT_WR);
            Json::Value digest(Json::arrayValue);
            digest.append(md5Of(c.end == End::WrongDigest ? earlier : package));
            reply = call(sock, requestText("voiceclient.confirmUploadedTask", digest, ++id), 10s);
            const char* expectedError =
                c.end == End::SenderCut     ? "File Transfer Service: File transfer cancelled"
                : c.end == End::WrongDigest ? "File Transfer Service: received data failed validation"
                                            : nullptr;
            if (expectedError != nullptr)
                EXPECT_EQ(reply["error"], expectedError) << reply;
            else
                EXPECT_TRUE(reply["error"].isNull()) << reply << m_tool.output();
        }
        const std::string stored = testsupport::readFile(target);
        EXPECT_TRUE(stored == (c.end == End::Confirmed ? package : earlier))
            << stored.size() << " bytes stored";
        EXPECT_EQ(testsupport::fileExists(part), broken);
        if (broken)
            EXPECT_TRUE(testsupport::readFile(part) == package.substr(0, sent))
                << "of " << sent << " bytes sent, " << testsupport::readFile(part).size() << " kept";
        const testsupport::RunResult listing = testsupport::run({BVMGMT_PROGRAM, "--root", mgmt, "tasks"});
        EXPECT_EQ(listing.exitCode, 0) << listing.output;
        EXPECT_NE(listing.output.find("pick.vad\tpick\t"), std::string::npos) << listing.output;
        EXPECT_EQ(listing.output.find(".part"), std::string::npos) << listing.output;
    }
}

} // namespace
