// The FTP client against a loopback FTP server (pyftpdlib): every operation through the request
// senders, each result checked with curl; one login kept and changed with the credentials; names
// that could carry a second command or leave the RAM folder refused; a second request refused while
// one runs; a download that stalls ends within its budget; a failed download (an empty remote file,
// a sender that breaks off, a full disk) and one killed midway leave the earlier file whole; the
// idle logout.
#include "LoadableModules/VextrelIPM/tests/library/COMMworkers/CommWorkersTestSupport.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "testing/support/ListeningPeer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixture for one FTP client thread and one server process. A test calls start(), hands requests
// to run(), then looks at three places: the remote folder on disk or through curl, the RAM folder,
// and the logs. The client thread is started on demand and outlives a server change, so a test can
// put another server under a running client.
class FtpClientTest : public commworkerstest::CommWorkersTest {
protected:
    void SetUp() override {
        CommWorkersTest::SetUp();
        serverHome = root.folder() + "server/";
        fs::create_directories(serverHome);
    }
    void TearDown() override {
        // The client is stopped while its server still runs. This also has to succeed with no
        // thread running, because a skipped test never starts one and the idle time-out test has
        // already stopped its own.
        EXPECT_TRUE(FTPC_stopThread(10000));
        server.kill();
        CommWorkersTest::TearDown();
    }
    // Starts the server (mode "", "stall" or "shorten") on a fresh loopback port and, unless it
    // runs, the client thread.
    void start(const std::string& mode = "") {
        std::vector<std::string> arguments{serverHome};
        if (!mode.empty())
            arguments.push_back(mode);
        auto peer =
            testsupport::startListeningPeer(FTP_SERVER_SCRIPT, arguments, root.folder() + "ftp_server.log");
        // An ASSERT in a helper returns from that helper alone; the test body goes on after it.
        ASSERT_NE(peer.port, 0);
        // The member keeps the process alive after start() returns. Tests that start a second
        // server kill the first one themselves before that.
        server = std::move(peer.process);
        startClient(peer.port);
    }
    // Points the client at the server on that port and, unless it runs, starts the client thread.
    void startClient(uint16_t serverPort) {
        port = serverPort;
        auto& knobs = Vextrel::CommWorkers::tuning();
        // The port is set on every call, also when the client thread already runs, so that its
        // next login goes to the new server. One second of time-out and no pause between tries
        // keep the four tries of a failing transfer to a few seconds.
        knobs.ftpPort = port;
        knobs.ftpTimeoutSeconds = 1;
        knobs.ftpRetryPauseMs = 0;
        // A valid clientId stands for a running thread. A test that stops the thread itself must
        // set it back to PMS_INVALID_ID_NUM, or the next start() would leave the client without a
        // thread.
        if (clientId != PMS_INVALID_ID_NUM)
            return;
        // The return value 1 says only that the start was accepted. The reply that follows carries
        // the thread's own status and the id to which later requests are addressed.
        ASSERT_EQ(1, FTPC_startThread());
        const auto started = awaitReply(PMS_MSG_FTP_START_REPLY);
        ASSERT_TRUE(started.has_value());
        ASSERT_EQ(1, started->status);
        clientId = started->workerId;
    }
    // The status of the FTP reply to the request the sender makes.
    int32_t run(const std::function<int32_t(uint16_t)>& send) {
        // A request that was not accepted and a reply that did not come both give 0. The tests
        // expect 1 or a negative status, so 0 cannot pass for a result.
        if (send(clientId) != 1)
            return 0;
        const auto reply = awaitReply(PMS_MSG_FTP_REPLY, 300);
        return reply ? reply->status : 0;
    }
    std::string url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(port) + "/" + path;
    }
    // curl's view of a remote file or folder listing (an independent client).
    testsupport::RunResult curl(const std::vector<std::string>& extra) const {
        // curl logs in as reader, not as writer, so these checks do not add to the writer logins
        // that tests count. With -s the progress meter is gone, and -S still prints errors. The
        // limit of 10 seconds ends curl before the 20 seconds given to its process run out.
        std::vector<std::string> argv{"curl", "-s", "-S", "--max-time", "10", "-u", "reader:pw"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        testsupport::ChildOptions options;
        options.program = "/usr/bin/curl";
        return testsupport::run(argv, options, 20s);
    }
    std::string curlList(const std::string& folder) const {
        auto names = curl({"--list-only", url(folder)}).output;
        // The listing's lines end in CR LF; without the CR a test can compare with plain text such
        // as "b.bin\n".
        names.erase(std::remove(names.begin(), names.end(), '\r'), names.end());
        return names;
    }
    std::string serverLog() const { return read(root.folder() + "ftp_server.log"); }
    size_t logins(const std::string& user) const {
        const std::string log = serverLog(), mark = "USER '" + user + "' logged in";
        size_t count = 0;
        // The search goes on one character after the last hit, so each log line counts once and
        // the loop ends at npos. Callers kill the server first, so the log no longer grows while
        // it is counted.
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
            ++count;
        return count;
    }

    std::string serverHome;
    uint16_t port = 0;
    uint16_t clientId = PMS_INVALID_ID_NUM;
    testsupport::ChildProcess server;
};

