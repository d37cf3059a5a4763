// The idle, network authentication check and shutdown states through the real machine.
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientOnAirRunningTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientPairingWirelessHeadsetState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientNetworkAuthenticationCheckState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/tests/states_start_support.h"

using namespace startstatetest;

namespace {

// The tests play messages, runner callbacks and fake results against the idle state and look at
// the calls and transitions that follow. Results set before enterIdle shape what the entry itself
// does; those set afterwards only affect later messages. Tests with several cases call renew()
// first in each pass, so that no result or record is carried along.
class IdleStateTest : public StartStatesTest {
protected:
    // Idle entered from a running dialogue, with the calls of getting there forgotten.
    void enterIdle() {
        f->start();
        // Only the records are forgotten here. The results a test has set beforehand stay in force
        // for the entry that follows.
        f->clearRecords();
        f->enter(VoiceClientIdleState::instance());
    }
    static VoiceClientTaskPackage taskPackage(const std::wstring& key) {
        VoiceClientTaskPackage package;
        package.setPk(key);
        return package;
    }
    static Operator operatorWithKey(const std::wstring& key) {
        Operator op;
        op.setOperatorPk(key);
        return op;
    }
    // Position of the first call of that name in the fake's log, or npos.
    static size_t indexOf(const std::vector<std::string>& calls, const std::string& name) {
        // The whole text has to match, so a call logged with arguments is not found by its bare
        // name.
        const auto it = std::find(calls.begin(), calls.end(), name);
        // npos is the largest value of its type, so an absent call would compare as later than any
        // present one. Check for presence before comparing positions.
        return it == calls.end() ? std::string::npos : static_cast<size_t>(it - calls.begin());
    }
};

TEST_F(IdleStateTest, EntrySleepsTheRunnerWithoutAPowerOffGuard) {
    enterIdle();
    EXPECT_EQ(f->currentStateName(), L"Idle");
    EXPECT_TRUE(f->utilities->called("setDialoguePhase 1"));
    EXPECT_TRUE(f->utilities->called("sendEventControl6009"));
    const auto calls = f->runner->calls();
    ASSERT_NE(indexOf(calls, "goInactive"), std::string::npos);
    ASSERT_NE(indexOf(calls, "sleep"), std::string::npos);
    // The runner has to be made inactive before it is put to sleep; the two checks above make sure
    // that both positions are real.
    EXPECT_LT(indexOf(calls, "goInactive"), indexOf(calls, "sleep"));
    EXPECT_FALSE(f->utilities->called("startNormalPriorityActivity"));
    EXPECT_FALSE(f->utilities->called("startLowPriorityActivity"));
}

TEST_F(IdleStateTest, RunnerIsOnlyPausedWithFocusOutsideMaintenanceAndPairing) {
    struct Case {
        bool maintenance, focus, pairing, sleeps;
    };
    // The first row is the only one that sleeps. Each of the others changes just one of its three
    // conditions, which shows that any one of them is enough to prevent the pause.
    const Case cases[] = {{false, true, false, true},
                          {true, true, false, false},
                          {false, false, false, false},
                          {false, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maintenance << c.focus << c.pairing);
        renew();
        f->utilities->setResult("isMaintenanceModeActive", c.maintenance);
        f->utilities->setResult("appHasFocus", c.focus);
        f->utilities->setDravoPairingInProgress(c.pairing);
        enterIdle();
        EXPECT_EQ(f->runner->called("sleep"), c.sleeps);
        // Waiting for the recognizer belongs to maintenance mode alone; losing the focus or
        // pairing does not cause it.
        EXPECT_EQ(f->utilities->called("waitUntilRecognizerIdle"), c.maintenance);
    }
}

TEST_F(IdleStateTest, TemplatesToSendComeBeforeAnyLoadWhichStartsWhenTheyAreSent) {
    f->utilities->setResult("isTemplateSendFlagged", 1);
    f->utilities->setPendingTaskLoad(taskPackage(L"T7"));
    enterIdle();
    EXPECT_TRUE(f->utilities->called("registerTemplateSendNotification"));
    EXPECT_EQ(f->currentStateName(), L"Idle");
    // The load has not been taken over by the machine yet, so it is still waiting and not lost.
    EXPECT_FALSE(f->machine->pendingTaskPackage);

    // The flag has to be cleared before the message, because it is what held the load back during
    // the entry.
    f->utilities->setResult("isTemplateSendFlagged", 0);
    f->post(13006);
    EXPECT_TRUE(logged(L"VC: got template complete, while sleeping"));
    EXPECT_TRUE(f->utilities->called("startTaskLoad"));
    // Checked as a state that was entered, since the load may already have moved on to another
    // one.
    EXPECT_TRUE(entered(L"Load task"));
}

TEST_F(IdleStateTest, PendingTaskLoadStartsBeforeAnOperatorLoad) {
    f->utilities->setPendingTaskLoad(taskPackage(L"T7"));
    f->utilities->setPendingOperatorLoad(operatorWithKey(L"12"));
    enterIdle();
    EXPECT_TRUE(entered(L"Load task"));
    EXPECT_FALSE(entered(L"Load operator"));
    // Only one load starts at a time. The operator load must stay pending so that it can follow
    // later.
    EXPECT_TRUE(f->utilities->isOperatorLoadPending());
    const auto calls = f->runner->calls();
    EXPECT_NE(indexOf(calls, "disableUnloadProhibitor"), std::string::npos);
    // The prohibitor stays disabled once the load has really started. It is enabled again only
    // when the load is turned down, as in the next test.
    EXPECT_EQ(indexOf(calls, "enableUnloadProhibitor"), std::string::npos);
}

TEST_F(IdleStateTest, LoadThatMayNotStartStaysPendingAndTheProhibitorIsEnabledAgain) {
    f->utilities->setPendingTaskLoad(taskPackage(L"T7"));
    // The running task refuses its unload, so the idle state has to give up the start without
    // dropping the order.
    f->runner->setResult("canUnloadTaskPackage", 0);
    enterIdle();
    EXPECT_EQ(f->currentStateName(), L"Idle");
    EXPECT_TRUE(f->utilities->isTaskLoadPending());
    const auto calls = f->runner->calls();
    EXPECT_LT(indexOf(calls, "disableUnloadProhibitor"), indexOf(calls, "enableUnloadProhibitor"));

    // The running task allows its unload later: the load starts from the runner's thread.
    f->runner->setResult("canUnloadTaskPackage", 1);
    // The callback comes from the runner, outside the message posts of the test, so the transition
    // is awaited below and not checked at once.
    ASSERT_TRUE(f->runner->fireCallback(TaskRunnerCallback::taskPackageCanBeUnloaded));
    EXPECT_TRUE(f->waitForState(L"Load task"));
}

TEST_F(IdleStateTest, OrderMessagesStartTheirLoad) {
    struct Case {
        uint16_t message;
        const wchar_t* next;
    };
    // Both loads are pending in each case, so the message alone decides. 1001 starts the operator
    // load even though a task load waits, unlike the entry, where the task comes first.
    const Case cases[] = {{1001, L"Load operator"}, {1002, L"Load task"}, {1003, L"Load task"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        renew();
        enterIdle();
        // Set after the entry, because the entry would otherwise start the pending task load by
        // itself and the message would prove nothing.
        f->utilities->setPendingOperatorLoad(operatorWithKey(L"12"));
        f->utilities->setPendingTaskLoad(taskPackage(L"T7"));
        f->post(c.message);
        EXPECT_TRUE(entered(c.next));
    }
}

TEST_F(IdleStateTest, OperatorNumberMessageLoadsThatOperatorWhenAllowed) {
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        renew();
        enterIdle();
        f->utilities->setResult("canStartOperatorLoad", allowed);
        // The message carries the number as a 32-bit value and the state turns it into the
        // operator's key, so 42 becomes the text "42".
        const uint32_t number = 42;
        f->postRecord(1014, number);
        EXPECT_EQ(entered(L"Load operator"), allowed);
        if (allowed) {
            ASSERT_TRUE(f->machine->pendingOperator);
            EXPECT_EQ(f->machine->pendingOperator->getOperatorPk(), L"42");
        } else {
            // A refused request must leave nothing behind that a later load could pick up.
            EXPECT_FALSE(f->machine->pendingOperator);
        }
    }
}

TEST_F(IdleStateTest, HeadsetMessagesInactivateTheRunner) {
    enterIdle();
    // The entry already calls goInactive and sleep, so the log is emptied to see only what the
    // message causes.
    f->runner->clearCalls();
    f->post(1013);
    EXPECT_TRUE(logged(L"VC: got headset disconnect message, while sleeping"));
    // The whole list is compared, so an extra sleep after a disconnect would fail the test too.
    EXPECT_EQ(f->runner->calls(), (std::vector<std::string>{"goInactive"}));

    // Without "WakeOnHeadsetReconnect" a reconnected headset sleeps again.
    f->runner->clearCalls();
    f->post(1012);
    EXPECT_TRUE(logged(L"VC: got headset connect message, while sleeping"));
    EXPECT_EQ(f->runner->calls(), (std::vector<std::string>{"goInactive", "sleep"}));
    EXPECT_EQ(f->currentStateName(), L"Idle");
}

// With task, operator and templates in place the on-air decision leads to the network check.
TEST_F(IdleStateTest, YellowButtonReconnectedHeadsetAndRunnerWakeUpGoOnAir) {
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        renew();
        // Going on air needs a current operator and a task package in the runner. Without these
        // the same wake-ups could lead elsewhere than to the network check.
        makeCurrentOperator(L"55", L"Jane");
        f->runner->setResult("hasTaskPackage", 1);
        enterIdle();
        if (way == 0) {
            f->post(6000);
        } else if (way == 1) {
            // Set after the entry, which is early enough because it only has to count when the
            // connect message arrives.
            getConfigMgr()->setIntParam(2, L"WakeOnHeadsetReconnect", 1);
            f->post(1012);
        } else {
            ASSERT_TRUE(f->runner->fireCallback(TaskRunnerCallback::wakeup));
        }
        // The runner's wake-up may be handled on another thread, so all three ways wait for the
        // state.
        EXPECT_TRUE(f->waitForState(L"Network authentication check"));
    }
}

