// The auto operator load state through the dialogue fixture: the wait for the headset's
// association, confirmation, the choice among the headset's operators on a wireless headset, the
// not-found and error answers, and the ways the state is abandoned.
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientAutoOperatorLoadState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadOperatorState.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeHeadsetConnectMonitor.h"
#include "testing/dialogue/FakeUtilities.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Tests enter the state on a dialogue built from fakes, complete the outstanding
// getOperConfigByHeadsetId request with a chosen reply, post numbered messages or advance the
// clock, and then compare prompts, state and pending operator. The headset address and the connect
// monitor are set before entry, and a reply can be completed only once entry has made the request.
// Tests that walk through several cases build a new DialogueFixture for each, so prompts and calls
// of one case cannot satisfy the checks of the next.
const auto& dataRoot = testsupport::processDataRoot();

using dialoguetest::DialogueFixture;
using dialoguetest::FakeMgmt;
using Pairs = std::vector<std::pair<std::string, std::string>>;

const std::map<std::string, std::string> JANE{{"_OperatorPk", "11"}, {"OperName", "Jane"}};

class AutoOperatorLoad : public ::testing::Test {
protected:
    AutoOperatorLoad() {
        f.utilities->setHeadsetAddress("00:11:22:33:44:55");
        f.utilities->setHeadsetConnectMonitor(monitor);
    }
    void enter() { f.enter(VoiceClientAutoOperatorLoadState::instance()); }
    // Completes the request the state made on entry, so enter() must come first. An empty pairs
    // leaves reply.recent as configReply made it. The ASSERT returns from this helper alone, so
    // the calling test runs on after a failure.
    void answer(int32_t status, const std::map<std::string, std::string>& config, Pairs pairs = {}) {
        FakeMgmt::Reply reply = FakeMgmt::configReply(status, config);
        if (!pairs.empty())
            reply.recent = std::make_shared<Pairs>(std::move(pairs));
        ASSERT_TRUE(f.mgmt->complete("getOperConfigByHeadsetId", reply));
    }
    std::wstring pendingKey() const {
        return f.machine->pendingOperator ? f.machine->pendingOperator->getOperatorPk() : L"";
    }
    bool loadsOperator() const {
        return f.machine->getCurrentState() == VoiceClientLoadOperatorState::instance();
    }

    DialogueFixture f;
    std::shared_ptr<dialoguetest::FakeHeadsetConnectMonitor> monitor =
        std::make_shared<dialoguetest::FakeHeadsetConnectMonitor>();
};

// Without an answer: 60, then 192 after 20, 40 and 60 s, then the state gives up after 80 s.
TEST_F(AutoOperatorLoad, WithoutAnAnswerItRepeatsThreeTimesThenGivesUp) {
    enter();
    ASSERT_TRUE(f.mgmt->called("getOperConfigByHeadsetId 00:11:22:33:44:55"));
    EXPECT_EQ(f.spoken(), std::vector<std::wstring>{L"#60"});
    // The yellow button does nothing before the first prompt.
    f.post(6000);
    EXPECT_EQ(f.currentStateName(), L"Auto operator load");
    // The three expiries fall at 20, 40 and 60 s and each adds one 192; the next 20 s bring the
    // fourth, which ends the wait.
    EXPECT_EQ(f.advance(60000), 3);
    EXPECT_EQ(f.spoken(), (std::vector<std::wstring>{L"#60", L"#192", L"#192", L"#192"}));
    EXPECT_EQ(f.advance(20000), 1);
    EXPECT_EQ(f.spoken().back(), L"#13");
    EXPECT_TRUE(f.said(161));
    EXPECT_EQ(f.currentStateName(), L"Idle");
}

TEST_F(AutoOperatorLoad, YellowButtonCancelsOnceTheOperatorWasPrompted) {
    enter();
    EXPECT_EQ(f.advance(20000), 1);
    f.post(6000);
    EXPECT_TRUE(f.said(161));
    EXPECT_EQ(f.currentStateName(), L"Idle");
}

