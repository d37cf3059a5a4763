// The on-air running task state and the wireless headset pairing state through the dialogue
// fixture: buttons offered to the task, word training, the runner's requests, the sleep prompt,
// and the pairing search's start, completion, failures and interruptions.
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientOnAirRunningTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientPairingWirelessHeadsetState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeBtDiscoverableMgr.h"
#include "testing/dialogue/FakeUtilities.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Two fixtures drive one state each: messages arrive through post, the runner's own requests
// through fireCallback, and the fakes record the calls and prompts that the tests compare. The
// enter helpers put in place what a test needs before entry. Results of the fakes are often
// changed only after entry, so that entry itself runs under normal conditions, and records are
// cleared so that only the reaction under test is seen. Leaving a state has effects of its own,
// such as stopping the beep or storing settings, so several checks concern the exit as much as the
// message.
const auto& dataRoot = testsupport::processDataRoot();

using dialoguetest::DialogueFixture;

enum : int32_t {
    WAKEUP = 0,
    SLEEP = 1,
    VOLUME_UP = 2,
    VOLUME_DOWN = 3,
    RESTART = 4,
    POWER_STATUS = 5,
    REPORT_PROBLEM = 6
};

class OnAir : public ::testing::Test {
protected:
    // Sets the operator before entry and clears the records after it, so later checks see only
    // what the test itself causes. The entry test still reads enqueued() afterwards, so
    // clearRecords must leave that list alone.
    void enterOnAir() {
        f.machine->currentOperator = m_operator;
        f.enter(VoiceClientOnAirRunningTaskState::instance());
        ASSERT_EQ(f.currentStateName(), L"On air running task");
        f.clearRecords();
    }
    DialogueFixture f;
    std::shared_ptr<Operator> m_operator = std::make_shared<Operator>();
};

TEST_F(OnAir, EntryWakesTheRunnerWithThePendingDeviceMessages) {
    // The messages are held in a map by number, so 3 is enqueued before 7 although 7 is given
    // first.
    f.machine->pendingDeviceMessages = {{7, L"seven"}, {3, L"three"}};
    enterOnAir();
    EXPECT_EQ(f.runner->enqueued(),
              (std::vector<std::pair<uint32_t, std::wstring>>{{3, L"three"}, {7, L"seven"}}));
    EXPECT_TRUE(f.machine->pendingDeviceMessages.empty());
    EXPECT_EQ(f.utilities->getDialoguePhase(), 7);

    // A runner that does not wake sends the dialogue to idle at once, without the idle prompt.
    DialogueFixture g;
    g.runner->setResult("wakeup", 1);
    g.enter(VoiceClientOnAirRunningTaskState::instance());
    EXPECT_EQ(g.currentStateName(), L"Idle");
    EXPECT_FALSE(g.said(13));
}

// Buttons go to the task first; training cuts them off; what the task leaves, the state does.
TEST_F(OnAir, ButtonsAndHeadsetEvents) {
    struct Case {
        const char* name;
        uint16_t type;
        bool training;
        bool taskTakes;
        const wchar_t* next;
        const char* utilityCall; // expected utilities call, empty for none
    };
    // With taskTakes false, 6001 falls through to the state, which calls volumeUp and marks the
    // operator's settings as changed; with true neither volume call is made. In training the same
    // 6001 changes nothing and 166 is said, and 1013, too, leaves the dialogue on air.
    for (const Case& c : {
             Case{"yellow taken", 6000, false, true, L"On air running task", ""},
             Case{"yellow left", 6000, false, false, L"Idle", ""},
             Case{"up left", 6001, false, false, L"On air running task", "volumeUp"},
             Case{"up taken", 6001, false, true, L"On air running task", ""},
             Case{"up in training", 6001, true, false, L"On air running task", ""},
             Case{"down left", 6002, false, false, L"On air running task", "volumeDown"},
             Case{"headset connected", 1012, false, false, L"Idle", ""},
             Case{"in the charger", 6006, false, false, L"Idle", ""},
             Case{"headset in training", 1013, true, false, L"On air running task", ""},
         }) {
        SCOPED_TRACE(c.name);
        DialogueFixture g;
        auto op = std::make_shared<Operator>();
        g.machine->currentOperator = op;
        g.enter(VoiceClientOnAirRunningTaskState::instance());
        g.clearRecords();
        g.recognizer->setResult("isTrainingActive", c.training);
        for (const char* button : {"handleButton0", "handleButton1", "handleButton2", "handleButton3"})
            g.runner->setResult(button, c.taskTakes);

        g.post(c.type);
        EXPECT_EQ(g.currentStateName(), c.next);
        EXPECT_EQ(g.said(166), c.training);
        // A zero sum shows that training is checked before the task is asked; a handler call, even
        // with its result ignored, fails the case.
        if (c.training) {
            EXPECT_EQ(g.runner->count("handleButton0") + g.runner->count("handleButton1") +
                          g.runner->count("handleButton2") + g.runner->count("handleButton3"),
                      0u);
        }
        if (std::string(c.utilityCall).empty()) {
            EXPECT_FALSE(g.utilities->called("volumeUp"));
            EXPECT_FALSE(g.utilities->called("volumeDown"));
        } else {
            EXPECT_TRUE(g.utilities->called(c.utilityCall));
            EXPECT_TRUE(op->getParamsNeedUpdating());
        }
        // Prompt 13 goes with the cases that end in Idle and with no other; wstring makes this a
        // comparison of text, not of pointers.
        EXPECT_EQ(g.said(13), std::wstring(c.next) == L"Idle");
    }
}