TEST_F(IdleStateTest, VolumeButtonsMarkTheOperatorsSettingsForTheServer) {
    const auto op = makeCurrentOperator(L"55", L"Jane");
    enterIdle();
    for (const uint16_t button : {6001, 6002}) {
        // Reset for each button, so that the mark found below comes from this press and not from
        // the one before.
        op->setParamsNeedUpdating(false);
        f->speak->clearCalls();
        f->post(button);
        EXPECT_TRUE(f->speak->called("VKillSpeech 1"));
        EXPECT_TRUE(op->getParamsNeedUpdating());
    }
    EXPECT_TRUE(f->utilities->called("volumeUp"));
    EXPECT_TRUE(f->utilities->called("volumeDown"));
}

TEST_F(IdleStateTest, PairingRequestsAreAnsweredAndTheSearchStartGoesToPairing) {
    enterIdle();
    f->utilities->setResult("isPairingAllowed", 1);
    f->post(6030);
    // The question carries the message number, which lets the answer depend on the kind of pairing
    // request.
    EXPECT_TRUE(f->utilities->called("isPairingAllowed 6030"));
    EXPECT_TRUE(logged(L"VC: DRAVO pairing button pressed... inititated pairing."));
    f->utilities->setResult("isPairingAllowed", 0);
    f->post(6031);
    EXPECT_TRUE(logged(L"VC: DRAVO pairing button pressed, but pairing not allowed now."));
    EXPECT_EQ(f->currentStateName(), L"Idle");
    // Pairing is still disallowed at this point. The start of the search goes to the pairing state
    // regardless, because only the requests ask for permission.
    f->post(6034);
    EXPECT_TRUE(entered(VoiceClientPairingWirelessHeadsetState::instance()->getName()));
}

