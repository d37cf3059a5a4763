// The console tool with a credential set, attacked by peers of another local user: connections
// that never authenticate and come back whenever they are dropped do not keep the tool's own user
// from an answer, and a few thousand short connections, refused or served, leave the tool's
// output a few lines longer.
#include "Farwarden/tests/FarwardenTool.h"
#include "testing/hostile/HostilePeer.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/LinePeer.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using farwardentest::call;
using farwardentest::Clock;

constexpr const char* CREDENTIAL = "s3cret";
constexpr const char* VERSION_REQUEST = R"({"id":1,"method":"farwarden.getVersion","params":[]})";
constexpr const char* VERSION = "1.1.20110725160124";
const std::string AUTHENTICATE =
    std::string(R"({"id":0,"method":"authenticate","params":[")") + CREDENTIAL + "\"]}";

// Far more than the tool's 32 connections: before the mend they held every one, each for the
// authentication time (2 s), and came back behind the ones still waiting, so that the own user's
// connection was accepted only after some rounds of theirs.
constexpr int ATTACKERS = 100;
// The own user's two connections, its authentication and its answer, all together.
constexpr auto OWNER_BOUND = 3s;
constexpr auto PEER_BOUND = 60s;
constexpr auto STOP_BOUND = 5s;

// The end of the tool's output, for a failure's message.
std::string tail(const std::string& output) {
    return output.substr(output.size() - std::min<size_t>(output.size(), 4000));
}

// The hostile peer run as the other user.
std::unique_ptr<testsupport::LinePeer> otherUsersPeer() {
    return hostiletest::hostilePeer(testsupport::asOtherUser({}), PEER_BOUND);
}

class HostileFarwarden : public ::testing::Test, protected farwardentest::ToolRun {
protected:
    void SetUp() override {
        if (auto why = testsupport::otherUserUnavailable())
            GTEST_SKIP() << *why;
    }
};

struct LockOutCase {
    const char* name;
    const char* sendHex; // what each attacker sends once it is connected
};