TEST_F(OnAir, OperatorButtonLeftByTheTaskOpensTheMenu) {
    enterOnAir();
    f.post(6003);
    EXPECT_NE(f.currentStateName(), L"On air running task");
    EXPECT_TRUE(f.runner->called("handleButton3"));
    EXPECT_TRUE(f.runner->called("goInactive"));
}

TEST_F(OnAir, TurningOffLeavesAtOnceEvenDuringTraining) {
    enterOnAir();
    f.recognizer->setResult("isTrainingActive", 1);
    f.post(6010);
    // 6010 is handled ahead of the training check, which is not even asked; otherwise training
    // would hold it back like the other messages.
    EXPECT_FALSE(f.recognizer->called("isTrainingActive"));
    EXPECT_EQ(f.currentStateName(), L"Shutdown");
}

TEST_F(OnAir, RunnerRequests) {
    enterOnAir();
    ASSERT_TRUE(f.runner->fireCallback(VOLUME_UP));
    EXPECT_TRUE(f.utilities->called("volumeUp"));
    EXPECT_TRUE(m_operator->getParamsNeedUpdating());
    ASSERT_TRUE(f.runner->fireCallback(POWER_STATUS));
    EXPECT_TRUE(f.utilities->called("speakBatteryStatus"));
    ASSERT_TRUE(f.runner->fireCallback(REPORT_PROBLEM));
    EXPECT_TRUE(f.utilities->called("writeDebugSnapshot"));

    // A restart that wakes the runner again stays on air; one that cannot goes to idle once.
    ASSERT_TRUE(f.runner->fireCallback(RESTART));
    EXPECT_EQ(f.currentStateName(), L"On air running task");
    f.runner->setResult("wakeup", 1);
    ASSERT_TRUE(f.runner->fireCallback(RESTART));
    EXPECT_EQ(f.currentStateName(), L"Idle");
    // The list runs from the clearing after entry, so a single 13 shows that the earlier requests
    // and the successful restart added no prompt here, and that the failed restart said it once. A
    // runner that fails on first entry gets no 13.
    EXPECT_EQ(f.spoken(), std::vector<std::wstring>{L"#13"});
}

TEST_F(OnAir, RunnerSleepSaysTheIdlePromptAndLeavingStoresTheOperatorsSettings) {
    auto discoverable = std::make_shared<dialoguetest::FakeBtDiscoverableMgr>();
    f.machine->setBtDiscoverableMgr(discoverable);
    m_operator->setOperatorPk(L"7");
    enterOnAir();
    m_operator->setParamsNeedUpdating(true);
    ASSERT_TRUE(f.runner->fireCallback(SLEEP));
    EXPECT_EQ(f.currentStateName(), L"Idle");
    EXPECT_TRUE(f.said(13));
    EXPECT_TRUE(discoverable->called("updateDiscoverable"));
    EXPECT_TRUE(f.utilities->called("disableSidetone"));
    EXPECT_TRUE(f.mgmt->called("storeOperConfig"));
}

TEST_F(OnAir, OtherMessagesAreWarned) {
    enterOnAir();
    f.post(3007);
    EXPECT_TRUE(f.logger->contains(L"Unhandled message in on-air running task state handler: 3007"));
    EXPECT_EQ(f.currentStateName(), L"On air running task");
}

class Pairing : public ::testing::Test {
protected:
    // Takes the fixture as a parameter so that loops can pass one per case. It sets
    // isHeadsetIdKnown to 1 on each call; a test that needs 0 must set it after entering.
    void enterPairing(DialogueFixture& g) {
        g.utilities->setResult("isHeadsetIdKnown", 1);
        g.enter(VoiceClientPairingWirelessHeadsetState::instance());
        ASSERT_EQ(g.currentStateName(), L"PairingWirelessHeadset");
    }
    DialogueFixture f;
};

TEST_F(Pairing, EntryAnnouncesThePairingAndStartsTheWaitingBeep) {
    enterPairing(f);
    EXPECT_EQ(f.spoken(), std::vector<std::wstring>{L"#194"});
    EXPECT_TRUE(f.speak->called("startPeriodicBeep 30 20 1 500"));
    EXPECT_TRUE(f.utilities->isDravoPairingInProgress());
    EXPECT_TRUE(f.runner->called("goInactive"));
    EXPECT_EQ(f.utilities->getDialoguePhase(), 1);
}