TEST_F(IdleStateTest, TerminalWithoutAKnownHeadsetAsksToPairOneOnEntry) {
    for (const bool possible : {false, true}) {
        SCOPED_TRACE(possible);
        renew();
        f->utilities->setResult("isAutoPairingPossible", possible);
        enterIdle();
        EXPECT_EQ(f->utilities->called("postMessage 6031"), possible);
        // The entry posts the request to its own machine. This second check shows that the message
        // also came back and was handled like a pressed button.
        EXPECT_EQ(f->utilities->called("isPairingAllowed 6031"), possible);
    }
}

TEST_F(IdleStateTest, UnknownMessagesAreLoggedAndIgnored) {
    enterIdle();
    for (const uint16_t type : {1005, 6004, 6007, 6032, 6033}) {
        f->post(type);
        EXPECT_TRUE(
            f->logger->has(L"WARN Unhandled message in idle state handler: " + std::to_wstring(type)));
    }
    // This message is passed over without a warning here, while the network check state does log
    // it.
    f->post(3007);
    EXPECT_FALSE(logged(L"handler: 3007"));
    EXPECT_EQ(f->currentStateName(), L"Idle");
}

TEST_F(IdleStateTest, ChargerCradleStartsPendingWorkOrSendsTheOperatorsSettings) {
    const auto op = makeCurrentOperator(L"55", L"Jane");
    enterIdle();
    // Marked only after the entry, so the cradle message is what finds the settings changed and
    // stores them.
    op->setParamsNeedUpdating(true);
    f->post(6006);
    EXPECT_TRUE(f->utilities->called("resetDravoPairingFlags"));
    EXPECT_TRUE(f->mgmt->called("storeOperConfig"));
    EXPECT_EQ(f->currentStateName(), L"Idle");

    // With a load pending the same message starts that load.
    f->utilities->setPendingOperatorLoad(operatorWithKey(L"12"));
    f->post(6006);
    EXPECT_TRUE(entered(L"Load operator"));
}

