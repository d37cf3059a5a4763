// The callbacks the machine hands to its states, against every state: which callbacks each state
// handles itself, and for every other cell the base's default with its exact line and nothing
// else called; through the machine, each callback reaches the current state's handler of its
// name, and before the start it is dropped with its name.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientAutoOperatorLoadState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientHeadsetAutoVoiceLoadState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadVoiceState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientOnAirRunningTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientPairingWirelessHeadsetState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/StartupTransitionState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VerifyATBOTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/WaitForShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeOperatorMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangePitchMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeSpeakerMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeSpeedMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeTaskMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientConnectBluetoothPrinterMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientDisconnectBluetoothPrinterMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientLoadOperatorByNumberMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMainMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientNoiseSampleMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientPowerStatusMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientReportProblemMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientRetrainWordMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientWirelessHeadsetConfirmationState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientGetOperatorConfigState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadOperatorState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadTemplatesState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientNetworkAuthenticationCheckState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientStartupState.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeTemplateUtilities.h"
#include "testing/dialogue/FakeUtilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using DidaruzuDovodoro::LOG_LEVEL_INFO;
using ResponseList = VoiceClientMgmtServiceCallbackV1::ResponseList;

namespace {

// The expected lines in the table spell this number out as "with status 7", so the two have to be
// changed together.
constexpr int32_t STATUS = 7;

// Two default entries are enough: the expected lines quote only the status, never the content or
// length of the list.
ResponseList someTasks() {
    return std::make_shared<std::vector<VoiceClientMgmtServiceCallbackV1::ResponseData>>(2);
}

// One callback: the state's handler, the name in the machine's lines, the base's line for the
// arguments below, and the call on a state and on the machine.
struct Callback {
    // Must be spelled exactly like the method, because it is looked up in the sets of StateRow and
    // compared with the names that declaredHandlers() takes from the code.
    std::string handler;
    // Used when the machine drops a callback before the start: "Ignoring " + name + " before the
    // dialogue started".
    std::wstring name;
    // Kept as a full text instead of being built from the name, since the lines do not share one
    // pattern: some end with the status, the runner ones do not, and storeOperConfigComplete
    // begins with "Got".
    std::wstring defaultLine;
    // The two calls pass the same arguments, so the same default line is expected whether the
    // state is called directly or through the machine.
    std::function<void(VoiceClientState&)> onState;
    std::function<void(VoiceClientStateMachine&)> onMachine;
};

const std::vector<Callback>& callbacks() {
    using State = VoiceClientState;
    using Machine = VoiceClientStateMachine;
    // Built on the first call and kept until the process ends, so references to its rows stay
    // valid. A new callback needs a row here and a NOTE_HANDLER line in declaredHandlers();
    // without the row its default would not be exercised, and without the other its overrides
    // would not be noticed.
    static const std::vector<Callback> table = {
        {"taskListComplete", L"task-list-complete", L"Ignoring task-list-complete with status 7",
         [](State& s) { s.taskListComplete(STATUS, someTasks()); },
         [](Machine& m) { m.taskListComplete(STATUS, someTasks()); }},
        {"taskPackageComplete", L"task-package-complete", L"Ignoring task-package-complete with status 7",
         [](State& s) { s.taskPackageComplete(STATUS); }, [](Machine& m) { m.taskPackageComplete(STATUS); }},
        {"operTeamsComplete", L"oper-teams-complete", L"Ignoring oper-teams-complete with status 7",
         [](State& s) { s.operTeamsComplete(STATUS, someTasks()); },
         [](Machine& m) { m.operTeamsComplete(STATUS, someTasks()); }},
        {"operListComplete", L"oper-list-complete", L"Ignoring oper-list-complete with status 7",
         [](State& s) { s.operListComplete(STATUS, someTasks()); },
         [](Machine& m) { m.operListComplete(STATUS, someTasks()); }},
        {"getOperConfigComplete", L"get-oper-config-complete",
         L"Ignoring get-oper-config-complete with status 7",
         [](State& s) { s.getOperConfigComplete(STATUS, nullptr, nullptr); },
         [](Machine& m) { m.getOperConfigComplete(STATUS, nullptr, nullptr); }},
        // The one completion the base handles: the store's outcome is only logged unless it succeeded.
        {"storeOperConfigComplete", L"store-oper-config-complete",
         L"Got store-oper-config-complete with status 7", [](State& s) { s.storeOperConfigComplete(STATUS); },
         [](Machine& m) { m.storeOperConfigComplete(STATUS); }},
        {"templatePackageComplete", L"template-package-complete",
         L"Ignoring template-package-complete with status 7",
         [](State& s) { s.templatePackageComplete(STATUS); },
         [](Machine& m) { m.templatePackageComplete(STATUS); }},
        {"storeOperTemplateComplete", L"store-oper-template-complete",
         L"Ignoring store-oper-template-complete with status 7",
         [](State& s) { s.storeOperTemplateComplete(STATUS); },
         [](Machine& m) { m.storeOperTemplateComplete(STATUS); }},
        {"voiceModuleComplete", L"voice-module-complete", L"Ignoring voice-module-complete with status 7",
         [](State& s) { s.voiceModuleComplete(STATUS, nullptr); },
         [](Machine& m) { m.voiceModuleComplete(STATUS, nullptr); }},
        {"runnerWakeup", L"runner wakeup callback", L"Ignoring runner wakeup callback",
         [](State& s) { s.runnerWakeup(); }, [](Machine& m) { m.runnerWakeup(); }},
        {"runnerSleep", L"runner sleep callback", L"Ignoring runner sleep callback",
         [](State& s) { s.runnerSleep(); }, [](Machine& m) { m.runnerSleep(); }},
        {"runnerVolumeUp", L"runner volume up callback", L"Ignoring runner volume up callback",
         [](State& s) { s.runnerVolumeUp(); }, [](Machine& m) { m.runnerVolumeUp(); }},
        {"runnerVolumeDown", L"runner volume down callback", L"Ignoring runner volume down callback",
         [](State& s) { s.runnerVolumeDown(); }, [](Machine& m) { m.runnerVolumeDown(); }},
        {"runnerRestart", L"runner restart callback", L"Ignoring runner restart callback",
         [](State& s) { s.runnerRestart(); }, [](Machine& m) { m.runnerRestart(); }},
        {"runnerPowerStatus", L"runner power status callback", L"Ignoring runner power status callback",
         [](State& s) { s.runnerPowerStatus(); }, [](Machine& m) { m.runnerPowerStatus(); }},
        {"runnerReportProblem", L"runner report problem callback", L"Ignoring runner report problem callback",
         [](State& s) { s.runnerReportProblem(); }, [](Machine& m) { m.runnerReportProblem(); }},
        // Also keeps the runner's package loaded (the runner's call is checked with the cell).
        {"runnerTaskPackageCanBeUnloaded", L"runner task package can be unloaded callback",
         L"Ignoring runner task package can be unloaded callback",
         [](State& s) { s.runnerTaskPackageCanBeUnloaded(); },
         [](Machine& m) { m.runnerTaskPackageCanBeUnloaded(); }},
        {"runnerDoneParsingSuccessful", L"runner done parsing successful callback",
         L"Ignoring runner done parsing successful callback",
         [](State& s) { s.runnerDoneParsingSuccessful(); },
         [](Machine& m) { m.runnerDoneParsingSuccessful(); }},
        {"runnerDoneParsingFailure", L"runner done parsing failure callback",
         L"Ignoring runner done parsing failure callback", [](State& s) { s.runnerDoneParsingFailure(301); },
         [](Machine& m) { m.runnerDoneParsingFailure(301); }},
    };
    return table;
}

// The handlers State (or a state it derives from) declares itself: &State::f has the type of
// &VoiceClientState::f only when f is the base's.
template <typename State> std::set<std::string> declaredHandlers() {
    // Works on types alone and calls no handler. For a state that overrides nothing,
    // &State::runnerWakeup is found in the base and has the base's pointer type. For the idle
    // state it is a pointer to a member of the idle class, so the types differ and the name is
    // noted. A state derived from idle gets idle's type, which still differs from the base's.
    std::set<std::string> declared;
    const auto note = [&declared](const char* handler, auto own, auto base) {
        if (!std::is_same_v<decltype(own), decltype(base)>)
            declared.insert(handler);
    };
// The name in the set and the member pointer are made from the same token, so they cannot drift
// apart. The handler has to be accessible from here and must not be overloaded, or the type of the
// pointer could not be deduced.
#define NOTE_HANDLER(handler) note(#handler, &State::handler, &VoiceClientState::handler)
    NOTE_HANDLER(taskListComplete);
    NOTE_HANDLER(taskPackageComplete);
    NOTE_HANDLER(operTeamsComplete);
    NOTE_HANDLER(operListComplete);
    NOTE_HANDLER(getOperConfigComplete);
    NOTE_HANDLER(storeOperConfigComplete);
    NOTE_HANDLER(templatePackageComplete);
    NOTE_HANDLER(storeOperTemplateComplete);
    NOTE_HANDLER(voiceModuleComplete);
    NOTE_HANDLER(runnerWakeup);
    NOTE_HANDLER(runnerSleep);
    NOTE_HANDLER(runnerVolumeUp);
    NOTE_HANDLER(runnerVolumeDown);
    NOTE_HANDLER(runnerRestart);
    NOTE_HANDLER(runnerPowerStatus);
    NOTE_HANDLER(runnerReportProblem);
    NOTE_HANDLER(runnerTaskPackageCanBeUnloaded);
    NOTE_HANDLER(runnerDoneParsingSuccessful);
    NOTE_HANDLER(runnerDoneParsingFailure);
#undef NOTE_HANDLER
    return declared;
}

// One state: the callbacks it handles itself, as the table says and as its class declares.
struct StateRow {
    // The shared instance of the state, not owned by the row. It outlives each test's fixture, so
    // a machine set on it has to be taken off again.
    VoiceClientState* state;
    // Written by hand in states(); the second test uses it to decide which cells to skip.
    std::set<std::string> handles;
    // Worked out by the compiler from the class; the first test compares it with the set written
    // by hand.
    std::set<std::string> declared;
};

// Takes the instance and the declared handlers from the same type, so a row cannot pair one
// state's object with another state's handlers.
template <typename State> StateRow row(std::set<std::string> handles) {
    return {State::instance(), std::move(handles), declaredHandlers<State>()};
}

const std::vector<StateRow>& states() {
    // An empty set says that the state leaves each callback to the base. The tests visit only the
    // states listed here, so a new state needs its own row. Overriding a handler in a class
    // without adding its name here makes the first test fail, and so does naming one that the
    // class does not declare.
    static const std::vector<StateRow> table = {
        row<VoiceClientStartupState>({}),
        row<VoiceClientNetworkAuthenticationCheckState>({}),
        row<VoiceClientGetOperatorConfigState>({"getOperConfigComplete"}),
        row<VoiceClientLoadOperatorState>({"getOperConfigComplete"}),
        row<VoiceClientLoadTemplatesState>({"templatePackageComplete"}),
        row<VoiceClientStartupTransitionState>({}),
        row<VoiceClientVerifyATBOTaskState>({"taskListComplete"}),
        row<VoiceClientIdleState>({"runnerWakeup", "runnerTaskPackageCanBeUnloaded"}),
        // These two inherit Idle's handlers.
        row<VoiceClientWirelessHeadsetConfirmationState>({"runnerWakeup", "runnerTaskPackageCanBeUnloaded"}),
        row<VoiceClientPairingWirelessHeadsetState>({"runnerWakeup", "runnerTaskPackageCanBeUnloaded"}),
        row<VoiceClientAutoOperatorLoadState>({"getOperConfigComplete"}),
        row<VoiceClientHeadsetAutoVoiceLoadState>({"getOperConfigComplete"}),
        row<VoiceClientLoadTaskState>(
            {"taskPackageComplete", "runnerDoneParsingSuccessful", "runnerDoneParsingFailure"}),
        row<VoiceClientLoadVoiceState>({"voiceModuleComplete"}),
        row<VoiceClientOnAirRunningTaskState>({"runnerSleep", "runnerVolumeUp", "runnerVolumeDown",
                                               "runnerRestart", "runnerPowerStatus", "runnerReportProblem"}),
        row<VoiceClientMainMenuState>({}),
        row<VoiceClientChangeTaskMenuState>({"taskListComplete"}),
        row<VoiceClientChangeOperatorMenuState>({"operTeamsComplete", "operListComplete"}),
        row<VoiceClientLoadOperatorByNumberMenuState>({"operListComplete"}),
        row<VoiceClientChangeSpeedMenuState>({}),
        row<VoiceClientChangePitchMenuState>({}),
        row<VoiceClientChangeSpeakerMenuState>({}),
        row<VoiceClientRetrainWordMenuState>({}),
        row<VoiceClientNoiseSampleMenuState>({}),
        row<VoiceClientPowerStatusMenuState>({}),
        row<VoiceClientReportProblemMenuState>({}),
        row<VoiceClientConnectBluetoothPrinterMenuState>({}),
        row<VoiceClientDisconnectBluetoothPrinterMenuState>({}),
        row<VoiceClientWaitForShutdownState>({}),
        row<VoiceClientShutdownState>({}),
    };
    return table;
}

// Every call the fakes received, in the order of the fakes.
std::vector<std::string> fakeCalls(const dialoguetest::DialogueFixture& f) {
    // Calls are grouped by fake, so the result keeps the order within one fake but not between two
    // of them. That is enough for the comparisons below, which expect at most one call.
    std::vector<std::string> calls;
    // The element type is written out because the fakes are of different classes; each pointer is
    // converted to the recorder they have in common. A fake that is missing from this list could
    // be called without a test noticing.
    for (const dialoguetest::CallRecorder* fake : std::initializer_list<const dialoguetest::CallRecorder*>{
             f.runner.get(), f.mgmt.get(), f.speak.get(), f.recognizer.get(), f.tts.get(),
             f.voiceModules.get(), f.bluetooth.get(), f.utilities.get(), f.templateUtilities.get()})
        for (const std::string& call : fake->calls())
            calls.push_back(call);
    return calls;
}

std::vector<std::string> defaultCalls(const Callback& callback) {
    // The one default that does more than log: it tells the runner to keep its package, so the
    // call has to be expected wherever the base's version runs.
    if (callback.handler == "runnerTaskPackageCanBeUnloaded")
        return {"enableUnloadProhibitor"};
    return {};
}

} // namespace