const wchar_t* const HOST = L"127.0.0.1";
const wchar_t* const USER = L"writer";
const wchar_t* const PASSWORD = L"pw";

TEST_F(FtpClientTest, EveryOperationReachesTheServerOverOneLogin) {
    start();
    std::string content;
    // 7 and 256 share no factor, so the bytes run through all 256 values before they repeat, NUL,
    // CR and LF among them. A transfer that changed line ends or stopped at a NUL would show.
    for (int i = 0; i < 10000; ++i)
        content += static_cast<char>(i * 7);
    write(ram() + "a.bin", content);
    write(ram() + "tail.bin", "appended");
    fs::create_directories(ram() + "inbox");
    // The download will have 10000 + 8 = 10008 bytes, so writing over these 30000 without
    // replacing the file would leave a tail of 'o'.
    write(ram() + "inbox/copy.bin", std::string(30000, 'o')); // older and longer
    wchar_t remoteA[] = L"a.bin";
    wchar_t localCopy[] = L"copy.bin";
    wchar_t newName[] = L"b.bin";
    wchar_t listing[] = L"listing.txt";

    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_mkdir(id, HOST, USER, PASSWORD, L"up"); }));
    EXPECT_TRUE(fs::is_directory(serverHome + "up"));
    // The folder stays in force for the requests after it: a.bin is now up/a.bin on the server,
    // which is where curl looks for it.
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_cd(id, HOST, USER, PASSWORD, L"up"); }));
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_put(id, HOST, USER, PASSWORD, L"a.bin", remoteA, 1); }));
    EXPECT_TRUE(content == curl({url("up/a.bin")}).output) << "curl sees another file";
    wchar_t remoteAppend[] = L"a.bin";
    EXPECT_EQ(1, run([&](uint16_t id) {
                  return FTPC_append(id, HOST, USER, PASSWORD, L"tail.bin", remoteAppend, 1);
              }));
    EXPECT_TRUE(content + "appended" == curl({url("up/a.bin")}).output) << "the append did not add the bytes";
    // From here local names lie in inbox, so the copy and the listing are both looked for there.
    // The two uploads come before this because their files are in the RAM folder itself.
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_lcd(id, HOST, USER, PASSWORD, L"inbox"); }));
    EXPECT_EQ(1,
              run([&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, L"a.bin", localCopy, 1); }));
    EXPECT_TRUE(content + "appended" == read(ram() + "inbox/copy.bin")) << "the download differs";
    // The exact list shows that the download left no working file beside its target.
    EXPECT_EQ(std::vector<std::string>{"copy.bin"}, ramNames("inbox"));
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_rename(id, HOST, USER, PASSWORD, L"a.bin", newName); }));
    EXPECT_EQ("b.bin\n", curlList("up/"));
    // The pattern is in capitals and the file is not: matching ignores case. The listing written
    // locally ends its lines in CR LF.
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_list(id, HOST, USER, PASSWORD, L"*.BIN", listing); }));
    EXPECT_EQ("b.bin\r\n", read(ram() + "inbox/listing.txt"));
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_delete(id, HOST, USER, PASSWORD, L"b.bin"); }));
    EXPECT_EQ("", curlList("up/"));
    // "up" is a relative name, so the session has to leave that folder before it can remove it.
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_cd(id, HOST, USER, PASSWORD, L"/"); }));
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_rmdir(id, HOST, USER, PASSWORD, L"up"); }));
    EXPECT_EQ("", curlList(""));

    server.kill();
    // Eleven requests with the same host, user and password share one login.
    EXPECT_EQ(1u, logins("writer")) << serverLog();
}

