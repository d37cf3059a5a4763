// The prompt path of the hostile run: a peer holding "RemoteControlSecret" (another local user
// when one can be run) has the real host speak texts with line breaks and terminal escapes. The
// remote-control thread logs each request and the speech thread each text it speaks and has
// spoken: every one of these lines stays one line of the log file, the peer's text escaped in
// it, and no CR or ESC byte reaches the file.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/hostile/ShippedHostFixture.h"
#include "testing/support/LinePeer.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace hostiletest {
namespace {

constexpr const char* REMOTE_SECRET = SECRETS[0].value;
// The speech of the shipped voice plays at real pace, the prompts one after the other.
constexpr std::chrono::seconds SPOKEN_BOUND{60};

struct Case {
    std::string text;   // as the peer sends it (Windows-1252)
    std::string logged; // as the log lines show it
};

class HostilePrompt : public ShippedHostTest {
protected:
    void SetUp() override {
        ShippedHostTest::SetUp();
        m_otherUserMissing = testsupport::otherUserUnavailable();
        if (!m_otherUserMissing)
            m_peer = testsupport::asOtherUser({});
    }

    std::optional<std::string> m_otherUserMissing;
    User m_peer; // the other user, else the test's own
};

TEST_F(HostilePrompt, ARemoteTextWithLineBreaksAndEscapesStaysInItsLogLines) {
    if (m_otherUserMissing)
        std::cout << "[ SKIPPED  ] the peer as another user: " << *m_otherUserMissing
                  << "; it runs as the own user" << std::endl;
    ASSERT_NO_FATAL_FAILURE(startShippedHost());

    const std::string forged = FORGED;
    const std::vector<Case> cases = {
        {"hostile prompt one\r\n" + forged + " after a line break",
         "hostile prompt one\\r\\n" + forged + " after a line break"},
        {"hostile prompt two\r" + forged + " after a return",
         "hostile prompt two\\r" + forged + " after a return"},
        {"hostile prompt three\n" + forged + " after a line feed",
         "hostile prompt three\\n" + forged + " after a line feed"},
        {"hostile prompt four \x1b[2J cleared \x1b[31m red \x1b]0;title\x07 end",
         "hostile prompt four \\x1B[2J cleared \\x1B[31m red \\x1B]0;title\\x07 end"},
    };
    for (const Case& c : cases)
        remote(m_peer, "shorthex:SP:" + testsupport::toHex(c.text), REMOTE_SECRET);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_TRUE(host().waitForLog("ProcessSpeakPrompt: " + c.logged, 2 * ANSWER_BOUND)) << log();
        // The speech thread's line once the text is spoken: escaped on the new code, the raw
        // text (whose start this also is) on the old.
        ASSERT_TRUE(
            host().waitForLog("Done Speaking: **" + c.logged.substr(0, c.logged.find('\\')), SPOKEN_BOUND))
            << log();
        EXPECT_TRUE(host().logHas("##" + c.logged + "##"));
        EXPECT_TRUE(host().logHas("Done Speaking: **" + c.logged + "**"));
    }

    // Each line of the file is one log call's: none begins with the peer's text.
    expectLogLinesWhole(hostLog());
}

} // namespace
} // namespace hostiletest
