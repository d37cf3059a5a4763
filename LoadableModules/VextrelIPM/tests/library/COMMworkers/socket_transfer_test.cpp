// The socket transfer threads against Python host computers on loopback: ODR pieces and the
// terminator, the confirmation byte settings, a LUT answer with substitutions written by byte
// count in place of an older file, a receive file that cannot take its name's place, a host that
// drops the connection mid-answer, a transfer killed mid-answer, a request while one runs, the LUT
// retry settings and bad hosts and ports, another user's host on the port, and the socket thread's
// watchdog aborting a worker that is stuck past its time-out.
#include "LoadableModules/VextrelIPM/tests/library/COMMworkers/CommWorkersTestSupport.h"
#include "LoadableModules/VextrelIPM/tests/library/COMMworkers/TransferHost.h"
#include "testing/support/OtherUserListener.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using commworkerstest::TransferHost;

class SocketTransferTest : public commworkerstest::CommWorkersTest {
protected:
    void SetUp() override {
        CommWorkersTest::SetUp();
        ASSERT_EQ(1, BSDSOCK_startThread());
        const auto started = awaitReply(PMS_MSG_SOCKET_START_REPLY);
        ASSERT_TRUE(started.has_value());
        ASSERT_EQ(1, started->status);
        socketId = started->workerId;
    }
    void TearDown() override {
        EXPECT_TRUE(BSDSOCK_stopThread(10000));
        CommWorkersTest::TearDown();
    }
    int32_t transfer(const std::wstring& port, const wchar_t* sendFile, const wchar_t* receiveFile,
                     int32_t timeout = 10, const wchar_t* host = L"127.0.0.1") {
        if (BSDSOCK_sendCommand(socketId, host, port.c_str(), sendFile, receiveFile, timeout, 0) != 1)
            return 0;
        const auto reply = awaitReply(PMS_MSG_SOCKET_REPLY, 300);
        return reply ? reply->status : 0;
    }

    uint16_t socketId = PMS_INVALID_ID_NUM;
};

TEST_F(SocketTransferTest, AnOdrSendsItsPiecesAndTheTerminator) {
    std::string content;
    for (int i = 0; i < 2048; ++i)
        content += static_cast<char>('a' + i % 26);
    write(ram() + "odr.dat", content);
    TransferHost host(root.folder(), {"odr", "2049", "-"});
    EXPECT_EQ(1, transfer(host.portText(), L"odr.dat", nullptr));
    EXPECT_EQ(content + "\n", host.awaitReceived(content.size() + 1));
    EXPECT_TRUE(logged(L"Socket send SUCCESSFUL"));
}

TEST_F(SocketTransferTest, TheConfirmationByteSettingDecides) {
    write(ram() + "odr.dat", "ORDER");
    struct Case {
        const wchar_t* setting;
        const char* sent; // hex byte the host answers, "-" none
        int32_t status;
    };
    const Case cases[] = {
        {L"A", "41", 1},        {L"A", "42", -116},  {L"0xaa", "aa", 1}, {L"0X100", "17", 1},
        {L"0x1FF", "41", -116}, {L"12", "41", -116}, {L"A", "-", -116},
    };
    for (const Case& c : cases) {
        setParam(L"ODRConfirmationByte", c.setting);
        TransferHost host(root.folder(), {"odr", "6", c.sent});
        EXPECT_EQ(c.status, transfer(host.portText(), L"odr.dat", nullptr, 2))
            << DidaruzuDovodoro::OSIL::narrow(c.setting) << " answered " << c.sent;
    }
}