TEST_F(IdleStateTest, LeavingWithoutAnOperatorHasNoSettingsToSend) {
    // Idle comes before any operator is loaded when no task is chosen: nothing to store, no error.
    enterIdle();
    f->post(6010);
    EXPECT_EQ(f->currentStateName(), L"Shutdown");
    EXPECT_FALSE(f->mgmt->called("storeOperConfig"));
    EXPECT_FALSE(logged(L"Invalid operator given to sendOperatorConfiguration")) << f->logger->dump();
}

TEST_F(IdleStateTest, PowerOffShutsTheRunnerDownOnceAndIsThenIgnored) {
    // The value returned here becomes the dialogue phase, which is checked further down.
    f->utilities->setResult("prepareForPowerOff", 8);
    // For this call 1 means a refusal, unlike the yes-or-no results set elsewhere.
    f->runner->setResult("shutdown", 1);
    enterIdle();
    f->post(6010);
    EXPECT_EQ(f->currentStateName(), L"Shutdown");
    EXPECT_EQ(f->runner->count("shutdown"), 1u);
    // A refused shutdown is logged and the terminal still gets ready for power off.
    EXPECT_TRUE(logged(L"Could not shutdown Runner service"));
    EXPECT_EQ(f->utilities->getDialoguePhase(), 8);

    // The log is emptied so that the search for "Unhandled" covers only the messages that arrive
    // after the shutdown.
    f->logger->clear();
    for (const uint16_t type : {6010, 6000, 8001, 3007})
        f->post(type);
    EXPECT_EQ(f->currentStateName(), L"Shutdown");
    // The second 6010 must not shut the runner down again, so the count stays at one.
    EXPECT_EQ(f->runner->count("shutdown"), 1u);
    EXPECT_FALSE(logged(L"Unhandled"));
}