TEST(StateCallbacksTable, EachStateHandlesExactlyTheCallbacksTheTableNames) {
    // Catches a state listed twice: insert() returns false in second when the pointer is already
    // in the set.
    std::set<VoiceClientState*> seen;
    for (const StateRow& row : states()) {
        EXPECT_TRUE(seen.insert(row.state).second) << "one row per state";
        // This check gives the next test its footing. That test skips the cells named in handles,
        // so a name listed there by mistake would hide a cell that ought to show the default.
        EXPECT_EQ(row.declared, row.handles) << DidaruzuDovodoro::OSIL::narrow(row.state->getName());
    }
}

TEST(StateCallbacksTable, EveryCellAStateDoesNotHandleIsTheBasesDefaultAndNothingElse) {
    // No state is entered on this machine, which is why the current state is expected to be null
    // in each cell.
    dialoguetest::DialogueFixture f;
    for (const StateRow& row : states()) {
        // Hands the machine to the state without entering it. The state can then reach the logger
        // and the fakes, but its entry actions do not run and cannot add lines or calls to the
        // cell.
        row.state->setStateMachine(f.machine.get());
        for (const Callback& callback : callbacks()) {
            // Handled cells are left out because what they do depends on the state. For the on-air
            // state, with 6 of the 19 callbacks handled, 13 cells remain to be checked here.
            if (row.handles.count(callback.handler))
                continue;
            SCOPED_TRACE(DidaruzuDovodoro::OSIL::narrow(row.state->getName()) + "::" + callback.handler);
            // Both records are emptied for each cell, since the checks compare complete lists and
            // a leftover from the cell before would count against this one.
            f.clearRecords();
            f.logger->clear();
            EXPECT_NO_THROW(callback.onState(*row.state));
            EXPECT_EQ(f.logger->texts(LOG_LEVEL_INFO), std::vector<std::wstring>{callback.defaultLine});
            // Together with the single info line above, a total of one rules out a warning or an
            // error logged beside it.
            EXPECT_EQ(f.logger->size(), 1u) << "no line at another level";
            EXPECT_EQ(fakeCalls(f), defaultCalls(callback));
            // A default must not move the dialogue; if it changed the state, the machine would now
            // have a current one.
            EXPECT_EQ(f.machine->getCurrentState(), nullptr) << "no state entered";
        }
        // The state object lives on after this test while the fixture's machine does not, so the
        // pointer is removed before it can dangle.
        row.state->clearStateMachine();
    }
}

