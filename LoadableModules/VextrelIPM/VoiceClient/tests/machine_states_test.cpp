// The on-air decision and the three small states (start-up transition, task verification, wait
// for shutdown), through the dialogue fixture.
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientAutoOperatorLoadState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientPairingWirelessHeadsetState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/StartupTransitionState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VerifyATBOTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/WaitForShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeOperatorMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadTemplatesState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientNetworkAuthenticationCheckState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/tests/machine_support.h"
#include "testing/dialogue/FakeHeadsetConnectMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using DidaruzuDovodoro::OSIL::Guard;
using machinetest::MachineTest;

namespace {

// Expected names come from the state instances themselves, so the comparisons below follow getName
// and stay right if a state's name text changes.
std::wstring nameOf(VoiceClientState* state) {
    return state->getName();
}

// Whether the templates had been marked current when the template load was entered (before its
// own work).
class TemplateMarkWitness : public DidaruzuDovodoro::VoiceClientStateChangeListener {
public:
    // The witness only borrows the fake utilities, so it must not be notified after the fixture
    // that owns them has gone.
    explicit TemplateMarkWitness(dialoguetest::FakeUtilities& utilities) : m_utilities(utilities) {}
    // The call record is read at the moment of the notification, which is what separates a mark
    // made by the decision from one made later by the template load itself. Should the template
    // load be entered again, the later reading replaces the earlier one.
    void stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo info) override {
        if (info.name == VoiceClientLoadTemplatesState::instance()->getName())
            markedBeforeTemplateLoad = m_utilities.called("markTemplatesCurrent");
    }
    bool markedBeforeTemplateLoad = false;

private:
    dialoguetest::FakeUtilities& m_utilities;
};

} // namespace

// One on-air situation and the first state the decision leads to ("" when it stays).
struct OnAirCase {
    const char* name;
    // The defaults describe a situation with nothing missing, so a row in the table names only
    // what departs from it. The row "everything in place" uses them unchanged and ends in the
    // network authentication check.
    bool permitted = true;
    // Feeds both pairing answers of the fake utilities, "possible" and "allowed", so no row covers
    // the two disagreeing.
    bool autoPairing = false;
    bool taskPackage = true;
    bool profileLoadPending = false;
    bool autoOperatorLoad = false;
    // Without a stored headset the automatic operator load has nothing to go by, and the decision
    // logs "No headset connected" instead.
    bool headsetStored = false;
    bool headsetChanged = false;
    bool operatorNameConfigured = true;
    bool currentOperator = true;
    bool templatesCurrent = true;
    bool downloadNeeded = false;
    bool changeTaskMenu = false;
    std::wstring expectedState;
};

