// FILESYS_ftpPutFile against a loopback FTP server (pyftpdlib): whole files arrive, the login is
// reused, and each failure gives its log line. A server another user started on the port gets no
// login.
#include "LoadableModules/VextrelIPM/tests/library/FILESYS/FilesysTestSupport.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/FILESYS/FtpConnection.h"

#include "testing/support/ListeningPeer.h"
#include "testing/support/OtherUserListener.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Vextrel::Filesys::FtpConnection;

class FtpPutTest : public filesystest::FilesysTest {
protected:
    void SetUp() override {
        FilesysTest::SetUp();
        serverHome = root.folder() + "server/";
        std::filesystem::create_directories(serverHome + "sub");
        auto peer = testsupport::startListeningPeer(FTP_SERVER_SCRIPT, {serverHome},
                                                    root.folder() + "ftp_server.log");
        ASSERT_NE(peer.port, 0);
        port = peer.port;
        server = std::move(peer.process);
    }
    std::string serverLog() const { return read(root.folder() + "ftp_server.log"); }

    std::string serverHome;
    uint16_t port = 0;
    testsupport::ChildProcess server;
};

TEST_F(FtpPutTest, WholeFilesArriveOverOneLogin) {
    std::string content;
    for (int i = 0; i < 10000; ++i)
        content += static_cast<char>(i * 7);
    write(flash() + "upload.bin", content);
    FtpConnection connection("127.0.0.1", port, "writer", "pw");
    EXPECT_TRUE(
        FILESYS_ftpPutFile(&connection, L"UPLOAD.BIN", L"sub/stored.bin", nullptr, 2, FILESYS_LOCATION_FLASH))
        << connection.lastError();
    EXPECT_TRUE(content == read(serverHome + "sub/stored.bin")) << "the stored file differs";
    write(flash() + "empty.bin", "");
    EXPECT_TRUE(
        FILESYS_ftpPutFile(&connection, L"empty.bin", L"empty.bin", nullptr, 2, FILESYS_LOCATION_FLASH));
    EXPECT_TRUE(std::filesystem::exists(serverHome + "empty.bin"));
    EXPECT_EQ(0u, std::filesystem::file_size(serverHome + "empty.bin"));
    EXPECT_TRUE(debugLines().empty())
        << DidaruzuDovodoro::OSIL::narrow(debugLines().empty() ? L"" : debugLines()[0]);
    server.kill();
    // Two files, one login; the password never reaches the server's log other than as the login.
    const std::string log = serverLog();
    size_t logins = 0;
    for (size_t at = log.find("USER 'writer' logged in"); at != std::string::npos;
         at = log.find("USER 'writer' logged in", at + 1))
        ++logins;
    EXPECT_EQ(1u, logins) << log;
}

TEST_F(FtpPutTest, FailuresAreLogged) {
    write(flash() + "data.txt", "text");
    FtpConnection reader("127.0.0.1", port, "reader", "pw");
    EXPECT_FALSE(
        FILESYS_ftpPutFile(&reader, L"data.txt", L"refused.txt", nullptr, 1, FILESYS_LOCATION_FLASH));
    EXPECT_FALSE(std::filesystem::exists(serverHome + "refused.txt"));
    FtpConnection writer("127.0.0.1", port, "writer", "pw");
    EXPECT_FALSE(FILESYS_ftpPutFile(&writer, L"missing.txt", L"x.txt", nullptr, 2, FILESYS_LOCATION_FLASH));
    // A name that would carry a second command is refused before anything is sent.
    EXPECT_FALSE(FILESYS_ftpPutFile(&writer, L"data.txt", L"a.txt\r\nDELE data.txt", nullptr, 2,
                                    FILESYS_LOCATION_FLASH));
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(serverHome), {})); // only "sub"
    EXPECT_FALSE(
        FILESYS_ftpPutFile(&writer, L"data.txt", L"nodir/x.txt", nullptr, 2, FILESYS_LOCATION_FLASH));
    FtpConnection wrongPassword("127.0.0.1", port, "writer", "nope");
    EXPECT_FALSE(
        FILESYS_ftpPutFile(&wrongPassword, L"data.txt", L"y.txt", nullptr, 2, FILESYS_LOCATION_FLASH));
    EXPECT_EQ((std::vector<std::wstring>{L"FTP:  PUT Unable to open remote file <refused.txt>",
                                         L"FTP:  PUT Unable to open local file <missing.txt>",
                                         L"FTP:  PUT Unable to open remote file <a.txt\r\nDELE data.txt>",
                                         L"FTP:  PUT Unable to open remote file <nodir/x.txt>",
                                         L"FTP:  PUT Unable to open remote file <y.txt>"}),
              debugLines());
    EXPECT_EQ(std::string::npos, writer.lastError().find("pw"));
}

// The login goes out in the clear when the server offers no TLS: a server of another user on this
// machine, greeting and answering as an FTP server would, is closed before it, with one line naming
// its port and owner.
TEST_F(FtpPutTest, AnotherUsersServerOnThePortGetsNoLogin) {
    if (auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    testsupport::OtherUserListener squatter(0, {.greeting = "220 ready\r\n", .everyLine = "331 go on\r\n"});
    ASSERT_NE(squatter.port(), 0);
    write(flash() + "data.txt", "text");
    FtpConnection connection("127.0.0.1", squatter.port(), "writer", "pw");
    EXPECT_FALSE(connection.login().ok());
    EXPECT_FALSE(
        FILESYS_ftpPutFile(&connection, L"data.txt", L"stored.txt", nullptr, 2, FILESYS_LOCATION_FLASH));
    EXPECT_TRUE(squatter.awaitEnded(2, std::chrono::seconds(5)));
    EXPECT_EQ(squatter.received(), "");
    const std::wstring refusal = L"FTP: closed without sending: the server on 127.0.0.1 port " +
                                 std::to_wstring(squatter.port()) + L" belongs to uid " +
                                 std::to_wstring(testsupport::otherUserIds()->uid);
    // The second attempt within the minute is held back.
    const std::vector<std::wstring> lines = debugLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), 1)
        << DidaruzuDovodoro::OSIL::narrow(lines.empty() ? std::wstring() : lines.front());
}

} // namespace