TEST_F(FtpClientTest, FailuresGiveTheirStatus) {
    start();
    write(serverHome + "empty.txt", "");
    write(serverHome + "file.txt", "data");
    write(ram() + "local.txt", "text");
    // A folder with a file in it cannot be replaced by a plain rename, so the get fails at its
    // last step, after the data has arrived.
    fs::create_directories(ram() + "taken");
    write(ram() + "taken/inside.txt", "kept");
    write(ram() + "listing.txt", "an earlier listing");
    wchar_t none[] = L"";
    wchar_t remote[] = L"stored.txt";
    wchar_t folder[] = L"taken";
    wchar_t listing[] = L"listing.txt";
    struct Case {
        const char* what;
        std::function<int32_t(uint16_t)> send;
        int32_t status;
    };
    // The cases run in order through one client thread. The empty local name makes a get use the
    // remote one, which is why empty.txt and nope.txt are looked for in the RAM folder afterwards.
    // The cases with another user or password change the credentials, so the case after them needs
    // a new login.
    const std::vector<Case> cases = {
        {"missing remote file",
         [&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, L"nope.txt", none, 1); }, -103},
        {"empty remote file",
         [&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, L"empty.txt", none, 1); }, -118},
        {"bad mode", [&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, L"file.txt", none, 2); },
         -101},
        {"local name taken by a folder",
         [&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, L"file.txt", folder, 1); }, -101},
        {"missing local file",
         [&](uint16_t id) { return FTPC_put(id, HOST, USER, PASSWORD, L"gone.txt", remote, 1); }, -103},
        {"store refused",
         [&](uint16_t id) { return FTPC_put(id, HOST, L"reader", PASSWORD, L"local.txt", remote, 1); }, -120},
        {"wrong password", [&](uint16_t id) { return FTPC_mkdir(id, HOST, USER, L"wrong", L"x"); }, -102},
        {"no host", [&](uint16_t id) { return FTPC_mkdir(id, L"", USER, PASSWORD, L"x"); }, -102},
        {"remote folder missing", [&](uint16_t id) { return FTPC_cd(id, HOST, USER, PASSWORD, L"nowhere"); },
         -103},
        {"rename without new name",
         [&](uint16_t id) { return FTPC_rename(id, HOST, USER, PASSWORD, L"file.txt", none); }, -101},
        {"delete of a missing file",
         [&](uint16_t id) { return FTPC_delete(id, HOST, USER, PASSWORD, L"zz"); }, -103},
        {"listing that matches nothing",
         [&](uint16_t id) { return FTPC_list(id, HOST, USER, PASSWORD, L"zz*", listing); }, -101},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, run(c.send)) << c.what;
    // While this flag is off the request ends with -115, a status of its own beside the -102 of a
    // refused login. It is set back before the remaining checks.
    reachable = false;
    EXPECT_EQ(-115, run([&](uint16_t id) { return FTPC_mkdir(id, HOST, L"other", L"s3cret-Word", L"x"); }));
    reachable = true;
    EXPECT_FALSE(fs::exists(ram() + "empty.txt")) << "an empty download leaves no local file";
    EXPECT_FALSE(fs::exists(ram() + "nope.txt"));
    EXPECT_FALSE(fs::exists(serverHome + "stored.txt"));
    // The fragment ends at the opening bracket, so the test asks for a reason after it without
    // fixing the system's wording.
    EXPECT_TRUE(loggedContaining(L"FTP: Failure putting local file taken in place (")) << "no OS reason";
    EXPECT_EQ("kept", read(ram() + "taken/inside.txt"));
    // A listing differs from a get here: the request fails with -101, yet the earlier listing is
    // replaced by an empty file.
    EXPECT_EQ("", read(ram() + "listing.txt")) << "an empty listing says that nothing matched";
    EXPECT_EQ((std::vector<std::string>{"listing.txt", "local.txt", "taken"}), ramNames())
        << "a failed get left a file";
}

