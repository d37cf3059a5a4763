// The real host on the shipped data root with the call-home listener its management server
// ordered: sixteen idle peers of another user on the call-home port, each cut off at the end of
// its life and back at once, for over a hundred cut-offs. The log grows by a line per gate
// interval, which counts those held back, and the peers make no call-home.
#include "testing/hostile/HostilePeer.h"
#include "testing/hostile/ShippedHostFixture.h"
#include "testing/mgmt-server/FakeMgmtServer.h"
#include "testing/support/FreePort.h"
#include "testing/support/LoopbackListener.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace hostiletest {
namespace {

using namespace std::chrono_literals;

constexpr auto CONTACT_BOUND = 60s;
// The peers' life on the port, and the interval of its gated lines (the default).
constexpr int LIFE_SECONDS = 2;
constexpr int INTERVAL_SECONDS = 5;
constexpr unsigned IDLE_PEERS = 16;
// Eight rounds of cut-offs: before the gate, a line each.
constexpr unsigned CUT_OFFS = 8 * IDLE_PEERS;

size_t occurrences(const std::string& text, const std::string& fragment) {
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

class HostileCallHome : public ShippedHostTest {
protected:
    void SetUp() override {
        if (auto why = testsupport::otherUserUnavailable())
            GTEST_SKIP() << *why;
        ShippedHostTest::SetUp();
    }

    std::string moreConfiguration() const override {
        const std::string url = "http://127.0.0.1:" + std::to_string(m_serverPort) + "/Harborstaple/Tmgr";
        return managementServerConfiguration(url) + "\"HCNotificationTimeoutSeconds\"=\"" +
               std::to_string(LIFE_SECONDS) + "\"\n" + "\"HCNotificationIntervalSeconds\"=\"" +
               std::to_string(INTERVAL_SECONDS) + "\"\n";
    }

    const uint16_t m_serverPort = testsupport::freeLoopbackPort();
    const uint16_t m_callHomePort = testsupport::freeLoopbackPort();
    const std::string m_serverFolder = testsupport::makeFreshFolder(root(), "mgmt-server");
};

TEST_F(HostileCallHome, IdlePeersOfAnotherUserLeaveTheLogALinePerInterval) {
    // The server's first reply orders the call-home listener.
    testsupport::writeFile(
        m_serverFolder + "scenario.json",
        R"({"default": [{"body": "<terminalCommandResponse commandID='{commandID}'>)"
        R"(<actionQueue><actionItem id='1' type='notificationSetup'><status>new</status>)"
        R"(<notificationSetup><rate>15</rate><port type='tcp' number=')" +
            std::to_string(m_callHomePort) +
            R"('/></notificationSetup></actionItem></actionQueue></terminalCommandResponse>"},)"
            R"({"body": "<terminalCommandResponse commandID='{commandID}'>)"
            R"(<actionQueue/></terminalCommandResponse>"}]})");
    testsupport::FakeMgmtServer server({.folder = m_serverFolder,
                                        .scenario = m_serverFolder + "scenario.json",
                                        .more = {"--port", std::to_string(m_serverPort)}});
    ASSERT_TRUE(server.ready());
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    const auto deadline = std::chrono::steady_clock::now() + CONTACT_BOUND;
    for (;;) {
        const int fd = testsupport::connectToLoopback(m_callHomePort);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no call-home listener\n" << log();
        std::this_thread::sleep_for(20ms);
    }

    remoteBarrier("call-home peers begin");
    const auto start = std::chrono::steady_clock::now();
    const size_t callHomesBefore = occurrences(hostLog(), "Got TCP CALL HOME notification");
    {
        const auto peers = hostilePeer(testsupport::asOtherUser({}), rpchosttest::PEER_BOUND);
        const std::string churn = ask(*peers, "CHURN tcp:" + std::to_string(m_callHomePort) + " " +
                                                  std::to_string(IDLE_PEERS) + " -");
        ASSERT_EQ(churn.rfind("CHURN ", 0), 0u) << churn;
        EXPECT_GE(churnDropsOnceAtLeast(*peers, CUT_OFFS, 4 * CONTACT_BOUND), CUT_OFFS) << log();
        // Cut off, the peers made no contact (their end, closing what is open, makes one).
        EXPECT_EQ(occurrences(hostLog(), "Got TCP CALL HOME notification"), callHomesBefore);
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    remoteBarrier("call-home peers end");

    const std::string text = hostLog();
    const size_t from = text.find("ProcessSpeakPrompt: call-home peers begin");
    const size_t to = text.find("ProcessSpeakPrompt: call-home peers end");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string during = text.substr(from, to - from);
    // A line per interval at most, and one more for a round at the end.
    const size_t cutOffLines = occurrences(during, "[listenForTCP ]recv timed out: ");
    EXPECT_GE(cutOffLines, 1u) << during;
    EXPECT_LE(cutOffLines, static_cast<size_t>(seconds.count() / INTERVAL_SECONDS + 2)) << during;
    EXPECT_TRUE(std::regex_search(
        during, std::regex(R"(recv timed out: 127\.0\.0\.1 \(uid )" +
                           std::to_string(testsupport::otherUserIds()->uid) +
                           R"(\) did not close within \d+ s \(\d+ more timed out since the last report\))")))
        << during;
    // What the whole log took meanwhile: the gated lines, the end of the start-up's exchange with
    // the server and the little the terminal writes itself; a line a cut-off would be twice this.
    EXPECT_LE(occurrences(during, "\n"), CUT_OFFS / 2) << during;
    stopsCleanly();
}

} // namespace
} // namespace hostiletest