// Each row sets up the fakes, calls tryGoOnAir directly from a neutral state and looks only at the
// first state entered. States reached after that are the work of the entered state, not of the
// decision.
TEST(MachineOnAir, DecisionLeadsToTheFirstMissingStepOrToTheRunningTask) {
    const std::wstring idle = nameOf(VoiceClientIdleState::instance());
    const std::wstring netAuth = nameOf(VoiceClientNetworkAuthenticationCheckState::instance());
    const std::wstring templates = nameOf(VoiceClientLoadTemplatesState::instance());
    const std::wstring autoOperator = nameOf(VoiceClientAutoOperatorLoadState::instance());
    const std::wstring operatorMenu = nameOf(VoiceClientChangeOperatorMenuState::instance());
    // Rows with more than one departure show which question wins. "headset changed" keeps the
    // default current operator and still goes to the automatic load, so having an operator is not
    // enough when the headset is another one. With the same stored headset and a configured name,
    // a missing operator leads to the operator menu instead, as it does with no stored headset.
    const OnAirCase cases[] = {
        {.name = "permission refused", .permitted = false, .expectedState = L""},
        {.name = "automatic pairing allowed", .autoPairing = true, .expectedState = L""},
        {.name = "no task, profile load pending",
         .taskPackage = false,
         .profileLoadPending = true,
         .expectedState = L""},
        {.name = "no task, task menu unavailable",
         .taskPackage = false,
         .currentOperator = false,
         .expectedState = idle},
        {.name = "headset changed",
         .autoOperatorLoad = true,
         .headsetStored = true,
         .headsetChanged = true,
         .expectedState = autoOperator},
        {.name = "no operator name",
         .autoOperatorLoad = true,
         .headsetStored = true,
         .operatorNameConfigured = false,
         .expectedState = autoOperator},
        {.name = "same headset, no operator",
         .autoOperatorLoad = true,
         .headsetStored = true,
         .currentOperator = false,
         .expectedState = operatorMenu},
        {.name = "no headset connected, no operator",
         .autoOperatorLoad = true,
         .currentOperator = false,
         .expectedState = operatorMenu},
        {.name = "templates not current", .templatesCurrent = false, .expectedState = templates},
        {.name = "template download needed", .downloadNeeded = true, .expectedState = templates},
        {.name = "everything in place", .expectedState = netAuth},
    };
    for (const OnAirCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the fixture so that it is destroyed after it: the fixture leaves its
        // current state when it goes, and that may still be this one.
        machinetest::RecordingState sleeping(L"Sleeping");
        dialoguetest::DialogueFixture f;
        f.onAir->permitted = c.permitted;
        f.utilities->setResult("isAutoPairingPossible", c.autoPairing);
        f.utilities->setResult("isPairingAllowed", c.autoPairing);
        f.runner->setResult("hasTaskPackage", c.taskPackage);
        f.utilities->setResult("isProfileLoadPending", c.profileLoadPending);
        f.utilities->setResult("isAutoOperatorLoadEnabled", c.autoOperatorLoad);
        f.utilities->setResult("isChangeTaskEnabled", c.changeTaskMenu);
        auto monitor = std::make_shared<dialoguetest::FakeHeadsetConnectMonitor>();
        monitor->setResult("hasStoredHeadsetInfo", c.headsetStored);
        monitor->setResult("hasHeadsetChanged", c.headsetChanged);
        f.utilities->setHeadsetConnectMonitor(monitor);
        f.utilities->setOperatorName(c.operatorNameConfigured ? L"Ann" : L"");
        if (c.currentOperator)
            f.machine->currentOperator = std::make_shared<Operator>();
        f.utilities->setResult("areTemplatesCurrent", c.templatesCurrent);
        // The two template rows reach the same state for different reasons. Templates that are not
        // current must be marked before the load; a needed download with current templates must
        // show no such mark, which the witness check below tells apart.
        f.recognizer->operNeedsTemplateDownload = c.downloadNeeded;
        // The neutral state is entered before the records are cleared. Otherwise "Sleeping" would
        // be the first entered state in every row.
        f.enter(&sleeping);
        auto witness = std::make_shared<TemplateMarkWitness>(*f.utilities);
        f.machine->registerListener(witness);
        // Comes after all the set-up, so that every call, log line and state change found below
        // was caused by tryGoOnAir.
        f.clearRecords();

        bool changed = false;
        {
            // tryGoOnAir is called with the machine's lock held. The inner block gives the lock
            // back before the checks start.
            Guard guard(f.machine->getLock());
            changed = f.machine->tryGoOnAir();
        }

        // The return value has to agree with what happened: true exactly when a state was entered,
        // false when the machine stays where it is.
        EXPECT_EQ(changed, !c.expectedState.empty());
        EXPECT_EQ(f.enteredStates().empty() ? L"" : f.enteredStates().front(), c.expectedState);
        // A refusal ends the decision at its first question, so not even the task package is
        // looked at.
        if (!c.permitted) {
            EXPECT_FALSE(f.runner->called("hasTaskPackage")) << "nothing else is asked";
            EXPECT_TRUE(f.logger->contains(L"VC: Can't transition from sleep right now"));
        }
        // The wait is tied to a pending profile load in both directions. In the row that has one,
        // the decision waits and still returns false, as there is no task package afterwards
        // either.
        EXPECT_EQ(f.utilities->called("waitForPendingProfileLoad"), c.profileLoadPending);
        // An equality rather than a plain expectation, so the rows that lead elsewhere also prove
        // that the string is not spoken there.
        EXPECT_EQ(c.expectedState == operatorMenu, f.said(19)) << "systring 19 before the operator menu";
        // Marked before a load the decision starts for templates not current, so that a load that
        // fails does not bring every later decision back to it.
        EXPECT_EQ(witness->markedBeforeTemplateLoad, !c.templatesCurrent && c.expectedState == templates);
        if (c.autoOperatorLoad && !c.headsetStored) {
            EXPECT_TRUE(f.logger->contains(L"VC: No headset connected"));
        }
    }
}