// A get that fails after its local file was opened leaves the file that was there, whole, and
// nothing beside it.
TEST_F(FtpClientTest, AFailedGetLeavesTheEarlierFile) {
    write(serverHome + "empty.bin", "");
    write(serverHome + "big.bin", std::string(1 << 20, 'n'));
    const struct {
        const char* mode;
        const wchar_t* remote;
        std::vector<int32_t> statuses;
    } cases[] = {
        {"", L"empty.bin", {COMM_STATUS_ZERO_SIZE}},
        // The sender breaks the data connection off after its first block ("426"), four times:
        // the client sees the reply, or the connection's end first.
        {"cut", L"big.bin", {COMM_STATUS_FAILURE, COMM_STATUS_DATA_CONNECTION}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        write(ram() + "earlier.bin", "earlier");
        // The client thread started in the first round stays; the second call only gives it the
        // port of the new server.
        start(c.mode);
        wchar_t local[] = L"earlier.bin";
        const int32_t status =
            run([&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, c.remote, local, 1); });
        // The end of a broken connection and the server's reply can arrive in either order, so
        // either status passes.
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end()) << status;
        EXPECT_EQ("earlier", read(ram() + "earlier.bin"));
        EXPECT_EQ(std::vector<std::string>{"earlier.bin"}, ramNames());
        // The login is given up while its server still runs, so the next round does not begin with
        // a session whose server is gone.
        ASSERT_EQ(1, FTPC_logout(clientId));
        server.kill();
    }
}

TEST_F(FtpClientTest, HostileNamesAreRefusedOrReducedToBaseNames) {
    start();
    write(serverHome + "victim.txt", "keep");
    write(serverHome + "file.txt", "data");
    wchar_t escape[] = L"../../outside.txt";
    wchar_t mixed[] = L"..\\..\\mixed.txt";
    wchar_t dots[] = L"..";
    // Nothing is left after the last separator, so there is no file name to reduce this to and the
    // get is refused. The name ".." is refused too, although it is its own last component.
    wchar_t folderOnly[] = L"dir/";
    // Sent as it is, the CR LF would end the rename command and the server would read the rest as
    // a DELE command.
    wchar_t injected[] = L"x.txt\r\nDELE victim.txt";
    wchar_t none[] = L"";
    EXPECT_EQ(-101, run([&](uint16_t id) {
        return FTPC_get(id, HOST, USER, PASSWORD, L"file.txt\r\nDELE victim.txt", none, 1);
    }));
    EXPECT_EQ(-101,
              run([&](uint16_t id) { return FTPC_delete(id, HOST, USER, PASSWORD, L"a\nDELE victim.txt"); }));
    EXPECT_EQ(-101,
              run([&](uint16_t id) { return FTPC_rename(id, HOST, USER, PASSWORD, L"file.txt", injected); }));
    // victim.txt shows that no injected delete ran, and file.txt that the refused rename did not
    // take place in part either.
    EXPECT_TRUE(fs::exists(serverHome + "victim.txt")) << "a second command reached the server";
    EXPECT_TRUE(fs::exists(serverHome + "file.txt"));
    // Local names keep only their last component, either separator.
    EXPECT_EQ(1,
              run([&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, L"file.txt", escape, 1); }));
    EXPECT_EQ("data", read(ram() + "outside.txt"));
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, L"file.txt", mixed, 1); }));
    EXPECT_EQ("data", read(ram() + "mixed.txt"));
    EXPECT_FALSE(fs::exists(root.folder() + "outside.txt"));
    EXPECT_FALSE(fs::exists(root.folder() + "mixed.txt"));
    EXPECT_EQ(-101,
              run([&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, L"file.txt", dots, 1); }));
    EXPECT_EQ(-101, run([&](uint16_t id) {
        return FTPC_get(id, HOST, USER, PASSWORD, L"file.txt", folderOnly, 1);
    }));
    EXPECT_EQ(-101, run([&](uint16_t id) { return FTPC_lcd(id, HOST, USER, PASSWORD, L"../.."); }));
    // A remote name with folders and no local name is stored by its last component.
    fs::create_directories(serverHome + "dir/sub");
    write(serverHome + "dir/sub/nested.txt", "deep");
    EXPECT_EQ(1, run([&](uint16_t id) {
                  return FTPC_get(id, HOST, USER, PASSWORD, L"dir/sub/nested.txt", none, 0);
              }));
    // The file lies directly in the RAM folder, which also shows that the refused change to
    // "../.." did not move the local folder.
    EXPECT_EQ("deep", read(ram() + "nested.txt"));
}