TEST(StateCallbacksTable, TheMachineHandsEachCallbackToTheCurrentStatesHandlerOfItsName) {
    // A state that handles none of them.
    VoiceClientState* const plain = VoiceClientWaitForShutdownState::instance();
    dialoguetest::DialogueFixture f;
    // Here the state is really entered, unlike in the test before, because the machine passes
    // callbacks on to its current state. The records of the entry are cleared inside the loop.
    f.enter(plain);
    for (const Callback& callback : callbacks()) {
        SCOPED_TRACE(callback.handler);
        f.clearRecords();
        f.logger->clear();
        callback.onMachine(*f.machine);
        // The line of the base names the callback, so a machine method wired to the wrong handler
        // would show up as a different text.
        EXPECT_EQ(f.logger->texts(LOG_LEVEL_INFO), std::vector<std::wstring>{callback.defaultLine});
        EXPECT_EQ(f.logger->size(), 1u);
        // The parse success also asks the runner for the package it tells the listeners of.
        const std::vector<std::string> expected = callback.handler == "runnerDoneParsingSuccessful"
                                                      ? std::vector<std::string>{"getTaskPackage"}
                                                      : defaultCalls(callback);
        // The getTaskPackage call is made by the machine and not by the state: calling the same
        // handler directly in the test before leaves no calls at the fakes.
        EXPECT_EQ(fakeCalls(f), expected);
        EXPECT_EQ(f.machine->getCurrentState(), plain);
    }
}

TEST(StateCallbacksTable, BeforeTheStartEachCallbackIsDroppedWithItsName) {
    // The fixture's machine is left without a state, which is the situation before the dialogue
    // has started.
    dialoguetest::DialogueFixture f;
    for (const Callback& callback : callbacks()) {
        SCOPED_TRACE(callback.handler);
        f.clearRecords();
        f.logger->clear();
        // The machine has to check for a missing state before it passes the callback on, as there
        // is no object yet to call.
        callback.onMachine(*f.machine);
        // The text is the machine's own and is built from the callback's name. For
        // storeOperConfigComplete it is "Ignoring store-oper-config-complete before the dialogue
        // started", not the base's "Got" line.
        EXPECT_EQ(f.logger->texts(LOG_LEVEL_INFO),
                  std::vector<std::wstring>{L"Ignoring " + callback.name + L" before the dialogue started"});
        EXPECT_EQ(f.logger->size(), 1u);
        // Holds for the two callbacks with side effects as well: before the start the runner is
        // asked neither for its package nor to keep it loaded.
        EXPECT_EQ(fakeCalls(f), std::vector<std::string>{});
    }
}
