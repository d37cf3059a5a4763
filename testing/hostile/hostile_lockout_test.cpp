// The lock-out table: the real host on the shipped data root with every remote surface enabled;
// on each surface, connections of another user that never present a secret hang on, each opened
// again as soon as it is dropped, and meanwhile the surface answers its own user within its bound.
#include "testing/hostile/HostilePeer.h"
#include "testing/hostile/ShippedHostFixture.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace hostiletest {
namespace {

using rpchosttest::PEER_BOUND;
using testsupport::toHex;

// Connections of the other user on each surface, half of them idle and half with a partial
// greeting: more than any surface lets wait for their secret at once.
constexpr int HOSTILE_CONNECTIONS = 20;

constexpr const char* ADD_REQUEST = R"({"method":"addNumbers","id":7,"params":[2,3]})";
constexpr const char* ADD_REPLY = R"({"error":null,"id":7,"result":5})";

struct Row {
    const char* surface;
    uint16_t port;
    std::string partialGreeting;
    // The own user's request: empty when it was answered as it should be, else what came.
    std::function<std::string()> ownRequest;
};

class LockOut : public ShippedHostTest {
protected:
    std::string addNumbers() {
        const auto client = scriptingClient();
        const std::string connected = connect(*client);
        if (connected != "CONNECTED")
            return connected;
        const std::string added = script(*client, ADD_REQUEST);
        return added == ADD_REPLY ? std::string() : added;
    }
    std::string trustedRemoteCommand() {
        // A text of its own each time, so that an earlier command's line does not count.
        const std::string text = "own command " + std::to_string(++m_commands) + " during the lock-out";
        remote({}, "short:SP:" + text);
        return host().waitForLog("ProcessSpeakPrompt: " + text, ANSWER_BOUND) ? std::string()
                                                                              : "the command did not run";
    }
    // The own user's browser: a page without the secret.
    std::string webPage() {
        const testsupport::RunResult result = testsupport::run(
            {"/usr/bin/curl", "-s", "--max-time", std::to_string(ANSWER_BOUND.count()), "-o", "/dev/null",
             "-w", "%{http_code}", "http://127.0.0.1:" + std::to_string(webPort) + "/displaydialog/"},
            {}, PEER_BOUND);
        return result.output == "200" ? std::string() : "HTTP " + result.output;
    }

    int m_commands = 0;
};

TEST_F(LockOut, TheOwnUserIsAnsweredWhileAnotherUsersPeersHangOnAndReconnect) {
    if (const auto reason = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *reason;
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    const User nobody = testsupport::asOtherUser({});
    const Row rows[] = {
        {"scripting", scriptingPort, R"({"method":"authenticate","id":1,"params":[")",
         [&] { return addNumbers(); }},
        {"remote control", remotePort,
         "!\x10"
         "0123",
         [&] { return trustedRemoteCommand(); }},
        {"web", webPort, "GET /displaydialog/ HTTP/1.1\r\nHost: 127.0.0.1\r\n", [&] { return webPage(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.surface);
        ASSERT_EQ(row.ownRequest(), "") << "unanswered before the attack\n" << log();
        const auto peer = hostilePeer(nobody, PEER_BOUND);
        const std::string target = "tcp:" + std::to_string(row.port);
        for (const std::string& greeting : {std::string("-"), toHex(row.partialGreeting)}) {
            const std::string answer = ask(
                *peer, "CHURN " + target + " " + std::to_string(HOSTILE_CONNECTIONS / 2) + " " + greeting);
            EXPECT_EQ(answer.rfind("CHURN ", 0), 0u) << answer;
        }
        // The surface drops them and they come back: as many drops as connections at least.
        const unsigned before = churnDropsOnceAtLeast(*peer, HOSTILE_CONNECTIONS, PEER_BOUND / 2);
        EXPECT_GE(before, unsigned(HOSTILE_CONNECTIONS));

        const auto start = std::chrono::steady_clock::now();
        const std::string wrong = row.ownRequest();
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(wrong, "") << log();
        EXPECT_LE(waited, ANSWER_BOUND) << "the own user waited " << waited.count() << " ms";
        // They were at it throughout, and still are.
        EXPECT_GT(churnDropsOnceAtLeast(*peer, before + 1, PEER_BOUND / 2), before);
        ASSERT_TRUE(host().process().running()) << log();
    }
    stopsCleanly();
}

} // namespace
} // namespace hostiletest