// Names a task chose reach the log escaped: no control byte (line breaks are refused before).
TEST_F(FtpClientTest, NamesAreLoggedEscaped) {
    start();
    // The hex escape ends at '[', which is no hex digit, so the name holds the single byte 0x1B
    // followed by "[2J". In the log that byte must appear as the four characters \x1B.
    wchar_t remote[] = L"r\x1b[2J.txt";
    wchar_t none[] = L"";
    // Where an expected line stops at "Error = ", the number after it is left open; where a number
    // is given, it is part of the check.
    const struct {
        std::function<int32_t(uint16_t)> send;
        std::wstring line;
    } cases[] = {
        // curl refuses a name with a control character in its address.
        {[&](uint16_t id) { return FTPC_mkdir(id, HOST, USER, PASSWORD, L"d\x1b[2J"); },
         L"FTP: Unable to FTP Make Directory d\\x1B[2J, Error = 3"},
        {[&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, L"m\x1b[2J.txt", none, 1); },
         L"FTP: Unable to FTP Get File m\\x1B[2J.txt, Error = "},
        {[&](uint16_t id) { return FTPC_put(id, HOST, USER, PASSWORD, L"l\x1b[2J/", remote, 1); },
         L"FTP: Unable to open FTP Put File l\\x1B[2J/, Error = 2"},
        {[&](uint16_t id) { return FTPC_lcd(id, HOST, USER, PASSWORD, L"f\x1b[2J"); },
         L"FTP: Unable to LCD Directory f\\x1B[2J, Error = 3"},
        {[&](uint16_t id) { return FTPC_list(id, HOST, USER, PASSWORD, L"*\x1b[2J", remote); },
         L"FTP: LISTING *\\x1B[2J, Find File Failed Error = "},
        {[&](uint16_t id) { return FTPC_mkdir(id, HOST, L"u\x1b[2J", PASSWORD, L"x"); }, L"User = u\\x1B[2J"},
    };
    for (const auto& c : cases) {
        // Any status will do, since this test is about the log, but a reply must have come, so
        // that the line has had its chance to be written.
        EXPECT_NE(0, run(c.send));
        EXPECT_TRUE(loggedContaining(c.line))
            << DidaruzuDovodoro::OSIL::narrow(c.line) << "\n"
            << [&] {
                   std::string all;
                   // The lines are escaped here as well, so a failing test does not print the raw
                   // control byte that it is looking for.
                   for (const std::wstring& line : debugLines())
                       all += DidaruzuDovodoro::loggablePeerTextUtf8(line) + "\n";
                   return all;
               }();
    }
    // This pass covers every line logged during the test, not just those that a case expects.
    for (const std::wstring& line : debugLines())
        EXPECT_EQ(line.find(L'\x1b'), std::wstring::npos) << DidaruzuDovodoro::loggablePeerTextUtf8(line);
}

