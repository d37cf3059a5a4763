// The log history of the real host on the shipped data root (its log at INFO, rolled at about
// 512 KB with two backups) with every remote surface enabled: a few thousand paced short
// connections of the own user and of another one to each endpoint leave an earlier marker and
// the start-up lines in the log and its backups, each endpoint's flood adding no more than a
// bounded amount. And the web pages on loopback: another user's peer presents the secret, the
// own user's browser needs none.
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "testing/hostile/HostilePeer.h"
#include "testing/hostile/ShippedHostFixture.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace hostiletest {
namespace {

using namespace std::chrono_literals;

// One endpoint's flood of one user: 2,000 connections at 500 a second, as a hostile local
// peer would open them.
constexpr int CONNECTIONS = 2000;
constexpr int RATE = 500;
// No connection is begun past this (a loaded machine's listeners may not keep up); the flood's
// answer comes within the bound.
constexpr int FLOOD_SECONDS = 40;
constexpr auto FLOOD_BOUND = 60s;
// What the log may grow by from one barrier to the next: the barrier's own lines and, for each
// line the surface writes per connection, the one its gate lets pass. A line per connection is
// tens of kilobytes over a flood.
constexpr std::size_t FLOOD_GROWTH_BOUND = 16 * 1024;

constexpr const char* WEB_SECRET = SECRETS[2].value;
// Nothing on one connection, random bytes that no surface takes for a command on the next.
constexpr const char* NOTHING_AND_JUNK = "-,junk";

class LogHistory : public ShippedHostTest {
protected:
    void SetUp() override {
        ShippedHostTest::SetUp();
        m_otherUserMissing = testsupport::otherUserUnavailable();
    }

    std::string tcp(uint16_t port) const { return "tcp:" + std::to_string(port); }

    // The flood of one user on one target, each connection sent the next of the texts in turn;
    // "DONE <made> <refused>".
    std::string flood(const User& user, const std::string& target, const std::string& texts) {
        const auto peer = hostilePeer(user, rpchosttest::PEER_BOUND);
        return ask(*peer,
                   "FLOOD " + target + " " + std::to_string(CONNECTIONS) + " " + std::to_string(RATE) + " " +
                       std::to_string(FLOOD_SECONDS) + " " + texts + " close",
                   FLOOD_BOUND);
    }

    // The status of a GET of the page as that user (0: no answer).
    int status(const User& user, const std::string& path, const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = user;
        argv.insert(argv.end(), {"/usr/bin/curl", "-s", "--max-time", std::to_string(ANSWER_BOUND.count()),
                                 "-o", "/dev/null", "-w", "%{http_code}"});
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("http://127.0.0.1:" + std::to_string(webPort) + path);
        const testsupport::RunResult result = testsupport::run(argv, {}, rpchosttest::PEER_BOUND);
        return std::atoi(result.output.c_str());
    }