TEST_F(AutoOperatorLoad, FoundOperatorIsConfirmedWithTheOperatorButton) {
    enter();
    answer(0, JANE);
    EXPECT_TRUE(f.utilities->called("speakOperatorPrompt Jane"));
    EXPECT_EQ(f.currentStateName(), L"Auto operator load");
    f.post(6003);
    EXPECT_TRUE(loadsOperator());
    EXPECT_EQ(pendingKey(), L"11");
}

// Without the confirmation prompt the operator is loaded at once, unless nothing changed.
TEST_F(AutoOperatorLoad, FoundOperatorWithoutConfirmation) {
    // With false the monitor reports a change and no operator name is set, so Jane is loaded. With
    // true the headset is unchanged and the name in use equals the OperName of the answer, so the
    // dialogue goes straight on air.
    for (const bool sameHeadsetAndOperator : {false, true}) {
        SCOPED_TRACE(sameHeadsetAndOperator);
        DialogueFixture g;
        auto sameMonitor = std::make_shared<dialoguetest::FakeHeadsetConnectMonitor>();
        sameMonitor->setResult("hasHeadsetChanged", sameHeadsetAndOperator ? 0 : 1);
        g.utilities->setHeadsetConnectMonitor(sameMonitor);
        if (sameHeadsetAndOperator)
            g.utilities->setOperatorName(L"Jane");
        g.utilities->setResult("isAutoOperatorPromptEnabled", 0);
        g.enter(VoiceClientAutoOperatorLoadState::instance());
        ASSERT_TRUE(g.mgmt->complete("getOperConfigByHeadsetId", FakeMgmt::configReply(0, JANE)));
        EXPECT_FALSE(g.utilities->called("speakOperatorPrompt"));
        if (sameHeadsetAndOperator)
            EXPECT_EQ(g.currentStateName(), L"On air running task");
        else
            EXPECT_EQ(g.machine->getCurrentState(), VoiceClientLoadOperatorState::instance());
    }
}

// No association (status 8, or an answer without key or name, or no configuration at all).
TEST_F(AutoOperatorLoad, NotFoundLeadsToTheChangeOperatorMenu) {
    struct Case {
        const char* name;
        int32_t status;
        std::map<std::string, std::string> config;
        bool nullConfig;
        bool operatorLoaded;
    };
    // Status 8 wins over a complete configuration, and status 0 does not help when the name is
    // missing. Status 3 without a configuration also counts as not found, whereas status 3 with
    // JANE is reported as an error in ErrorAnswerReportsTheFailure.
    for (const Case& c :
         {Case{"status 8", 8, JANE, false, false}, Case{"no name", 0, {{"_OperatorPk", "11"}}, false, true},
          Case{"no configuration", 3, {}, true, false}}) {
        SCOPED_TRACE(c.name);
        DialogueFixture g;
        if (c.operatorLoaded)
            g.utilities->setOperatorName(L"Joe");
        g.enter(VoiceClientAutoOperatorLoadState::instance());
        FakeMgmt::Reply reply = FakeMgmt::configReply(c.status, c.config);
        if (c.nullConfig)
            reply.config.reset();
        ASSERT_TRUE(g.mgmt->complete("getOperConfigByHeadsetId", reply));
        EXPECT_TRUE(g.logger->contains(L"VC: Headset Association not found"));
        // The prompt depends on whether an operator is already loaded: 19 without one, 189
        // together with speakCurrentOperator when Joe is.
        EXPECT_EQ(g.said(19), !c.operatorLoaded);
        EXPECT_EQ(g.said(189), c.operatorLoaded);
        EXPECT_EQ(g.utilities->called("speakCurrentOperator"), c.operatorLoaded);
        EXPECT_NE(g.currentStateName(), L"Auto operator load");
        EXPECT_FALSE(g.machine->pendingOperator);
    }
}