TEST_F(FtpClientTest, CredentialsDecideWhetherTheLoginIsKept) {
    start();
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_mkdir(id, HOST, USER, PASSWORD, L"one"); }));
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_mkdir(id, HOST, USER, PASSWORD, L"two"); }));
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_mkdir(id, HOST, L"other", L"s3cret-Word", L"three"); }));
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_rmdir(id, HOST, USER, PASSWORD, L"three"); }));
    ASSERT_EQ(1, FTPC_logout(clientId));
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_rmdir(id, HOST, USER, PASSWORD, L"two"); }));
    server.kill();
    // writer logs in for "one" and keeps the login for "two"; the request of other ends it, so
    // removing "three" is the second login, and the logout makes removing "two" the third.
    EXPECT_EQ(3u, logins("writer")) << serverLog();
    EXPECT_EQ(1u, logins("other")) << serverLog();
    EXPECT_FALSE(loggedContaining(L"s3cret-Word")) << "the password reached the log";
    // The login line names the host and the user, and nothing of the password.
    EXPECT_TRUE(logged(L"File Logging in to FTP\r\n\t\t\tHost = 127.0.0.1\r\n\t\t\tUser = other"));
}

TEST_F(FtpClientTest, ARequestWhileOneRunsIsRefusedAndAStalledDownloadEndsWithinItsBudget) {
    start("stall");
    std::string content(2000000, 'x');
    write(serverHome + "big.bin", content);
    write(ram() + "big.bin", "earlier");
    wchar_t none[] = L"";
    const auto began = std::chrono::steady_clock::now();
    // The sender is called directly, because run() would wait for the reply and the second request
    // has to arrive while this one is still at work.
    ASSERT_EQ(1, FTPC_get(clientId, HOST, USER, PASSWORD, L"big.bin", none, 1));
    // The second request is answered at once, from the client thread (the first one's worker
    // is started before the client takes its next message).
    ASSERT_EQ(1, FTPC_mkdir(clientId, HOST, USER, PASSWORD, L"later"));
    // The refusal comes first although its request was sent second: the download answers only
    // after its last try.
    const auto refused = awaitReply(PMS_MSG_FTP_REPLY);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(-101, refused->status);
    EXPECT_TRUE(loggedContaining(L"FTP: TRANSFER_SYSTEM_ERR - thread already active 4"));
    // Four tries of a one-second data limit (each after a new login), then the time-out status.
    const auto ended = awaitReply(PMS_MSG_FTP_REPLY, 300);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(-105, ended->status);
    // Four tries of about one second each, with their logins, stay well below this limit even on a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
    EXPECT_TRUE(logged(L"FTP: Unable to FTP Get File big.bin, Retrying"));
    EXPECT_EQ("earlier", read(ram() + "big.bin")) << "a stalled download took the earlier file's place";
    EXPECT_EQ(std::vector<std::string>{"big.bin"}, ramNames());
    // The refused request was dropped, not kept for later: its folder does not exist even after
    // the download has ended.
    EXPECT_FALSE(fs::exists(serverHome + "later"));
}

TEST_F(FtpClientTest, AGetKilledMidwayLeavesTheOlderFileOrNone) {
    // The child uses this server. The client thread of this process makes no request until the
    // last download, which is therefore its first one into the folder.
    start();
    std::string content(32 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 31) >> 7);
    write(serverHome + "big.bin", content);
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "over an older file" : "no older file");
        // A fresh folder keeps what the first round's child left out of the second round and its
        // count of changes.
        fs::remove_all(ram());
        fs::create_directories(ram());
        if (older)
            write(ram() + "big.bin", "older content");
        // The child downloads into this RAM folder and dies at the second change there: its
        // first bytes reach the file beside big.bin.
        const testsupport::KillOnChangeResult cut = killChildReceiving("FtpClientTest.DISABLED_*", port, 2);
        ASSERT_TRUE(cut.killed) << cut.output;
        // rfind with position 0 tests for a prefix. The change that triggered the kill must belong
        // to the working file, whose name starts with a dot and the target's name; a kill at
        // big.bin itself would prove nothing.
        EXPECT_EQ(0u, cut.changedName.rfind(".big.bin.", 0)) << "killed at " << cut.changedName;
        // In the round without an older file the message reads the file's size. gtest evaluates
        // streamed text only when the check fails, that is when the file exists, so the size is
        // not asked of a missing file.
        if (older)
            EXPECT_EQ("older content", read(ram() + "big.bin"));
        else
            EXPECT_FALSE(fs::exists(ram() + "big.bin")) << fs::file_size(ram() + "big.bin") << " bytes";
    }
    // The next download replaces the older file; the first one into the folder removes what the
    // killed one left.
    wchar_t none[] = L"";
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, L"big.bin", none, 1); }));
    EXPECT_TRUE(content == read(ram() + "big.bin")) << "the download differs";
    EXPECT_EQ(std::vector<std::string>{"big.bin"}, ramNames());
}

