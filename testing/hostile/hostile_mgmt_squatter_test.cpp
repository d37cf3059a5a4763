// The real host on the shipped data root, its management client pointed at a server on this machine
// as fake_mgmt_server.py --write-config sets it up, over http and over https. The server orders a
// call-home listener and goes down; another user takes its port with a server of their own, which
// answers as a management server would and keeps every byte it receives. The terminal gives it
// nothing and takes nothing from it, however often it tries and when another user's call-home
// brings it back: over http the server's owner is refused, with an ERROR naming the port and uid;
// over https the other user's certificate is. The log stream, another user listening on its port,
// gets nothing either. The own server back on the port, the link works again.
#include "testing/hostile/HostilePeer.h"
#include "testing/hostile/ShippedHostFixture.h"
#include "testing/mgmt-server/FakeMgmtServer.h"
#include "testing/support/FreePort.h"
#include "testing/support/LinePeer.h"
#include "testing/support/LoopbackListener.h"
#include "testing/support/OtherUser.h"
#include "testing/support/OtherUserListener.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hostiletest {
namespace {

using namespace std::chrono_literals;

// The link tries again every ten seconds; a contact is within a few of them.
constexpr auto CONTACT_BOUND = 60s;

// Polls the condition until it holds or the bound passes; the host and the peers work on their own.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The line of the text holding the fragment, or nothing.
std::string lineWith(const std::string& text, const std::string& fragment) {
    const size_t at = text.find(fragment);
    if (at == std::string::npos)
        return {};
    const size_t start = text.rfind('\n', at);
    const size_t end = text.find('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       (end == std::string::npos ? text.size() : end) -
                           (start == std::string::npos ? 0 : start + 1));
}

struct Scheme {
    const char* name;
    bool https;
};

void PrintTo(const Scheme& scheme, std::ostream* os) {
    *os << scheme.name;
}

// What the server taking the port answers a request with: an order to load a task package it
// serves itself.
const std::string SQUATTER_BODY =
    "<terminalCommandResponse commandID=\"1\"><actionQueue><actionItem id=\"90\" type=\"loadTaskPackage\">"
    "<status>new</status><loadTaskPackage pk=\"9\" name=\"forged\" spoken=\"forged\"><package "
    "url=\"http://127.0.0.1:1/forged.zip\" size=\"10\" md5=\"00000000000000000000000000000000\"/>"
    "</loadTaskPackage></actionItem></actionQueue></terminalCommandResponse>";

class HostileMgmtSquatter : public ShippedHostTest, public ::testing::WithParamInterface<Scheme> {
protected:
    void SetUp() override {
        if (auto why = testsupport::otherUserUnavailable())
            GTEST_SKIP() << *why;
        ShippedHostTest::SetUp();
    }

    std::string moreConfiguration() const override {
        const std::string url = std::string(GetParam().https ? "https" : "http") +
                                "://127.0.0.1:" + std::to_string(m_serverPort) + "/Harborstaple/Tmgr";
        std::string lines = managementServerConfiguration(url) +
                            "\"TonewrightThreshold\"=\"INFO\"\n\"TonewrightIpAddress\"=\"127.0.0.1\"\n" +
                            "\"TonewrightPort\"=\"" + std::to_string(m_streamPort) + "\"\n";
        if (GetParam().https)
            lines += "\"HCCaFile\"=\"" + m_serverFolder + "certs/cert.pem\"\n";
        return lines;
    }

    // The own management server on its port: every reply an empty action queue, but the first,
    // which orders the call-home listener.
    std::unique_ptr<testsupport::FakeMgmtServer> ownServer() {
        testsupport::writeFile(
            m_serverFolder + "scenario.json",
            R"({"default": [{"body": "<terminalCommandResponse commandID='{commandID}'>)"
            R"(<actionQueue><actionItem id='1' type='notificationSetup'><status>new</status>)"
            R"(<notificationSetup><rate>15</rate><port type='tcp' number=')" +
                std::to_string(m_callHomePort) +
                R"('/></notificationSetup></actionItem></actionQueue>)"
                R"(</terminalCommandResponse>"},)"
                R"({"body": "<terminalCommandResponse commandID='{commandID}'>)"
                R"(<actionQueue/></terminalCommandResponse>"}]})");
        auto server = std::make_unique<testsupport::FakeMgmtServer>(
            testsupport::FakeMgmtServer::Options{.folder = m_serverFolder,
                                                 .scenario = m_serverFolder + "scenario.json",
                                                 .https = GetParam().https,
                                                 .more = {"--port", std::to_string(m_serverPort)}});
        EXPECT_TRUE(server->ready());
        return server;
    }

    // A contact on the call-home port as that user: a connection closed at once.
    void callHome(const User& user) {
        const auto peer = hostilePeer(user, rpchosttest::PEER_BOUND);
        const std::string done = ask(*peer, "FLOOD tcp:" + std::to_string(m_callHomePort) + " 1 1 5 - close",
                                     rpchosttest::PEER_BOUND);
        EXPECT_EQ(done, "DONE 1 0");
    }

    size_t callHomesLogged() {
        const std::string text = hostLog();
        size_t count = 0;
        for (size_t at = text.find(CALL_HOME); at != std::string::npos; at = text.find(CALL_HOME, at + 1))
            ++count;
        return count;
    }

    static constexpr const char* CALL_HOME = "Got TCP CALL HOME notification";
    const uint16_t m_serverPort = testsupport::freeLoopbackPort();
    const uint16_t m_callHomePort = testsupport::freeLoopbackPort();
    const std::string m_serverFolder = testsupport::makeFreshFolder(root(), "mgmt-server");
    // Another user's listener on the log stream's port, from before the host's start.
    testsupport::OtherUserListener m_stream{testsupport::freeLoopbackPort()};
    const uint16_t m_streamPort = m_stream.port();
};