    std::optional<std::string> m_otherUserMissing;
};

TEST_F(LogHistory, ShortConnectionsOnEveryEndpointLeaveTheHistory) {
    if (m_otherUserMissing)
        std::cout << "[ SKIPPED  ] the other user's floods: " << *m_otherUserMissing << std::endl;
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    // The start-up: the log's first line and the lines each surface writes as it starts.
    const std::vector<std::string> startUp = {
        DidaruzuDovodoro::OSIL::splitLines(host().log()).front(),
        "Web server listening on 127.0.0.1:" + std::to_string(webPort),
        "REMOTE: listening on 127.0.0.1:" + std::to_string(remotePort),
        "UI driver listening at " + uiSocket(),
    };
    const std::string marker = "log history marker " + std::to_string(::getpid());
    remoteBarrier(marker);

    struct Endpoint {
        const char* name;
        std::string target;
        std::string texts; // the peer's FLOOD texts
    };
    const Endpoint endpoints[] = {
        {"RPC requests", tcp(requestPort), NOTHING_AND_JUNK},
        {"notifications", tcp(notificationPort), NOTHING_AND_JUNK},
        {"scripting", tcp(scriptingPort), NOTHING_AND_JUNK},
        {"remote control", tcp(remotePort), NOTHING_AND_JUNK},
        {"web", tcp(webPort), NOTHING_AND_JUNK},
        {"web page requests", tcp(webPort),
         testsupport::toHex("GET /displaydialog/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")},
        {"UI driver", "unix:" + uiSocket(), NOTHING_AND_JUNK},
    };
    std::vector<User> users = {{}};
    if (!m_otherUserMissing)
        users.push_back(testsupport::asOtherUser({}));

    std::string barrier = marker;
    int floods = 0;
    for (const Endpoint& endpoint : endpoints) {
        for (const User& user : users) {
            const std::string what = std::string(endpoint.name) + " of " + nameOf(user);
            SCOPED_TRACE(what);
            const std::string done = flood(user, endpoint.target, endpoint.texts);
            ++floods;
            EXPECT_EQ(done.rfind("DONE ", 0), 0u) << done;
            ASSERT_TRUE(host().process().running()) << log();

            // What the flood wrote is in the log once the next remote-control line is.
            const std::string next = "log history barrier " + std::to_string(floods) + ": " + what;
            remoteBarrier(next);
            const std::string text = hostLog();
            const std::size_t from = text.find("ProcessSpeakPrompt: " + barrier);
            const std::size_t to = text.find("ProcessSpeakPrompt: " + next);
            EXPECT_NE(from, std::string::npos) << "the flood pushed the line before it out of the log";
            ASSERT_NE(to, std::string::npos) << log();
            if (from != std::string::npos) {
                EXPECT_LE(to - from, FLOOD_GROWTH_BOUND)
                    << done << "the flood wrote:\n"
                    << text.substr(from, 2000) << "\n[...]\n"
                    << text.substr(to - std::min<std::size_t>(to, 2000), 2000);
            }
            barrier = next;
        }
    }

    const std::string text = hostLog();
    EXPECT_NE(text.find("ProcessSpeakPrompt: " + marker), std::string::npos) << "the marker was pushed out";
    for (const std::string& line : startUp)
        EXPECT_NE(text.find(line), std::string::npos) << "pushed out of the log: " << line;
    const std::size_t from = text.find("ProcessSpeakPrompt: " + marker);
    if (from != std::string::npos) {
        EXPECT_LE(text.size() - from, static_cast<std::size_t>(floods + 1) * FLOOD_GROWTH_BOUND);
    }
    stopsCleanly();
}

TEST_F(LogHistory, AnotherUsersWebPeerOnLoopbackPresentsTheSecret) {
    if (m_otherUserMissing)
        GTEST_SKIP() << *m_otherUserMissing;
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    // The voice client registers the pages once it runs.
    for (const char* pages : {"/displaydialog/data", "/templatetraining/data"})
        ASSERT_TRUE(host().waitForLog(std::string("Registered dynamic content directory at url ") + pages))
            << log();
    const User nobody = testsupport::asOtherUser({});
    const std::string cookie = std::string("WebServerSecret=") + WEB_SECRET;
    for (const char* path : {"/displaydialog/", "/displaydialog/data", "/templatetraining/"}) {
        SCOPED_TRACE(path);
        // Refused as a peer off loopback without the secret is.
        EXPECT_EQ(status(nobody, path), 403);
        EXPECT_EQ(status(nobody, path, {"-b", "WebServerSecret=chosen-by-a-peer"}), 403);
        EXPECT_EQ(status(nobody, path, {"-b", cookie}), 200);
        EXPECT_EQ(status(nobody, std::string(path) + "?secret=" + WEB_SECRET), 200);
        // The own user's browser needs none.
        EXPECT_EQ(status({}, path), 200) << log();
    }
    stopsCleanly();
}

} // namespace
} // namespace hostiletest