// A full disk: the child's RAM folder is a small tmpfs (in a mount namespace of its own) holding
// the earlier file; the get ends with the disk-full status and leaves that file alone in the folder.
TEST_F(FtpClientTest, AGetOntoAFullDiskGivesItsStatusAndLeavesTheEarlierFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a tmpfs mount needs root";
    // Root alone is not enough: a container may refuse a new mount namespace, so one is tried with
    // a harmless command first.
    const testsupport::RunResult mountable = testsupport::run({"unshare", "-m", "true"});
    if (mountable.exitCode != 0)
        GTEST_SKIP() << "no mount namespace: " << mountable.output;
    start();
    // 256 << 10 is 262144 bytes, four times the 65536 that the tmpfs holds, so the disk fills up
    // during the download.
    write(serverHome + "big.bin", std::string(256 << 10, 'b'));
    // To sh -c the first argument after the script is $0, here the RAM folder, and the child's
    // command appended below becomes "$@". The exit code is saved at once, since echo, ls and cat
    // would each replace it. The mount ends with its namespace, so the folder has to be printed
    // from inside the script.
    std::vector<std::string> argv{
        "unshare",
        "-m",
        "sh",
        "-c",
        "mount -t tmpfs -o size=64k tmpfs \"$0\" && printf earlier >\"$0/big.bin\" && "
        "\"$@\"; code=$?; echo; ls -A \"$0\"; cat \"$0/big.bin\"; exit $code",
        ram()};
    const std::vector<std::string> child = commworkerstest::childRun("FtpClientTest.DISABLED_*");
    ASSERT_FALSE(child.empty());
    argv.insert(argv.end(), child.begin(), child.end());
    testsupport::ChildOptions options;
    // The child learns the folder, the server's port and the status to expect from its
    // environment. It compares the status itself, and its exit code tells this test the outcome.
    options.environment = {std::string(commworkerstest::CHILD_RAM) + "=" + ram(),
                           std::string(commworkerstest::CHILD_PORT) + "=" + std::to_string(port),
                           std::string(commworkerstest::CHILD_STATUS) + "=" +
                               std::to_string(COMM_STATUS_DISK_FULL)};
    const testsupport::RunResult result = testsupport::run(argv, options);
    EXPECT_EQ(0, result.exitCode) << result.output;
    // This is the line break from echo, the one name from ls -A and the file's content. ls -A also
    // lists names that begin with a dot, so a working file left behind would break the match.
    const std::string left = "\nbig.bin\nearlier";
    // Output shorter than the 16 expected characters is compared whole; without min the unsigned
    // subtraction would wrap and substr would throw.
    EXPECT_EQ(left, result.output.substr(result.output.size() - std::min(result.output.size(), left.size())))
        << result.output;
}

// The child of the two tests above: one get of big.bin into their RAM folder.
TEST_F(FtpClientTest, DISABLED_OneGetIntoTheRamFolderOfTheParentTest) {
    // The DISABLED_ prefix keeps gtest from running this test in an ordinary run. The parents
    // start it by its name, with the environment this call needs.
    ASSERT_TRUE(useParentRamFolder()) << "started by the tests above only";
    // startClient() is used instead of start() because the server belongs to the parent; this
    // process has none of its own to kill.
    startClient(static_cast<uint16_t>(std::stoi(childPort())));
    wchar_t none[] = L"";
    EXPECT_EQ(childStatus(),
              run([&](uint16_t id) { return FTPC_get(id, HOST, USER, PASSWORD, L"big.bin", none, 1); }));
}