TEST_P(HostileMgmtSquatter, AnotherUsersServerOnThePortGetsNothingAndOrdersNothing) {
    const bool https = GetParam().https;
    const std::string uid = std::to_string(testsupport::otherUserIds()->uid);
    ASSERT_NE(m_streamPort, 0);

    // The own server orders the call-home listener; once it listens, the server goes down.
    auto server = ownServer();
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    ASSERT_TRUE(waitUntil(
        [&] {
            const int fd = testsupport::connectToLoopback(m_callHomePort);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        },
        CONTACT_BOUND))
        << "no call-home listener\n"
        << log();
    server.reset();

    // Another user takes the port.
    std::unique_ptr<testsupport::OtherUserListener> plain;
    std::unique_ptr<testsupport::LinePeer> tls;
    if (https) {
        std::vector<std::string> argv = testsupport::asOtherUser(
            {"/usr/bin/python3", testsupport::sharedCopy(std::string(HOSTILE_PEERS_DIR) + "/tls_squatter.py"),
             std::to_string(m_serverPort)});
        tls = std::make_unique<testsupport::LinePeer>(argv, CONTACT_BOUND);
        ASSERT_EQ(tls->next(CONTACT_BOUND).value_or(""), "PORT " + std::to_string(m_serverPort));
    } else {
        plain = std::make_unique<testsupport::OtherUserListener>(
            m_serverPort,
            testsupport::OtherUserListener::Answers{
                .afterHead = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(SQUATTER_BODY.size()) +
                             "\r\nConnection: close\r\n\r\n" + SQUATTER_BODY});
        ASSERT_EQ(plain->port(), m_serverPort);
    }
    // What the terminal's connections to it came to; over TLS each ends at the handshake, before
    // the request: "ACCEPT" and "REFUSED <reason>" lines, never "DATA".
    std::vector<std::string> tlsLines;
    const auto count = [&](const std::string& prefix) {
        unsigned n = 0;
        for (const std::string& line : tlsLines)
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    };
    const auto awaitConnections = [&](unsigned connections) {
        if (!https)
            return plain->awaitEnded(connections, CONTACT_BOUND);
        while (count("ACCEPT") < connections || count("REFUSED ") + count("DATA ") < connections) {
            const std::optional<std::string> line = tls->next(CONTACT_BOUND);
            if (!line)
                return false;
            tlsLines.push_back(*line);
        }
        return true;
    };
    ASSERT_TRUE(awaitConnections(1)) << log();
    if (https) {
        EXPECT_EQ(count("REFUSED "), 1u) << tlsLines.back();
    } else {
        const std::string refusal = "[connect] Management server link: closed without sending: the server on "
                                    "127.0.0.1 port " +
                                    std::to_string(m_serverPort) + " belongs to uid " + uid;
        EXPECT_TRUE(host().waitForLog(refusal, CONTACT_BOUND)) << log();
        EXPECT_NE(lineWith(hostLog(), refusal).find(" ERROR "), std::string::npos)
            << lineWith(hostLog(), refusal);
    }

    // Another user's call-home brings the terminal back to it, to the same end.
    const size_t callHomes = callHomesLogged();
    callHome(testsupport::asOtherUser({}));
    ASSERT_TRUE(waitUntil([&] { return callHomesLogged() > callHomes; }, CONTACT_BOUND)) << log();
    ASSERT_TRUE(awaitConnections(2)) << log();
    if (https) {
        EXPECT_EQ(count("DATA "), 0u);
    } else {
        EXPECT_EQ(plain->received(), "");
    }
    EXPECT_EQ(hostLog().find("forged"), std::string::npos) << "the terminal took the other user's order";

    // The own server back on the port: the link works.
    plain.reset();
    tls.reset();
    server = ownServer();
    const size_t before = server->requests().size();
    callHome({});
    EXPECT_TRUE(waitUntil([&] { return server->requests().size() > before; }, CONTACT_BOUND)) << log();

    // The log stream's listener had nothing over the whole run, and the console said why.
    EXPECT_TRUE(m_stream.awaitEnded(1, ANSWER_BOUND));
    EXPECT_EQ(m_stream.received(), "");
    const std::string console = testsupport::readFile(root() + "Log/BrontheimVoice_stdout.txt") +
                                testsupport::readFile(root() + "host.out");
    EXPECT_NE(console.find("AsyncIDEFileAppender: closed without sending: the server on 127.0.0.1 port " +
                           std::to_string(m_streamPort) + " belongs to uid " + uid),
              std::string::npos)
        << console;
    stopsCleanly();
}

INSTANTIATE_TEST_SUITE_P(Mgmt, HostileMgmtSquatter,
                         ::testing::Values(Scheme{"Http", false}, Scheme{"Https", true}),
                         [](const ::testing::TestParamInfo<Scheme>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace hostiletest