// --- network authentication check ---------------------------------------------------------------

class NetworkCheckTest : public StartStatesTest {
protected:
    void enterCheck() {
        f->start();
        f->clearRecords();
        f->enter(VoiceClientNetworkAuthenticationCheckState::instance());
    }
};

TEST_F(NetworkCheckTest, ResultDecidesBetweenOnAirIdleAndWaiting) {
    struct Case {
        uint32_t result;
        const wchar_t* next; // empty: stays
        bool idlePrompt;
        bool softwareErrorLine;
    };
    // The cases keep only a pointer to the characters, so the name is held in a variable that
    // lives as long as they do.
    const std::wstring onAir = VoiceClientOnAirRunningTaskState::instance()->getName();
    // 0 goes on air and 3 keeps waiting. 2 and 7 both return to idle with the prompt, but only 2
    // is logged as a software error.
    const Case cases[] = {{0, onAir.c_str(), false, false},
                          {2, L"Idle", true, true},
                          {3, L"", false, false},
                          {7, L"Idle", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        renew();
        enterCheck();
        EXPECT_TRUE(f->utilities->called("startNetworkAuthCheck"));
        EXPECT_TRUE(f->utilities->called("setDialoguePhase 12"));
        postCheckResult(c.result);
        const auto names = f->enteredStates();
        ASSERT_FALSE(names.empty());
        if (std::wstring(c.next).empty()) {
            EXPECT_EQ(f->currentStateName(), L"Network authentication check");
        } else {
            ASSERT_GE(names.size(), 2u);
            // Entry 0 is the check itself, so entry 1 is the state its result led to, whatever was
            // entered after that.
            EXPECT_EQ(names[1], c.next);
        }
        EXPECT_EQ(f->said(13), c.idlePrompt);
        EXPECT_EQ(logged(L"Software Error during Network Authentication Mode"), c.softwareErrorLine);
        // The check has delivered its result, so the state must not stop it. This also holds for
        // 3, where the state stays.
        EXPECT_FALSE(f->utilities->called("stopNetworkAuthCheck"));
    }
}

TEST_F(NetworkCheckTest, StoppingMessagesEndTheCheckFirst) {
    struct Case {
        uint16_t message;
        const wchar_t* next;
        bool idlePrompt;
    };
    // A headset change or the yellow button returns to idle: running speech is cut off and prompt
    // 13 follows. Power off goes straight to shutdown with neither.
    const Case cases[] = {
        {1012, L"Idle", true}, {1013, L"Idle", true}, {6000, L"Idle", true}, {6010, L"Shutdown", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        renew();
        enterCheck();
        f->post(c.message);
        const auto names = f->enteredStates();
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[1], c.next);
        EXPECT_TRUE(f->utilities->called("stopNetworkAuthCheck"));
        EXPECT_EQ(f->said(13), c.idlePrompt);
        EXPECT_EQ(f->speak->called("VKillSpeech 1"), c.idlePrompt);
    }
}

TEST_F(NetworkCheckTest, ButtonsGoToTheCheckAndOtherMessagesAreLogged) {
    enterCheck();
    // These buttons are not acted on by the state but handed to the running check, each with its
    // own number.
    for (const uint16_t button : {6001, 6002, 6003}) {
        f->post(button);
        EXPECT_TRUE(f->utilities->called("sendNetworkAuthCheckMessage " + std::to_string(button)));
    }
    f->post(3007);
    EXPECT_TRUE(
        f->logger->has(L"WARN Unhandled message in network authentication check state handler: 3007"));
    // A result without its body is a failed check.
    f->post(18000);
    EXPECT_EQ(f->currentStateName(), L"Idle");
    EXPECT_TRUE(f->said(13));
}

} // namespace