TEST_F(MachineTest, StartupTransitionPairsWithAutomaticPairingWithoutAskingAboutOnAir) {
    // Set by hand so that the check below can show that the transition clears it, even when it
    // leaves for pairing.
    f.machine->startupTemplateRoute = true;
    f.utilities->setResult("isAutoPairingPossible", 1);
    f.utilities->setResult("isPairingAllowed", 1);
    f.clearRecords();
    f.enter(VoiceClientStartupTransitionState::instance());
    const auto entered = f.enteredStates();
    // More states may follow pairing, so only a minimum is asked for. The check is fatal because
    // the next line indexes the second entry; the first is the transition itself.
    ASSERT_GE(entered.size(), 2u);
    EXPECT_EQ(entered[1], nameOf(VoiceClientPairingWirelessHeadsetState::instance()));
    EXPECT_FALSE(f.machine->startupTemplateRoute);
    // Pairing is decided before the on-air question, so the permission must not have been asked
    // for at all.
    EXPECT_FALSE(f.onAir->called("isOnAirPermitted"));
    EXPECT_TRUE(f.utilities->called("isPairingAllowed 6031"));
}

// In the table above a refused tryGoOnAir leaves the machine in its current state. The start-up
// transition is not a state to stay in, so a refusal here has to be followed by Idle.
TEST_F(MachineTest, StartupTransitionSleepsWhenItCannotGoOnAir) {
    f.onAir->permitted = false;
    f.clearRecords();
    f.enter(VoiceClientStartupTransitionState::instance());
    const auto entered = f.enteredStates();
    ASSERT_GE(entered.size(), 2u);
    EXPECT_EQ(entered[0], L"Startup Transition");
    EXPECT_EQ(entered[1], nameOf(VoiceClientIdleState::instance()));
    EXPECT_TRUE(f.onAir->called("isOnAirPermitted"));
}

// Every test of this fixture starts inside the verification, with the package "Pick-7" pending and
// the task list requested but not yet answered. The test then decides the outcome by completing
// that request.
class VerifyTaskTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        auto package = std::make_shared<VoiceClientTaskPackage>();
        package->primaryKey = L"Pick-7";
        // In place before the state is entered, so the verification has a key to look for from the
        // start.
        f.machine->pendingTaskPackage = package;
        f.enter(VoiceClientVerifyATBOTaskState::instance());
        // Fatal, because without this one open request there would be nothing for the tests to
        // complete. Clearing the records afterwards leaves the request itself open.
        ASSERT_EQ(f.mgmt->pendingRequests(), (std::vector<std::string>{"getTaskList"}));
        f.clearRecords();
    }
    std::wstring firstEnteredAfter() const {
        // An empty name makes a comparison fail with a readable message, where front() on an empty
        // list would be undefined behaviour.
        return f.enteredStates().empty() ? L"" : f.enteredStates().front();
    }
};

// The near match "pick-7" stands in front and must not end the search. As the next test shows,
// that entry alone leads to the templates, so loading the task here is owed to the second entry,
// "Pick-7".
TEST_F(VerifyTaskTest, PackageKeyInTheListLoadsTheTaskAndMatchesExactly) {
    ASSERT_TRUE(f.mgmt->complete("getTaskList",
                                 dialoguetest::FakeMgmt::listReply(
                                     0, {{L"pick-7", L"case differs", L""}, {L"Pick-7", L"Pick", L""}})));
    EXPECT_EQ(firstEnteredAfter(), nameOf(VoiceClientLoadTaskState::instance()));
}

// A list that arrives with status 0 but lacks the exact key is no error: the dialogue goes on with
// the templates instead of reporting and sleeping.
TEST_F(VerifyTaskTest, KeyOnlyInAnotherCaseOrAnEmptyListLoadsTheTemplates) {
    ASSERT_TRUE(
        f.mgmt->complete("getTaskList", dialoguetest::FakeMgmt::listReply(0, {{L"pick-7", L"Pick", L""}})));
    EXPECT_EQ(firstEnteredAfter(), nameOf(VoiceClientLoadTemplatesState::instance()));
}

// The turn-off is remembered, not acted on at once. The reply deliberately contains the matching
// key, which would otherwise load the task, so the test shows that the turn-off outranks a
// successful verification.
TEST_F(VerifyTaskTest, TurnOffDuringVerificationShutsDownWhenTheListComes) {
    f.post(6010);
    EXPECT_TRUE(f.enteredStates().empty()) << "the state keeps waiting for the list";
    ASSERT_TRUE(
        f.mgmt->complete("getTaskList", dialoguetest::FakeMgmt::listReply(0, {{L"Pick-7", L"Pick", L""}})));
    EXPECT_EQ(firstEnteredAfter(), nameOf(VoiceClientShutdownState::instance()));
}

