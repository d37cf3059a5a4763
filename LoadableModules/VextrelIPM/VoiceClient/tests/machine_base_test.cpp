// The state base: entry and leave, the power-off guard it holds, the logging defaults, runner
// control and the listener notifications the states trigger.
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientWirelessHeadsetConfirmationState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/tests/machine_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::OSIL::Guard;
using machinetest::MachineTest;

namespace {

// The guard reports, in order.
std::vector<std::string> activityReports(const dialoguetest::FakeUtilities& utilities) {
    // Keeps only the calls whose name contains "PriorityActivity", which covers start and end for
    // both normal and low priority. Other calls to the utilities would otherwise break the exact
    // comparisons of order below.
    std::vector<std::string> reports;
    for (const std::string& call : utilities.calls())
        if (call.find("PriorityActivity") != std::string::npos)
            reports.push_back(call);
    return reports;
}

class LowPriorityState : public machinetest::RecordingState {
public:
    // Sets the base's flag in the constructor, before the machine can enter the state, because the
    // kind of guard is chosen on entry.
    LowPriorityState() : RecordingState(L"Low") { lowPriorityActivity = true; }
};

// Keeps every default of the base.
class PlainState : public VoiceClientState {
public:
    PlainState() : VoiceClientState(L"Plain") {}
    void handleMessage(const PMS_MSG_HEADER*, const void*) override {}
};

} // namespace

TEST_F(MachineTest, EntryAndLeaveAreLoggedAndALeftStateHasNoMachine) {
    {
        // The machine's lock is held around the state change, and the inner scope releases it
        // before the checks run.
        Guard guard(f.machine->getLock());
        f.machine->changeState(&second);
    }
    EXPECT_TRUE(f.logger->has(LOG_LEVEL_INFO, L"Leaving VC state: <First>"));
    EXPECT_TRUE(f.logger->has(LOG_LEVEL_INFO, L"Entering VC state: <Second>"));
    try {
        // Leaving has cleared the state's pointer to the machine. The two accessors report that
        // differently: getLogger() throws a runtime_error with its own text, getStateMachine() an
        // invalid_argument.
        first.getLogger();
        ADD_FAILURE() << "a left state reaches no logger";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot access null state machine in getLogger");
    }
    EXPECT_THROW(first.getStateMachine(), std::invalid_argument);
    EXPECT_THROW(first.enter(nullptr), std::invalid_argument);
    // The two events belong to the earlier visit; the refused entry added none.
    EXPECT_TRUE(first.events().size() == 2u) << "entering with no machine does nothing";
}

TEST_F(MachineTest, GuardReportsOneStartAndOneEndPerVisitAndNoneWhileSleeping) {
    LowPriorityState low;
    f.utilities->clearCalls();
    {
        Guard guard(f.machine->getLock());
        f.machine->changeState(&second);
        f.machine->changeState(&second);
        f.machine->changeState(&low);
        f.machine->changeState(VoiceClientIdleState::instance());
        // Drops the reports made on the way into the idle state, so only the step out of it is
        // counted: one start and no end, as the idle state held no guard.
        f.utilities->clearCalls();
        f.machine->changeState(&first);
    }
    EXPECT_EQ(activityReports(*f.utilities), (std::vector<std::string>{"startNormalPriorityActivity"}))
        << "leaving the sleep state ends nothing";
    f.utilities->clearCalls();
    {
        Guard guard(f.machine->getLock());
        // Four changes give eight reports, an end and a start for each. Changing to the state that
        // is already current counts as a new visit, and a visit ends with the same priority it
        // began with, so the end after the low state is endLowPriorityActivity.
        f.machine->changeState(&second);
        f.machine->changeState(&second);
        f.machine->changeState(&low);
        f.machine->changeState(&first);
    }
    EXPECT_EQ(activityReports(*f.utilities),
              (std::vector<std::string>{"endNormalPriorityActivity", "startNormalPriorityActivity",
                                        "endNormalPriorityActivity", "startNormalPriorityActivity",
                                        "endNormalPriorityActivity", "startLowPriorityActivity",
                                        "endLowPriorityActivity", "startNormalPriorityActivity"}));
}