TEST_F(AutoOperatorLoad, ErrorAnswerReportsTheFailure) {
    enter();
    answer(3, JANE);
    // The whole list is compared, so the order counts: 60 from entry, 188 for the failure, 161 for
    // the abandoned load and 13 on reaching idle.
    EXPECT_EQ(f.spoken(), (std::vector<std::wstring>{L"#60", L"#188", L"#161", L"#13"}));
    EXPECT_EQ(f.currentStateName(), L"Idle");
}

TEST_F(AutoOperatorLoad, HeadsetChangesDuringTheWaitAbandonIt) {
    enter();
    f.post(1012);
    // Without the 1012 before it this answer would bring Jane's confirmation prompt; after it the
    // load is abandoned. For 1013 below no answer is needed.
    answer(0, JANE);
    EXPECT_TRUE(f.said(161));
    EXPECT_EQ(f.currentStateName(), L"Idle");

    DialogueFixture g;
    g.enter(VoiceClientAutoOperatorLoadState::instance());
    g.post(1013);
    EXPECT_TRUE(g.said(161));
    EXPECT_EQ(g.currentStateName(), L"Idle");
}

// On a wireless headset the found operator comes first among the headset's operators.
TEST_F(AutoOperatorLoad, WirelessHeadsetOffersTheChoiceOfOperators) {
    f.utilities->setResult("getAudioInterfaceValue", 101);
    enter();
    // Jane, the found operator, moves to the front, which makes the order Jane, Joe, Ann. 6001
    // steps on to Joe, 6002 steps back to Jane, and another 6002 wraps round to Ann.
    answer(0, JANE, {{"22", "Joe"}, {"11", "Jane"}, {"33", "Ann"}});
    EXPECT_TRUE(f.utilities->isExtendedWait());
    EXPECT_EQ(f.machine->getMsToWait(), 30000);

    f.speak->clearSpoken();
    f.post(6001);
    EXPECT_EQ(f.spoken(), std::vector<std::wstring>{L"Joe"});
    EXPECT_TRUE(f.utilities->called("displayTextType8 Joe"));
    f.post(6002);
    f.post(6002); // back to Jane, then from the first to the last: Ann
    EXPECT_EQ(f.spoken(), (std::vector<std::wstring>{L"Joe", L"Jane", L"Ann"}));
    f.post(6003);
    EXPECT_TRUE(loadsOperator());
    // 6003 takes the operator last offered, Ann, not the one the server found.
    EXPECT_EQ(pendingKey(), L"33");
    EXPECT_EQ(f.machine->pendingOperator->getOperName(), L"Ann");
}

TEST_F(AutoOperatorLoad, ChoiceIsOfferedOnlyOnAWirelessHeadsetWithOtherOperators) {
    struct Case {
        const char* name;
        uint32_t audioInterface;
        Pairs pairs;
    };
    // Each case lacks one condition: the first has another operator but interface 100, the second
    // has interface 101 but only Jane herself in the list. Both keep the 20 s wait instead of the
    // 30 s of a choice.
    for (const Case& c :
         {Case{"wired", 100, {{"22", "Joe"}}}, Case{"only the found one", 101, {{"11", "Jane"}}}}) {
        SCOPED_TRACE(c.name);
        DialogueFixture g;
        g.utilities->setResult("getAudioInterfaceValue", c.audioInterface);
        g.enter(VoiceClientAutoOperatorLoadState::instance());
        FakeMgmt::Reply reply = FakeMgmt::configReply(0, JANE);
        reply.recent = std::make_shared<Pairs>(c.pairs);
        ASSERT_TRUE(g.mgmt->complete("getOperConfigByHeadsetId", reply));
        EXPECT_FALSE(g.utilities->isExtendedWait());
        EXPECT_EQ(g.machine->getMsToWait(), 20000);
    }
}

TEST_F(AutoOperatorLoad, TurningOffAndOtherMessages) {
    enter();
    // 6007 is only logged as unhandled, and the state still reacts to the 6010 that follows.
    f.post(6007);
    EXPECT_TRUE(
        f.logger->contains(L"Unhandled message in processing headset association state handler: 6007"));
    f.post(6010);
    EXPECT_EQ(f.currentStateName(), L"Shutdown");
}

} // namespace