TEST_F(SocketTransferTest, ALutAnswerIsSubstitutedAndWrittenWithItsNulBytes) {
    write(ram() + "request.txt", "LOOKUP 7");
    write(root.folder() + "answer.bin", std::string("A,B\r\nC\0D\r\n\r\nVWXYZ", 17));
    setParam(L"LUT_DELIMITERS", L"|,|;|");
    write(ram() + "answer.txt", "AN OLDER AND LONGER ANSWER");
    TransferHost host(root.folder(), {"lut", root.folder() + "answer.bin"});
    EXPECT_EQ(1, transfer(host.portText(), L"request.txt", L"answer.txt"));
    EXPECT_EQ("LOOKUP 7\n", host.awaitReceived(9));
    EXPECT_EQ(std::string("A;B\nC\0D\n\n", 9), read(ram() + "answer.txt"));
    EXPECT_EQ((std::vector<std::string>{"answer.txt", "request.txt"}), ramNames());
    EXPECT_TRUE(logged(L"BSD: Warning: data received contained blank line.  Data after it discarded."));
}

TEST_F(SocketTransferTest, AHostThatDropsTheConnectionMidAnswerLeavesNoReceiveFile) {
    write(ram() + "request.txt", "LOOKUP");
    write(ram() + "answer.txt", "OLDER");
    TransferHost host(root.folder(), {"drop"});
    EXPECT_EQ(-107, transfer(host.portText(), L"request.txt", L"answer.txt"));
    EXPECT_EQ(std::vector<std::string>{"request.txt"}, ramNames());
}

// A transfer killed once the first bytes of its answer reached the disk leaves the earlier answer;
// the next answer into the folder removes what the killed one left.
TEST_F(SocketTransferTest, ATransferKilledMidAnswerLeavesTheEarlierAnswer) {
    write(ram() + "request.txt", "LOOKUP");
    write(ram() + "answer.txt", "earlier");
    TransferHost part(root.folder(), {"part"});
    const testsupport::KillOnChangeResult cut =
        killChildReceiving("SocketTransferTest.DISABLED_*", part.port, 2);
    ASSERT_TRUE(cut.killed) << cut.output;
    EXPECT_EQ(0u, cut.changedName.rfind(".answer.txt.", 0)) << "killed at " << cut.changedName;
    EXPECT_EQ("earlier", read(ram() + "answer.txt"));

    write(root.folder() + "answer.bin", "NEXT\n\n");
    TransferHost host(root.folder(), {"lut", root.folder() + "answer.bin"});
    EXPECT_EQ(1, transfer(host.portText(), L"request.txt", L"next.txt"));
    EXPECT_EQ((std::vector<std::string>{"answer.txt", "next.txt", "request.txt"}), ramNames());
}

// The child of the test above: the LUT into its RAM folder, which its kill ends.
TEST_F(SocketTransferTest, DISABLED_ALutIntoTheRamFolderOfTheParentTest) {
    ASSERT_TRUE(useParentRamFolder()) << "started by the test above only";
    EXPECT_EQ(childStatus(),
              transfer(DidaruzuDovodoro::OSIL::widen(childPort()), L"request.txt", L"answer.txt"));
}

TEST_F(SocketTransferTest, AReceiveFileThatCannotTakeItsNamesPlaceFailsTheTransfer) {
    write(ram() + "request.txt", "LOOKUP");
    write(root.folder() + "answer.bin", "X\n\n");
    fs::create_directories(ram() + "taken");
    write(ram() + "taken/inside.txt", "kept");
    TransferHost host(root.folder(), {"lut", root.folder() + "answer.bin"});
    EXPECT_EQ(-101, transfer(host.portText(), L"request.txt", L"taken"));
    EXPECT_TRUE(loggedContaining(L"BSD: Transfer FAILED, unable to put local file in place, taken ("))
        << "no OS reason";
    EXPECT_EQ("kept", read(ram() + "taken/inside.txt"));
    EXPECT_EQ((std::vector<std::string>{"request.txt", "taken"}), ramNames());
}

