// NUVOM_ScriptingInterface in the real host against peers that misbehave: idle or trickling peers
// (of this user and of another) are closed at their bound and a client of this user is served, a
// client that never reads its replies does not hold the host's shutdown, and peer text cannot
// forge a log line.
#include "LoadableModules/RpcModule/tests/RpcHostFixture.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace scriptinghosttest {
namespace {

using rpchosttest::HostOptions;
using rpchosttest::PEER_BOUND;
using testsupport::LinePeer;
using testsupport::moduleConfigItem;

const char IDLE_TIMEOUT_PARAM[] = "ScriptingIdleTimeoutMs";
const char AUTHENTICATION_TIMEOUT_PARAM[] = "ScriptingAuthenticationTimeoutMs";

const std::string ADD = R"({"method":"addNumbers","id":1,"params":[2,3]})";
const std::string ADDED = R"({"error":null,"id":1,"result":5})";

// How often a text occurs in another.
size_t occurrences(const std::string& text, const std::string& fragment) {
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

class ScriptingHost : public rpchosttest::RpcHostTest {
protected:
    // A peer of scripting_peer.py in the mode given, connected; asOtherUser runs it as another
    // local user.
    std::unique_ptr<LinePeer> misbehaving(const std::vector<std::string>& mode, bool otherUser) {
        std::vector<std::string> argv = {
            "/usr/bin/python3",
            testsupport::sharedCopy(std::string(SCRIPTING_PEERS_DIR) + "/scripting_peer.py"),
            "--port",
            std::to_string(scriptingPort),
            "--bound-ms",
            std::to_string(PEER_BOUND.count() / 2)};
        argv.insert(argv.end(), mode.begin(), mode.end());
        auto peer = std::make_unique<LinePeer>(otherUser ? testsupport::asOtherUser(argv) : argv, PEER_BOUND);
        EXPECT_EQ(peer->next(), "CONNECTED");
        return peer;
    }

    // Each peer is closed at its bound; a client of this user that comes meanwhile is answered,
    // after the peer's close when the peer is of this user (it holds the one place), while it
    // waits when it is of another user (it owes the secret and holds no place).
    void expectEachClosedAndTheNextServed(bool otherUser) {
        const std::vector<std::vector<std::string>> modes = {{"idle"}, {"blanks", "--every-ms", "200"}};
        for (const auto& mode : modes) {
            SCOPED_TRACE(mode[0]);
            const auto held = misbehaving(mode, otherUser);
            const auto client = scriptingClient();
            ASSERT_EQ(connect(*client), "CONNECTED");
            EXPECT_EQ(script(*client, ADD), ADDED) << log();
            EXPECT_EQ(held->next().value_or("<none>").rfind("CLOSED ", 0), 0u);
        }
    }

    // Short bounds, so that the peers are closed soon; the secret lets another user in.
    HostOptions shortBounds() const {
        return {.probeParams = moduleConfigItem(rpchosttest::SCRIPTING_SECRET_PARAM, "s3cret") +
                               moduleConfigItem(IDLE_TIMEOUT_PARAM, "1500") +
                               moduleConfigItem(AUTHENTICATION_TIMEOUT_PARAM, "500")};
    }
};

TEST_F(ScriptingHost, IdleOrTricklingPeersOfThisUserAreClosedAtTheIdleBound) {
    ASSERT_NO_FATAL_FAILURE(startHost(shortBounds()));
    expectEachClosedAndTheNextServed(false);
    // The log is written behind the server: the second closing line may come a moment later.
    EXPECT_TRUE(host().waitWhileRunning([&] {
        return occurrences(host().log(), "No complete request within 1500 ms; closing the connection") == 2;
    })) << log();
}

// A peer of another user must present the secret: the authentication bound closes it, soon. The
// refusals go through their gated line: the first is written.
TEST_F(ScriptingHost, IdleOrTricklingPeersOfAnotherUserAreClosedAtTheAuthenticationBound) {
    if (const auto reason = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *reason;
    ASSERT_NO_FATAL_FAILURE(startHost(shortBounds()));
    expectEachClosedAndTheNextServed(true);
    EXPECT_TRUE(host().waitForLog("scripting: refused 127.0.0.1 (uid " +
                                  std::to_string(testsupport::otherUserIds()->uid) + "): no secret in time"))
        << log();
}

// The server's thread waits in a send to a client that reads nothing; SIGTERM must still end the
// host cleanly, its thread ended before the module's 10 s wait for it runs out (the module logs
// when it does; a sanitizer build's shutdown may take longer than a plain one).
TEST_F(ScriptingHost, AClientThatNeverReadsItsRepliesDoesNotHoldTheShutdown) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    const auto flood = misbehaving({"unread", "--count", "8", "--size", "1000000"}, false);
    ASSERT_TRUE(host().waitForLog("more bytes of a response")) << log();
    ASSERT_TRUE(host().process().signal(SIGTERM));
    EXPECT_EQ(host().process().exitCode(std::chrono::seconds(30)), 0) << log();
    EXPECT_FALSE(host().logHas("module shutdown did not receive a shutdown complete message")) << log();
}

TEST_F(ScriptingHost, PeerTextCannotForgeALogLine) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    const auto client = scriptingClient();
    ASSERT_EQ(connect(*client), "CONNECTED");
    EXPECT_EQ(script(*client, R"({"method":"GetEnvironmentValue","id":1,"params":["x\r\nERROR FORGED"]})"),
              R"({"error":null,"id":1,"result":""})");
    EXPECT_TRUE(host().waitForLog(R"(JSON parser requesting environment string: x\r\nERROR FORGED)"))
        << log();
    const std::string written = host().log();
    EXPECT_EQ(written.find("\nERROR FORGED"), std::string::npos) << written;
    EXPECT_EQ(written.find("\rERROR FORGED"), std::string::npos) << written;
}

} // namespace
} // namespace scriptinghosttest