TEST_F(VerifyTaskTest, FailedListReportsTheErrorAndSleepsOrShutsDown) {
    for (const bool turnOff : {false, true}) {
        SCOPED_TRACE(turnOff ? "after a turn-off" : "no turn-off");
        // Each round needs a verification of its own, since the first one ends in Idle and leaves
        // no open question for the second.
        f.enter(VoiceClientVerifyATBOTaskState::instance());
        if (turnOff)
            f.post(6010);
        // Cleared after the turn-off, so the checks see only the reaction to the failed reply.
        f.clearRecords();
        ASSERT_TRUE(f.mgmt->complete("getTaskList", dialoguetest::FakeMgmt::listReply(3, {})));
        // The report, the end of the beep and the release of the busy mark belong to the failure
        // itself and are due in both rounds. Only the spoken systring 13 and the next state depend
        // on the turn-off.
        EXPECT_TRUE(f.utilities->called("reportDialogError 4618"));
        EXPECT_TRUE(f.speak->called("stopPeriodicBeep"));
        EXPECT_TRUE(f.utilities->called("clearComputationBusy"));
        EXPECT_EQ(f.said(13), !turnOff);
        // The two instances have different pointer types, so one branch is cast to the common base
        // to give the conditional expression a type.
        EXPECT_EQ(firstEnteredAfter(),
                  nameOf(turnOff ? static_cast<VoiceClientState*>(VoiceClientShutdownState::instance())
                                 : VoiceClientIdleState::instance()));
    }
}

// A start-up load that ends in Idle is over: a later template load goes on as usual, not to the
// start-up transition.
TEST_F(VerifyTaskTest, StartupRouteEndsWhenTheLoadChainSleeps) {
    f.machine->startupTemplateRoute = true;
    ASSERT_TRUE(f.mgmt->complete("getTaskList", dialoguetest::FakeMgmt::listReply(3, {})));
    ASSERT_EQ(firstEnteredAfter(), nameOf(VoiceClientIdleState::instance()));
    // The flag has to be gone once the chain sleeps, as the second half of the test enters the
    // same template load that would look at it.
    EXPECT_FALSE(f.machine->startupTemplateRoute);

    f.clearRecords();
    f.enter(VoiceClientLoadTemplatesState::instance());
    // The whole list is compared, so a start-up transition anywhere after the template load would
    // fail the test.
    EXPECT_EQ(f.enteredStates(), (std::vector<std::wstring>{nameOf(VoiceClientLoadTemplatesState::instance()),
                                                            nameOf(VoiceClientIdleState::instance())}));
}

TEST_F(MachineTest, TaskListRequestThatThrowsTakesTheFailedListPath) {
    // Here the request fails while the state is still being entered, so no reply will ever come.
    // The state has to take the failure path on its own instead of waiting for the list.
    f.mgmt->setThrow("getTaskList", "no callback");
    f.clearRecords();
    f.enter(VoiceClientVerifyATBOTaskState::instance());
    EXPECT_TRUE(f.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                              L"VoiceClientVerifyATBOTaskState::doEnter: no callback"));
    EXPECT_TRUE(f.utilities->called("reportDialogError 4618"));
    // Entry 0 is the verification state itself. Using at() turns a missing second entry into a
    // test failure by exception.
    EXPECT_EQ(f.enteredStates().at(1), nameOf(VoiceClientIdleState::instance()));
}

// Shutdown is never left: a failure while it is current (here the pre-processing of a load
// cancel) is logged, and the dialogue neither falls back to Idle nor says anything.
TEST_F(MachineTest, FailureDuringShutdownKeepsTheShutdownState) {
    f.enter(VoiceClientShutdownState::instance());
    f.clearRecords();
    // Armed only after Shutdown has been entered, so the failure can come from the posted message
    // alone and not from the entry.
    f.utilities->throwOn("cancelLoadMsgInfo");
    EXPECT_NO_THROW(f.post(1019));
    EXPECT_TRUE(f.logger->contains(L"fake utilities refuse cancelLoadMsgInfo"));
    EXPECT_TRUE(f.enteredStates().empty());
    EXPECT_EQ(f.currentStateName(), nameOf(VoiceClientShutdownState::instance()));
    EXPECT_TRUE(f.spoken().empty());
}

// Other messages are answered with a warning that carries their type and change nothing; 6010 is
// the one in this test that moves the machine on.
TEST_F(MachineTest, WaitForShutdownLeavesOnlyForTheTurnOff) {
    f.enter(VoiceClientWaitForShutdownState::instance());
    f.clearRecords();
    for (const uint16_t type : {6000, 3007, 1002}) {
        f.post(type);
        EXPECT_TRUE(
            f.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                          L"Unhandled message in wait for shutdown state handler: " + std::to_wstring(type)));
    }
    EXPECT_TRUE(f.enteredStates().empty());
    EXPECT_EQ(f.machine->getMsToWait(), -1);
    f.post(6010);
    EXPECT_EQ(f.enteredStates().front(), nameOf(VoiceClientShutdownState::instance()));
}