TEST_F(MachineTest, StateDefaultsLogAndIgnoreAndStillProtectTheRunnersPackage) {
    PlainState plain;
    f.enter(&plain);
    f.machine->taskListComplete(
        3, std::make_shared<std::vector<VoiceClientMgmtServiceCallbackV1::ResponseData>>());
    EXPECT_TRUE(f.logger->has(LOG_LEVEL_INFO, L"Ignoring task-list-complete with status 3"));
    f.runner->clearCalls();
    // Asserted because the checks that follow mean nothing if the runner had no one to deliver the
    // callback to. The default only logs that it ignores the callback, yet it still calls
    // enableUnloadProhibitor.
    ASSERT_TRUE(f.runner->fireCallback(TaskRunnerCallback::taskPackageCanBeUnloaded));
    EXPECT_TRUE(f.runner->called("enableUnloadProhibitor"));
    EXPECT_TRUE(f.logger->has(LOG_LEVEL_INFO, L"Ignoring runner task package can be unloaded callback"));
    EXPECT_EQ(plain.getMsToWait(), -1);
    // The plain state is a local object. The machine has to leave it before it goes out of scope,
    // or it would keep a pointer to a destroyed state.
    f.enter(&first);
}

TEST_F(MachineTest, FocusChangesPutTheRunnerToSleepOrMakeItInactive) {
    struct Case {
        uint16_t type;
        bool forceInactive;
        const char* expected;
    };
    Guard guard(f.machine->getLock());
    // Type 3013 puts the runner to sleep unless inactivity is forced; type 3014 makes it inactive
    // without being forced.
    for (const Case& c :
         {Case{3013, false, "sleep"}, Case{3013, true, "goInactive"}, Case{3014, false, "goInactive"}}) {
        f.runner->clearCalls();
        first.changeRunnerStateForFocus(c.type, c.forceInactive);
        EXPECT_EQ(f.runner->calls(), (std::vector<std::string>{c.expected}))
            << c.type << " " << c.forceInactive;
    }
    // A result of 1 means the runner refused. On a focus change that is thrown to the caller.
    f.runner->setResult("sleep", 1);
    EXPECT_THROW(first.changeRunnerStateForFocus(3013, false), std::runtime_error);
}

TEST_F(MachineTest, RefusedRunnerControlIsLoggedExceptForShutdown) {
    // Refusals are set up for the four operations beforehand. Starting, inactivating and pausing
    // log an error and carry on, while the shutdown throws so that its caller learns the runner is
    // still up.
    for (const char* operation : {"loadPersistedTaskPackage", "goInactive", "sleep", "shutdown"})
        f.runner->setResult(operation, 1);
    Guard guard(f.machine->getLock());
    EXPECT_NO_THROW(first.startupRunner());
    EXPECT_NO_THROW(first.inactivateRunner());
    EXPECT_NO_THROW(first.pauseRunner());
    for (const wchar_t* text : {L"Could not startup Runner service", L"Could not inactivate Runner service",
                                L"Could not pause Runner service"})
        EXPECT_TRUE(f.logger->has(LOG_LEVEL_ERROR, text)) << DidaruzuDovodoro::OSIL::narrow(text);
    EXPECT_THROW(first.shutdownRunner(), std::runtime_error);
    f.runner->setResult("shutdown", 0);
    EXPECT_NO_THROW(first.shutdownRunner());
}

TEST_F(MachineTest, OperatorAndVoiceModuleChangesReachTheListeners) {
    auto op = std::make_shared<Operator>(Operator::ParameterMap{{"OperName", "Ann"}, {"OperatorId", "42"}});
    f.machine->notifyOperatorChanged(true, op);
    // Set before the notification, which takes no argument: the name in the listener's event comes
    // from the active module.
    f.voiceModules->setActive(L"VoiceModule_de_DE.module", L"");
    f.machine->notifyVoiceModuleLoaded();
    EXPECT_EQ(f.states->events(),
              (std::vector<std::wstring>{L"operatorChanged 1 42 Ann",
                                         L"voiceModuleLoaded 1 VoiceModule_de_DE.module"}));
}

TEST_F(MachineTest, WirelessHeadsetAwaitingConfirmationGoesToTheConfirmationState) {
    f.utilities->setResult("getAudioInterfaceValue", 101);
    f.utilities->setResult("needsHeadsetConfirmation", 1);
    f.utilities->setHeadsetAddress("00:11:22");
    // Clears what the setup recorded, so the first entered state below is the one caused by the
    // headset check.
    f.clearRecords();
    bool changed = false;
    {
        Guard guard(f.machine->getLock());
        changed = f.machine->checkForNewHeadset();
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(f.enteredStates().front(), VoiceClientWirelessHeadsetConfirmationState::instance()->getName());
    // The address is available from the fake, so its absence from the calls shows that the check
    // stopped at the confirmation and did not go on to the headset itself.
    EXPECT_FALSE(f.utilities->called("getHeadsetAddress")) << "the headset check waits for the confirmation";
}