TEST_F(FtpClientTest, APutTheServerStoresShortFailsInBinaryAfterFourTriesAndPassesInAscii) {
    start("shorten");
    write(ram() + "data.bin", std::string(5000, 'b'));
    wchar_t binary[] = L"binary.bin";
    wchar_t ascii[] = L"ascii.txt";
    // The server stores fewer bytes than it was sent. A binary put compares the sizes afterwards,
    // so each try fails, and after the fourth the request ends with -119.
    EXPECT_EQ(-119,
              run([&](uint16_t id) { return FTPC_put(id, HOST, USER, PASSWORD, L"data.bin", binary, 1); }));
    EXPECT_TRUE(
        loggedContaining(L"FTP: Error size of Binary PUT file data.bin differs, orig = 5000, current = "));
    server.kill();
    // The log is read before the second start(), which is given the same log file.
    const std::string log = serverLog();
    size_t stores = 0;
    for (size_t at = log.find("STOR "); at != std::string::npos; at = log.find("STOR ", at + 1))
        ++stores;
    EXPECT_EQ(4u, stores) << log;
    ASSERT_EQ(1, FTPC_logout(clientId));
    start("shorten");
    // Mode 0 is ASCII, where line ends may change a file's length, so the short file on the server
    // does not fail the put.
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_put(id, HOST, USER, PASSWORD, L"data.bin", ascii, 0); }));
}

TEST_F(FtpClientTest, TheIdleTimeOutSettingCountsReceivePeriods) {
    Vextrel::CommWorkers::tuning().ftpReceiveTenths = 6000; // no idle period ends during a case
    // The first two settings give a third of their value, rounded down: 30 gives 10 and 10 gives
    // 3. The settings 5 and 4000 both give 20, not 1 and 1333.
    const std::vector<std::pair<const wchar_t*, int>> cases = {
        {L"30", 10}, {L"10", 3}, {L"5", 20}, {L"4000", 20}};
    for (const auto& [setting, periods] : cases) {
        setParam(L"FtpIdleTimeout", setting);
        start();
        EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_mkdir(id, HOST, USER, PASSWORD, L"d"); }));
        EXPECT_EQ(periods, Vextrel::CommWorkers::ftpIdleCountdown())
            << DidaruzuDovodoro::OSIL::narrow(setting);
        // Each case gets a new client thread, started after its setting is in place; resetting
        // clientId is what makes the next start() create one.
        ASSERT_TRUE(FTPC_stopThread(10000));
        clientId = PMS_INVALID_ID_NUM;
        server.kill();
        // The server's folder outlives the round, and the next mkdir would fail on an existing
        // "d".
        fs::remove(serverHome + "d");
    }
}

TEST_F(FtpClientTest, AnIdleSessionIsLoggedOut) {
    setParam(L"FtpIdleTimeout", L"10"); // three idle receive periods
    // Three periods of a tenth of a second bring the logout after about 0.3 seconds, far inside
    // the ten seconds allowed below.
    Vextrel::CommWorkers::tuning().ftpReceiveTenths = 1;
    start();
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_mkdir(id, HOST, USER, PASSWORD, L"d"); }));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!logged(L"FTP: Logging out") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(logged(L"FTP: Logging out"));
    EXPECT_EQ(0, Vextrel::CommWorkers::ftpIdleCountdown());
    // A request after the idle logout logs in again by itself, which makes the second login
    // counted at the end.
    EXPECT_EQ(1, run([&](uint16_t id) { return FTPC_rmdir(id, HOST, USER, PASSWORD, L"d"); }));
    server.kill();
    EXPECT_EQ(2u, logins("writer")) << serverLog();
}

} // namespace