void PrintTo(const LockOutCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileFarwardenLockOut : public HostileFarwarden, public ::testing::WithParamInterface<LockOutCase> {};

TEST_P(HostileFarwardenLockOut, TheOwnUserIsAnsweredWhileUnauthenticatedPeersHangOn) {
    const LockOutCase& c = GetParam();
    startTool({}, {std::string("credential = ") + CREDENTIAL});
    const auto attackers = otherUsersPeer();
    // Those the listener did not take yet are opened again with the ones the tool drops.
    const std::string churn = hostiletest::ask(*attackers, "CHURN tcp:" + std::to_string(m_port) + " " +
                                                               std::to_string(ATTACKERS) + " " + c.sendHex);
    ASSERT_EQ(churn.rfind("CHURN ", 0), 0u) << churn;
    // The tool drops them and they come back: as many drops as connections at least.
    const unsigned before = hostiletest::churnDropsOnceAtLeast(*attackers, ATTACKERS, PEER_BOUND / 2);
    EXPECT_GE(before, unsigned(ATTACKERS)) << tail(m_tool.output());

    const auto start = Clock::now();
    // A place, not a pass: the own user must present the credential too.
    const Json::Value refused = call(connectTool(), VERSION_REQUEST, OWNER_BOUND);
    EXPECT_EQ(refused["error"], "Authentication required.") << refused;
    const int sock = connectTool();
    const Json::Value granted = call(sock, AUTHENTICATE, OWNER_BOUND);
    EXPECT_EQ(granted["result"], true) << granted;
    const Json::Value reply = call(sock, VERSION_REQUEST, OWNER_BOUND);
    EXPECT_EQ(reply["result"], VERSION) << reply;
    EXPECT_LT(Clock::now() - start, OWNER_BOUND) << "the own user waited behind the other user's peers";

    // The attack was on meanwhile: the peers past the places of those that owe the credential
    // were turned away at once, those with a place lose it when their time is up.
    EXPECT_TRUE(m_tool.waitForOutput("connections are already waiting to authenticate", 10s))
        << tail(m_tool.output());
    EXPECT_TRUE(m_tool.waitForOutput("No authentication within 2000 ms", 10s)) << tail(m_tool.output());
    EXPECT_GT(hostiletest::churnDropsOnceAtLeast(*attackers, before + 1, PEER_BOUND / 2), before);
    // A stop while they still hang on ends the tool promptly and cleanly.
    ASSERT_TRUE(m_tool.signal(SIGTERM));
    EXPECT_EQ(m_tool.exitCode(STOP_BOUND), 0) << tail(m_tool.output());
}

INSTANTIATE_TEST_SUITE_P(
    Farwarden, HostileFarwardenLockOut,
    ::testing::Values(LockOutCase{"Silent", "-"},
                      // {"id":1,"method":"authenticate","params":[" and no more
                      LockOutCase{"PartOfARequest",
                                  "7b226964223a312c226d6574686f64223a2261757468656e74696361746522"
                                  "2c22706172616d73223a5b22"}),
    [](const ::testing::TestParamInfo<LockOutCase>& info) { return std::string(info.param.name); });

struct FloodCase {
    const char* name;
    std::vector<std::string> transportLines;
};

void PrintTo(const FloodCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileFarwardenFlood : public HostileFarwarden, public ::testing::WithParamInterface<FloodCase> {};

// Connections paced over more than the gates' interval (10 s), so that each kind of line is
// printed again with the number held back; none begun past the time.
constexpr int SHORT_CONNECTIONS = 3000;
constexpr int CONNECTIONS_A_SECOND = 250;
constexpr int FLOOD_SECONDS = 40;
// Lines the tool may add meanwhile: each gated kind twice or three times, and the own user's call.
constexpr size_t MOST_LINES = 100;

size_t lineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The number a line of the output gives for those held back, or -1 when there is no such line.
long heldBack(const std::string& output, const std::string& line, const std::string& what) {
    std::smatch match;
    const std::regex pattern(line + " \\((\\d+) more " + what + " since the last report\\)");
    return std::regex_search(output, match, pattern) ? std::atol(match[1].str().c_str()) : -1;
}

TEST_P(HostileFarwardenFlood, ShortConnectionsLeaveTheOutputBounded) {
    const FloodCase& c = GetParam();
    startTool({}, c.transportLines);
    const size_t before = lineCount(m_tool.output());
    // A request without the credential, random bytes or nothing, one in three ended by a reset.
    const std::string sent = hostiletest::ask(
        *otherUsersPeer(), "FLOOD tcp:" + std::to_string(m_port) + " " + std::to_string(SHORT_CONNECTIONS) +
                               " " + std::to_string(CONNECTIONS_A_SECOND) + " " +
                               std::to_string(FLOOD_SECONDS) + " " + testsupport::toHex(VERSION_REQUEST) +
                               ",junk,- resets");
    ASSERT_EQ(sent.rfind("DONE ", 0), 0u) << sent;

    // The own user is still served.
    const int sock = connectTool();
    if (!c.transportLines.empty()) {
        const Json::Value granted = call(sock, AUTHENTICATE, 10s);
        EXPECT_EQ(granted["result"], true) << granted;
    }
    const Json::Value reply = call(sock, VERSION_REQUEST, 10s);
    EXPECT_EQ(reply["result"], VERSION) << reply;

    const std::string output = m_tool.output();
    EXPECT_LE(lineCount(output) - before, MOST_LINES) << tail(output);
    EXPECT_GT(heldBack(output, "TcpServerTransport: acceptClientConnection", "accepted"), 0) << tail(output);
    EXPECT_GT(heldBack(output, "TcpServerTransport: releaseClientConnection", "released"), 0) << tail(output);
}

INSTANTIATE_TEST_SUITE_P(
    Farwarden, HostileFarwardenFlood,
    ::testing::Values(FloodCase{"WithCredential", {std::string("credential = ") + CREDENTIAL}},
                      FloodCase{"WithoutCredential", {}}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

} // namespace