TEST_F(SocketTransferTest, ARequestDuringATransferIsRefusedAndTheTransferGoesOn) {
    write(ram() + "request.txt", "LOOKUP");
    write(root.folder() + "empty.bin", "");
    TransferHost host(root.folder(), {"lut", root.folder() + "empty.bin"}); // never answers
    const std::wstring port = host.portText(); // the request's strings live until its reply
    ASSERT_EQ(1,
              BSDSOCK_sendCommand(socketId, L"127.0.0.1", port.c_str(), L"request.txt", L"answer.txt", 1, 0));
    ASSERT_EQ(1,
              BSDSOCK_sendCommand(socketId, L"127.0.0.1", port.c_str(), L"request.txt", L"other.txt", 1, 0));
    const auto refused = awaitReply(PMS_MSG_SOCKET_REPLY);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(-101, refused->status);
    const auto ended = awaitReply(PMS_MSG_SOCKET_REPLY);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(-105, ended->status);
    EXPECT_FALSE(fs::exists(ram() + "answer.txt"));
    EXPECT_FALSE(fs::exists(ram() + "other.txt"));
}

TEST_F(SocketTransferTest, TheLutRetrySettingSplitsTheTimeOut) {
    write(ram() + "request.txt", "LOOKUP");
    write(root.folder() + "answer.bin", "X\n\n");
    TransferHost host(root.folder(), {"lut", root.folder() + "answer.bin"});
    struct Case {
        const wchar_t* tries;
        const wchar_t* line;
    };
    const Case cases[] = {
        {L"3", L"BSD: LUT Retry Count Left = 3, Timeout = 10"},
        {L"7", L"BSD: LUT Retry Count Left = 4, Timeout = 7"},
        {L"1", L"BSD: LUT Retries is OFF"},
    };
    for (const Case& c : cases) {
        setParam(L"lutRetryCount", c.tries);
        EXPECT_EQ(1, transfer(host.portText(), L"request.txt", L"answer.txt", 30));
        EXPECT_TRUE(logged(c.line)) << DidaruzuDovodoro::OSIL::narrow(c.line);
    }
}

TEST_F(SocketTransferTest, ARetriedLutTimesOutOnceAfterItsLastTry) {
    write(ram() + "request.txt", "LOOKUP");
    write(root.folder() + "empty.bin", "");
    TransferHost host(root.folder(), {"lut", root.folder() + "empty.bin"}); // never answers
    setParam(L"lutRetryCount", L"2");
    EXPECT_EQ(-105, transfer(host.portText(), L"request.txt", L"answer.txt", 10));
    EXPECT_TRUE(logged(L"BSD: LUT Retry Count Left = 2, Timeout = 5"));
    EXPECT_TRUE(logged(L"BSD: Failed to receive LUT (TIMEOUT ERROR), automatically retrying"));
    EXPECT_TRUE(logged(L"BSD: Retrying LUT Count Left = 1, Timeout = 5"));
    EXPECT_EQ("LOOKUP\nLOOKUP\n", host.awaitReceived(14)) << "two tries reach the host";
    // The first try sent no reply of its own.
    PMS_MSG_HEADER header{};
    unsigned char data[64];
    EXPECT_EQ(PMS_NO_MESSAGE, PMS_receiveRaw(commId, &header, data, 0));
}

TEST_F(SocketTransferTest, BadHostsAndPortsFailBeforeSending) {
    write(ram() + "odr.dat", "ORDER");
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
    const std::wstring refusing = std::to_wstring(ntohs(address.sin_port)); // bound, not listening
    EXPECT_EQ(-102, transfer(L"notaport", L"odr.dat", nullptr));
    EXPECT_EQ(-102, transfer(L"70000", L"odr.dat", nullptr));
    EXPECT_EQ(-101, transfer(L"", L"odr.dat", nullptr));
    EXPECT_EQ(-102, transfer(L"15000", L"odr.dat", nullptr, 10, L"no-such-host.invalid"));
    EXPECT_EQ(-107, transfer(refusing, L"odr.dat", nullptr));
    ::close(closed);
    TransferHost host(root.folder(), {"odr", "6", "-"});
    EXPECT_EQ(-101, transfer(host.portText(), L"missing.dat", nullptr));
    reachable = false;
    EXPECT_EQ(-115, transfer(host.portText(), L"odr.dat", nullptr));
    EXPECT_TRUE(logged(L"BSD: Transfer FAILED, unable to open SEND file, missing.dat"));
}