TEST_F(Pairing, CompletedSearchReturnsToIdleQuietly) {
    enterPairing(f);
    f.clearRecords();
    f.post(6032);
    EXPECT_EQ(f.currentStateName(), L"Idle");
    EXPECT_TRUE(f.speak->called("stopPeriodicBeep"));
    EXPECT_FALSE(f.said(161));
    // The search has ended by itself, so neither the stop call nor 161 is expected, unlike an exit
    // without a result.
    EXPECT_FALSE(f.utilities->called("stopDravoPairingSearch"));
    EXPECT_FALSE(f.utilities->isDravoPairingInProgress());
}

// Five failed searches in a row post the terminal state again; a completed one restarts the count.
TEST_F(Pairing, FailedSearchesAreCountedAcrossVisits) {
    auto failOnce = [&] {
        enterPairing(f);
        f.post(6033);
        EXPECT_EQ(f.currentStateName(), L"Idle");
    };
    // The count outlives a visit, so the test first clears it with a completed search instead of
    // relying on a fresh start.
    enterPairing(f);
    f.post(6032); // a completed search: the count starts from 0
    f.clearRecords();
    for (int i = 0; i < 4; ++i)
        failOnce();
    EXPECT_FALSE(f.utilities->called("sendTerminalStateToDialog"));
    EXPECT_FALSE(f.said(161));
    failOnce();
    // Failures one to four post nothing, the fifth posts once, and the next four leave the total
    // at 1, as they make a new run that is still one short of five.
    EXPECT_EQ(f.utilities->count("sendTerminalStateToDialog"), 1u);
    for (int i = 0; i < 4; ++i)
        failOnce();
    EXPECT_EQ(f.utilities->count("sendTerminalStateToDialog"), 1u);
    EXPECT_FALSE(f.said(13));
}

TEST_F(Pairing, FailedSearchWithoutAKnownHeadsetAlsoSaysTheIdlePrompt) {
    enterPairing(f);
    f.utilities->setResult("isHeadsetIdKnown", 0);
    f.clearRecords();
    f.post(6033);
    EXPECT_EQ(f.spoken(), (std::vector<std::wstring>{L"#195", L"#13"}));
}

TEST_F(Pairing, ButtonsDisconnectsAndLoadCommandsCannotEndIt) {
    enterPairing(f);
    f.clearRecords();
    for (const uint16_t type : {6000, 6003, 1013, 1001, 1002, 1003, 1073, 6034})
        f.post(type);
    EXPECT_EQ(f.currentStateName(), L"PairingWirelessHeadset");
    // Leaving would have stopped the beep, so this also rules out that one message left the state
    // and a later one entered it again.
    EXPECT_FALSE(f.speak->called("stopPeriodicBeep"));
    EXPECT_TRUE(f.logger->contains(L"VC: Can't abort Pairing - Ignoring  yellow button"));
}

// Left without a search result, the search is stopped, the beep ends and 161 is said.
TEST_F(Pairing, LeavingWithoutAResultStopsTheSearch) {
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t audioInterface;
        const wchar_t* next;
        bool stopsSearch;
    };
    // 1012 ends the pairing when the interface value is 100 and leaves it running when it is 101.
    // Turning off stops the search and says 161 like the wired case, but 13 stays away because the
    // dialogue goes to Shutdown, not Idle.
    for (const Case& c : {Case{"wired headset plugged", 1012, 100, L"Idle", true},
                          Case{"wireless headset connected", 1012, 101, L"PairingWirelessHeadset", false},
                          Case{"turning off", 6010, 101, L"Shutdown", true}}) {
        SCOPED_TRACE(c.name);
        DialogueFixture g;
        enterPairing(g);
        g.utilities->setResult("getAudioInterfaceValue", c.audioInterface);
        g.clearRecords();
        g.post(c.type);
        EXPECT_EQ(g.currentStateName(), c.next);
        EXPECT_EQ(g.utilities->called("stopDravoPairingSearch"), c.stopsSearch);
        EXPECT_EQ(g.said(161), c.stopsSearch);
        EXPECT_EQ(g.said(13), c.type == 1012 && c.stopsSearch);
    }
}

TEST_F(Pairing, NewPairingRequestIsIgnoredWhilePairingAndRestartsTheVisitOtherwise) {
    enterPairing(f);
    f.utilities->setResult("isPairingAllowed", 1);
    f.post(6030);
    EXPECT_TRUE(f.logger->contains(L"VC: Ignoring 2nd pairing request (already pairing)"));
    EXPECT_EQ(f.enteredStates().size(), 1u);

    // The refusal rests on this flag, not on the current state: cleared by hand while the state is
    // still current, it lets 6031 enter the state a second time, and entry sets it again.
    f.utilities->setDravoPairingInProgress(false);
    f.post(6031);
    EXPECT_EQ(f.enteredStates(),
              (std::vector<std::wstring>{L"PairingWirelessHeadset", L"PairingWirelessHeadset"}));
    EXPECT_TRUE(f.utilities->isDravoPairingInProgress());
}

} // namespace