// A host of another user on this machine, answering as the host would (the confirmation byte and
// a lookup's answer to every line), gets neither the records nor the request and answers nothing:
// a refused connection, with one line naming its port and owner.
TEST_F(SocketTransferTest, AnotherUsersHostOnThePortGetsNothing) {
    if (auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    testsupport::OtherUserListener host(0, {.everyLine = "A"});
    ASSERT_NE(host.port(), 0);
    write(ram() + "odr.dat", "ORDER 1\nORDER 2\n");
    write(ram() + "request.txt", "LOOKUP 7\n");
    EXPECT_EQ(-107, transfer(std::to_wstring(host.port()), L"odr.dat", nullptr));
    EXPECT_EQ(-107, transfer(std::to_wstring(host.port()), L"request.txt", L"answer.txt"));
    EXPECT_FALSE(fs::exists(ram() + "answer.txt"));
    EXPECT_TRUE(host.awaitEnded(2, std::chrono::seconds(10)));
    EXPECT_EQ(host.received(), "");
    EXPECT_TRUE(logged(L"COMM: host connection: closed without sending: the server on 127.0.0.1 port " +
                       std::to_wstring(host.port()) + L" belongs to uid " +
                       std::to_wstring(testsupport::otherUserIds()->uid)));
}

TEST_F(SocketTransferTest, TheWatchdogAbortsAWorkerStuckPastItsTimeOut) {
    setParam(L"ODRConfirmationByte", L"");
    // The send file is a pipe whose writing end the test holds: the connected worker waits in its
    // read, where no time-out of its own reaches it.
    const std::string pipe = ram() + "stuck.dat";
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    TransferHost host(root.folder(), {"odr", "6", "-"});
    const std::wstring port = host.portText();
    ASSERT_EQ(1, BSDSOCK_sendCommand(socketId, L"127.0.0.1", port.c_str(), L"stuck.dat", nullptr, 1, 0));
    auto awaitLogged = [this](const std::wstring& fragment) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!loggedContaining(fragment) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return loggedContaining(fragment);
    };
    EXPECT_TRUE(awaitLogged(L"BSD: Aborting Socket Transfer, Timeout exceeded, Elapsed Time = "));
    EXPECT_TRUE(awaitLogged(L"BSD: Closing Socket - Abort")) << "no socket to abort";
    // Released, the worker finds the transfer aborted instead of sending.
    ASSERT_EQ(4, ::write(writer, "LATE", 4));
    ::close(writer);
    const auto reply = awaitReply(PMS_MSG_SOCKET_REPLY);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(-110, reply->status);
    EXPECT_TRUE(logged(L"BSD: Got Kill Command, aborting send"));
    EXPECT_EQ("", host.received());
    // The threads take the next request.
    write(ram() + "odr.dat", "ORDER");
    TransferHost next(root.folder() + "next-", {"odr", "6", "-"});
    EXPECT_EQ(1, transfer(next.portText(), L"odr.dat", nullptr));
    EXPECT_EQ("ORDER\n", next.awaitReceived(6));
}

} // namespace

// A close that reaches the socket thread while it still waits for its worker to join stays queued
// and ends both threads.
TEST_F(SocketTransferTest, AStopRightAfterTheStartEndsTheThreads) {
    ASSERT_TRUE(BSDSOCK_stopThread(10000));
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(1, BSDSOCK_startThread());
        uint16_t id = PMS_INVALID_ID_NUM;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (PMS_getIdFromName("Bsd_sock", &id) != PMS_SUCCESS &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_NE(PMS_INVALID_ID_NUM, id) << round;
        EXPECT_TRUE(BSDSOCK_stopThread(10000)) << round;
        ASSERT_TRUE(awaitReply(PMS_MSG_SOCKET_START_REPLY).has_value()) << round;
    }
    ASSERT_EQ(1, BSDSOCK_startThread());
    ASSERT_TRUE(awaitReply(PMS_MSG_SOCKET_START_REPLY).has_value());
}
