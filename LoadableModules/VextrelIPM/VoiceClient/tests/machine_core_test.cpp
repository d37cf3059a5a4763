// State machine: state changes and "VextrelState", message routing, the fall-back to Idle, the
// timer, the set-up and the scripting methods, through the dialogue fixture.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientHeadsetAutoVoiceLoadState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/tests/machine_support.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using DidaruzuDovodoro::OSIL::Guard;
using machinetest::MachineTest;
using machinetest::RecordingState;

namespace {

std::size_t countOf(const std::vector<std::wstring>& values, const std::wstring& value) {
    return static_cast<std::size_t>(std::count(values.begin(), values.end(), value));
}

} // namespace

TEST_F(MachineTest, ChangingToTheCurrentStateLeavesItEntersItAgainAndTellsEveryoneAgain) {
    f.clearRecords();
    first.clear();
    // Counted beforehand and compared as a difference, because the fixture's own entry into First
    // may already have written the same value.
    const std::size_t published = countOf(f.environment->staticWrites(), L"VextrelState=First");
    {
        Guard guard(f.machine->getLock());
        f.machine->changeState(&first);
    }
    // Changing to the same state takes no short cut: the state is left before it is entered, and
    // the listeners and the environment hear of it as of any other change.
    EXPECT_EQ(first.events(), (std::vector<std::string>{"doLeave", "doEnter"}));
    EXPECT_EQ(f.enteredStates(), (std::vector<std::wstring>{L"First"}));
    EXPECT_EQ(countOf(f.environment->staticWrites(), L"VextrelState=First"), published + 1);
}

TEST_F(MachineTest, ChangeDuringEntryIsToldAfterTheOuterStateAndVextrelStateNamesTheCurrentOne) {
    // Nests one changeState() inside another: Third is entered while the change to Second is still
    // in its doEnter().
    second.onEnter = [this](VoiceClientStateMachine& machine) { machine.changeState(&third); };
    f.clearRecords();
    {
        Guard guard(f.machine->getLock());
        f.machine->changeState(&second);
    }
    // Listeners hear the changes in the order in which they were made, although the inner one
    // completes its entry first.
    EXPECT_EQ(f.enteredStates(), (std::vector<std::wstring>{L"Second", L"Third"}));
    EXPECT_EQ(f.currentStateName(), L"Third");
    // The value has to match the state that is current at the end. If the outer change published
    // its own name after the nested one, Second would be left here.
    EXPECT_EQ(f.environment->value(L"VextrelState"), L"Third");
    EXPECT_FALSE(f.states->infos().front().isMenu);
}

TEST_F(MachineTest, NullStateAndNullMessageAreRefusedWithoutTouchingTheDialogue) {
    first.clear();
    f.utilities->clearCalls();
    {
        Guard guard(f.machine->getLock());
        // The null check comes before the current state is left. A later check would leave a
        // doLeave in First's events and a dialogue without a proper state.
        EXPECT_THROW(f.machine->changeState(nullptr), std::invalid_argument);
    }
    EXPECT_THROW(f.machine->processMessage(nullptr, nullptr), std::invalid_argument);
    EXPECT_EQ(f.currentStateName(), L"First");
    EXPECT_TRUE(first.events().empty());
    // A null message is refused before any of the work done for a real message, of which this
    // utilities call is a sign.
    EXPECT_FALSE(f.utilities->called("cancelLoadMsgInfo"));
}

TEST_F(MachineTest, DeviceDataWaitsOncePerCodeAndReachesTheRunnerInCodeOrder) {
    f.utilities->setResult("storeDeviceMessage", 1);
    first.clear();
    f.utilities->clearCalls();
    // Three messages arrive, but the second 7 shares the entry of the first, so two remain
    // pending. The processing flag is still cleared three times, once for each message, repeated
    // or not.
    for (const int code : {7, 3, 7}) {
        f.utilities->setResult("decodeDeviceMessage", code);
        f.post(1015);
    }
    EXPECT_TRUE(first.events().empty()) << "a device-data message never reaches the state";
    EXPECT_EQ(f.utilities->count("clearStaleDialogProcessingFlag 1015"), 3u);
    ASSERT_EQ(f.machine->pendingDeviceMessages.size(), 2u);

    bool woken = false;
    {
        Guard guard(f.machine->getLock());
        // Waking the runner through the state first hands over the pending messages by ascending
        // code, here 3 and then 7 although 7 arrived first, and then empties the list.
        woken = first.wakeupRunner();
    }
    EXPECT_TRUE(woken);
    const auto enqueued = f.runner->enqueued();
    ASSERT_EQ(enqueued.size(), 2u);
    EXPECT_EQ(enqueued[0].first, 3u);
    EXPECT_EQ(enqueued[1].first, 7u);
    EXPECT_TRUE(f.machine->pendingDeviceMessages.empty());
    EXPECT_TRUE(f.runner->called("wakeup"));
}

TEST_F(MachineTest, RefusedEnqueueKeepsThePendingDeviceMessagesAndDoesNotWakeTheRunner) {
    f.machine->pendingDeviceMessages = {{3, L"three"}};
    f.runner->throwOnEnqueue = true;
    Guard guard(f.machine->getLock());
    // The exception from the enqueue becomes a false result. The entry stays pending for a later
    // attempt, and the runner is not woken, since it would start without the device data.
    EXPECT_FALSE(first.wakeupRunner());
    EXPECT_EQ(f.machine->pendingDeviceMessages.size(), 1u);
    EXPECT_FALSE(f.runner->called("wakeup"));
}

// Where the failure happens, and how the test makes it happen.
struct FailureCase {
    const char* name;
    RecordingState::Failure failure;
    // True puts the failure into the second state, which the first one changes to from its message
    // handler; false puts it into the first state itself.
    bool inSecondState;
    // A plain function pointer, so the lambdas in the table cannot capture anything and reach the
    // dialogue only through the fixture they are given.
    void (*trigger)(dialoguetest::DialogueFixture&);
};

TEST(MachineFailures, FailureInsideTheDialogueEndsInIdleWithPhrase13) {
    const FailureCase cases[] = {
        {"entry of a state changed to from a handler", RecordingState::Failure::Enter, true,
         [](dialoguetest::DialogueFixture& f) { f.post(7000); }},
        {"message handler", RecordingState::Failure::Message, false,
         [](dialoguetest::DialogueFixture& f) { f.post(7000); }},
        {"management completion", RecordingState::Failure::Completion, false,
         [](dialoguetest::DialogueFixture& f) {
             f.mgmt->getTaskList();
             ASSERT_TRUE(f.mgmt->complete("getTaskList"));
         }},
        {"runner callback", RecordingState::Failure::RunnerCallback, false,
         [](dialoguetest::DialogueFixture& f) {
             ASSERT_TRUE(f.runner->fireCallback(TaskRunnerCallback::sleep));
         }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both states are made anew for each case and before the fixture, so a failure set for one
        // case does not carry over and the states outlive the machine.
        RecordingState a(L"A");
        RecordingState b(L"B");
        dialoguetest::DialogueFixture f;
        (c.inSecondState ? b : a).failure = c.failure;
        // Used by the cases that post message 7000. In the first of them a's handler works, and it
        // is b's doEnter() that fails inside the nested change.
        a.onMessage = [&] { a.getStateMachine()->changeState(&b); };
        f.enter(&a);
        f.clearRecords();

        // The failure must not reach the thread that delivered the event. The machine handles it
        // itself by logging it, speaking phrase 13 and going to Idle.
        EXPECT_NO_THROW(c.trigger(f));

        EXPECT_EQ(f.currentStateName(), L"Idle");
        EXPECT_TRUE(f.said(13));
        EXPECT_TRUE(f.logger->contains(L"failed; going to Idle"));
    }
}

// The failure's text may carry a server's or a task's text: it reaches the log escaped.
TEST(MachineFailures, TheFailuresTextIsLoggedEscaped) {
    RecordingState a(L"A");
    dialoguetest::DialogueFixture f;
    // Holds a line break and an escape character, which written raw would split the log entry or
    // act as a terminal command.
    a.onMessage = [] { throw std::runtime_error("refused\r\nforged \x1b[31m"); };
    f.enter(&a);
    f.clearRecords();
    EXPECT_NO_THROW(f.post(7000));
    EXPECT_EQ(f.currentStateName(), L"Idle");
    // Each control character turns into visible text: the carriage return becomes a backslash and
    // an r, and the escape character becomes \x1B with a capital B. The rest of the text stays as
    // it was.
    EXPECT_TRUE(f.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                              L"Handling PMS msg 7000: refused\\r\\nforged \\x1B[31m; going to Idle"));
    // Checks all recorded lines and not just the error above, since the same text could also be
    // logged elsewhere on the way to Idle.
    for (const std::wstring& line : f.logger->lines())
        EXPECT_EQ(line.find_first_of(L"\r\n\x1b"), std::wstring::npos)
            << DidaruzuDovodoro::OSIL::narrow(line);
}

TEST(MachineBeforeStart, CallbacksAndCompletionsBeforeStartAreDropped) {
    // The fixture sets the machine up but enters no state, so callbacks are registered while
    // getCurrentState() is still null.
    dialoguetest::DialogueFixture f;
    // True says only that a callback was registered and called. That the machine then dropped the
    // event is shown by the log line checked below.
    EXPECT_TRUE(f.runner->fireCallback(TaskRunnerCallback::wakeup));
    EXPECT_NO_THROW(f.machine->taskListComplete(0, nullptr));
    EXPECT_NO_THROW(f.machine->runnerDoneParsingFailure(301));
    EXPECT_EQ(f.machine->getCurrentState(), nullptr);
    EXPECT_TRUE(f.logger->contains(L"Ignoring runner wakeup callback before the dialogue started"));
    EXPECT_TRUE(f.logger->contains(L"Ignoring task-list-complete before the dialogue started"));

    // Filled with recognisable values, so that a call which returns false but has already written
    // to its output is noticed.
    DidaruzuDovodoro::VoiceClientStateInfo info{L"untouched", true};
    EXPECT_FALSE(f.machine->getVoiceClientState(info));
    EXPECT_EQ(info.name, L"untouched");
    EXPECT_EQ(f.registry->invoke("getVCState"), "NULL");
    // Without a state there is nothing to time, and -1 stands for an infinite wait.
    EXPECT_EQ(f.machine->getMsToWait(), -1);
}

TEST_F(MachineTest, PausedTimerAnswersInfiniteWhileItsExpiriesStillCount) {
    f.machine->setTimeout(1000, 1);
    f.machine->resetTimer();
    f.clock->advance(400);
    // 400 of the first 1000 ms have passed, so 600 remain. The new 5000 ms do not replace the
    // running deadline and take effect only at restartTimer().
    f.machine->setTimeout(5000, 1);
    EXPECT_EQ(f.machine->getMsLeftToWait(), 600) << "a new wait counts only from the next restart";

    // Pausing changes only the answer to the wait question. The deadline keeps running, so the
    // next 600 ms complete the first 1000 and updateTimer() counts an expiry.
    f.machine->pauseTimer();
    EXPECT_EQ(f.machine->getMsLeftToWait(), -1);
    f.clock->advance(600);
    f.machine->updateTimer();
    EXPECT_FALSE(f.machine->isTimeoutLimitExceeded()) << "one expiry of one allowed";
    f.machine->restartTimer();
    EXPECT_EQ(f.machine->getMsLeftToWait(), 5000);
    f.clock->advance(5000);
    f.machine->updateTimer();
    // The second expiry exceeds the one allowed. This shows that restartTimer() starts a new wait
    // without clearing the count.
    EXPECT_TRUE(f.machine->isTimeoutLimitExceeded()) << "the restart kept the first expiry";

    f.machine->stopTimer();
    // About a million milliseconds, far beyond the 5000 ms wait, so a timer that was still running
    // would certainly have expired.
    f.clock->advance(1u << 20);
    f.machine->updateTimer();
    EXPECT_EQ(f.machine->getMsLeftToWait(), -1);
    EXPECT_FALSE(f.machine->isTimeoutLimitExceeded()) << "stopped: no expiry counted, count cleared";
}

TEST_F(MachineTest, DeadlineAcrossThe32BitTickWrapRunsItsFullWait) {
    // Sixteen ticks below the 32-bit limit, so a deadline 100 ms away wraps to 84. After 99 ms the
    // low 32 bits read 83 and 1 ms is left. Comparing the wrapped values directly would find 84
    // already passed at the start.
    f.clock->set(0xFFFFFFF0ull);
    f.machine->setTimeout(100, 0);
    f.machine->resetTimer();
    f.clock->advance(99);
    f.machine->updateTimer();
    EXPECT_EQ(f.machine->getMsLeftToWait(), 1);
    EXPECT_FALSE(f.machine->isTimeoutLimitExceeded());
    f.clock->advance(1);
    f.machine->updateTimer();
    EXPECT_EQ(f.machine->getMsLeftToWait(), 0);
    // With zero expiries allowed, the first one already exceeds the limit.
    EXPECT_TRUE(f.machine->isTimeoutLimitExceeded());
}

// A state that waits on the machine's timer and restarts it on each 3007, as the timed states do.
class TimedState : public RecordingState {
public:
    TimedState() : RecordingState(L"Timed") {}
    int32_t getMsToWait() override { return getStateMachine()->getMsLeftToWait(); }
    void doEnter() override {
        getStateMachine()->setTimeout(20000, 1);
        getStateMachine()->resetTimer();
    }
    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override {
        // Called first so that "message 3007" is recorded ahead of the verdict noted below.
        RecordingState::handleMessage(header, body);
        if (header->msgType == 3007) {
            // The order matters: updateTimer() counts the expiry that caused this message, the
            // limit is judged on that count, and only then does restartTimer() begin the next wait
            // while keeping the count.
            getStateMachine()->updateTimer();
            note(getStateMachine()->isTimeoutLimitExceeded() ? "limit exceeded" : "within limit");
            getStateMachine()->restartTimer();
        }
    }
};

TEST(MachineTimer, SteppedClockMakesTimerMessagesWhenTheStatesWaitRunsOut) {
    TimedState timed;
    dialoguetest::DialogueFixture f;
    f.enter(&timed);
    EXPECT_EQ(f.advance(19999), 0);
    // The clock now stands 40000 ms after entry. The wait ran out at 20000 and, restarted there,
    // again at 40000, which makes two messages: the first within the limit of one, the second
    // beyond it.
    EXPECT_EQ(f.advance(20001), 2);
    EXPECT_EQ(timed.events(),
              (std::vector<std::string>{"message 3007", "within limit", "message 3007", "limit exceeded"}));
}

TEST(MachineTimer, CommandTimerFollowsTheSpeechLanguageAndTheConfiguration) {
    struct Case {
        int lcid;
        int configuredSeconds; // 0: not configured
        int32_t expectedMs;
    };
    // The default depends on the speech language, 20 seconds for 1033 and 25 for 1041. A
    // configured value takes precedence over it: with 7 seconds set, language 1041 gets 7000 ms.
    for (const Case& c : {Case{1033, 0, 20000}, Case{1041, 0, 25000}, Case{1041, 7, 7000}}) {
        SCOPED_TRACE(c.lcid);
        dialoguetest::DialogueFixture f;
        f.tts->setResult("getLCID", c.lcid);
        if (c.configuredSeconds) {
            // Either result is accepted, because the parameter may or may not exist already when
            // the test runs.
            const int32_t written = CONFIG_setIntParam(2, "CommandTimeoutPeriod", c.configuredSeconds);
            ASSERT_TRUE(written == PARAM_ADDED || written == PARAM_UPDATED) << written;
        }
        f.machine->startCommandTimer();
        // startCommandTimer() has read the value by now. Removing it here, before the checks,
        // keeps it from affecting later cases and other tests in the process.
        if (c.configuredSeconds)
            CONFIG_deleteParamFromSource(2, "CommandTimeoutPeriod");
        f.machine->resetTimer();
        EXPECT_EQ(f.machine->getMsLeftToWait(), c.expectedMs);
        for (int expiry = 1; expiry <= 2; ++expiry) {
            f.clock->advance(static_cast<uint64_t>(c.expectedMs));
            f.machine->updateTimer();
            f.machine->restartTimer();
            // The first expiry uses up the one retry and stays within the limit; the second
            // exceeds it.
            EXPECT_EQ(f.machine->isTimeoutLimitExceeded(), expiry == 2) << "one retry by default";
        }
    }
}

TEST(MachineSetUp, RequiredServicesOptionalServicesAndTheRunnerRegistrations) {
    dialoguetest::DialogueFixture f(dialoguetest::DialogueFixtureOptions{.setUp = false});
    // The first argument, the speech service, is one the machine cannot do without. The refusal
    // comes before any runner callback is registered, so a failed set-up leaves no half-made
    // registrations behind.
    EXPECT_THROW(f.machine->setServices(nullptr, nullptr, f.systring, f.runner, f.mgmt, f.tts, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, f.logger, f.utilities,
                                        f.templateUtilities),
                 std::invalid_argument);
    EXPECT_TRUE(f.runner->registeredKinds().empty());
    EXPECT_TRUE(f.logger->contains(L"Invalid pointer received by VoiceClient state machine"));

    // The same machine is set up again with all its services: the refused attempt does not prevent
    // a later one.
    f.setUpMachine();
    EXPECT_EQ(f.runner->registeredKinds(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(f.registry->calls(), (std::vector<std::string>{"registerMethod getVCState",
                                                             "registerMethod prepareForProfileLoad"}));

    // Destroying the machine must withdraw everything it registered, or the runner and the
    // registry would be left with callbacks into a machine that is gone. The comparison below
    // expects each of the eight kinds exactly once and in order.
    f.machine.reset();
    std::vector<std::string> unregistered;
    for (const std::string& call : f.runner->calls())
        if (call.rfind("unregisterCallback", 0) == 0)
            unregistered.push_back(call);
    EXPECT_EQ(unregistered, (std::vector<std::string>{"unregisterCallback 0", "unregisterCallback 1",
                                                      "unregisterCallback 2", "unregisterCallback 3",
                                                      "unregisterCallback 4", "unregisterCallback 5",
                                                      "unregisterCallback 6", "unregisterCallback 7"}));
    EXPECT_TRUE(f.registry->called("deregisterMethod getVCState"));
    EXPECT_TRUE(f.registry->called("deregisterMethod prepareForProfileLoad"));
}

TEST(MachineSetUp, WithoutTheOptionalServices) {
    dialoguetest::DialogueFixture f(dialoguetest::DialogueFixtureOptions{.bluetooth = false,
                                                                         .voiceModuleManager = false,
                                                                         .recognizer = false,
                                                                         .registry = false,
                                                                         .onAirPermission = false,
                                                                         .environment = false});
    // The registry object exists in the fixture but was not handed to the machine, so it must have
    // received no calls at all.
    EXPECT_TRUE(f.registry->calls().empty());
    EXPECT_EQ(f.machine->getBluetoothService(), nullptr);
    EXPECT_TRUE(f.logger->contains(L"Invalid bluetooth svc in VoiceClient state machine"));
    // The two optional services differ: a missing bluetooth service is returned as null, while
    // asking for a missing recognizer throws. The exception is caught by hand so that its text can
    // be compared too.
    try {
        f.machine->getRecognizerService();
        ADD_FAILURE() << "no recognizer";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid recog svc in VoiceClient state machine");
    }
    RecordingState state(L"Plain");
    f.enter(&state);
    EXPECT_EQ(f.currentStateName(), L"Plain") << "state changes work without the environment";
    {
        Guard guard(f.machine->getLock());
        EXPECT_FALSE(f.machine->tryGoOnAir()) << "no on-air permission service";
    }
    EXPECT_TRUE(
        f.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"VC: unable to get onair permission service"));
    Guard guard(f.machine->getLock());
    // The state above was declared after the fixture and is destroyed before it. Moving to the
    // Idle instance first keeps the machine from pointing to a destroyed state when the fixture
    // ends.
    f.machine->changeState(VoiceClientIdleState::instance());
}

TEST(MachineSetUp, WithoutUtilitiesNothingIsSpoken) {
    dialoguetest::DialogueFixture f(dialoguetest::DialogueFixtureOptions{.setUp = false});
    f.machine->setServices(f.speak, nullptr, f.systring, f.runner, f.mgmt, f.tts, nullptr, nullptr, nullptr,
                           nullptr, nullptr, f.logger, nullptr, f.templateUtilities);
    // Phrases are spoken by way of the utilities, so without them the request returns false with a
    // warning. It neither throws nor reaches the speech service, although that service is present.
    EXPECT_FALSE(f.machine->speakPhrase(13, true, true, 2));
    EXPECT_TRUE(f.speak->spoken().empty());
    EXPECT_TRUE(
        f.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"No VC utilities to speak out phrase #: 13"));
}

TEST_F(MachineTest, ScriptingMethodsAnswerTheStateAndParkTheDialogueForAProfileLoad) {
    EXPECT_EQ(f.registry->invoke("getVCState"), "First");

    struct Case {
        const char* name;
        int64_t templateSendFlagged;
        int64_t canStartProfileLoad;
        int64_t canUnload;
        const char* answer;
    };
    // Each of the first three cases has exactly one obstacle, so each condition is shown to be
    // enough for a "False". The ready case has to come last, because it moves the dialogue to Wait
    // for Shutdown.
    const Case cases[] = {
        {"templates to send", 1, 1, 1, "False"},
        {"profile load may not start", 0, 0, 1, "False"},
        {"task may not be unloaded", 0, 1, 0, "False"},
        {"ready", 0, 1, 1, "True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.utilities->setResult("isTemplateSendFlagged", c.templateSendFlagged);
        f.utilities->setResult("canStartProfileLoad", c.canStartProfileLoad);
        f.runner->setResult("canUnloadTaskPackage", c.canUnload);
        f.runner->clearCalls();
        EXPECT_EQ(f.registry->invoke("prepareForProfileLoad"), c.answer);
        // The unload prohibitor is touched only when the runner says the task cannot be unloaded.
        // The other two obstacles leave the runner alone; the calls are cleared for each case so
        // that this can be told apart.
        EXPECT_EQ(f.runner->called("enableUnloadProhibitor"), c.canUnload == 0);
    }
    EXPECT_EQ(f.currentStateName(), L"Wait for Shutdown");
    EXPECT_EQ(f.registry->invoke("getVCState"), "Wait for Shutdown");
}

TEST_F(MachineTest, MainMenuWithNoTaskAndNoTaskMenuSaysPhrase13AndSleeps) {
    // With no task loaded and the change of task disabled, the main menu has nothing to enter, and
    // the machine falls back to Idle after speaking and displaying phrase 13.
    f.utilities->setResult("isChangeTaskEnabled", 0);
    f.clearRecords();
    {
        Guard guard(f.machine->getLock());
        f.machine->enterMainMenu();
    }
    EXPECT_TRUE(f.runner->called("goInactive"));
    EXPECT_TRUE(f.utilities->called("setDialoguePhase 9"));
    EXPECT_TRUE(f.speak->called("VKillSpeech 1"));
    EXPECT_TRUE(f.said(13));
    EXPECT_TRUE(f.utilities->called("displayText #13"));
    EXPECT_EQ(f.enteredStates().front(), L"Idle");
}

TEST_F(MachineTest, MenuEntryWithARefusingRunnerThrowsAndStartsNoCommandTimer) {
    // A result of 1 makes the runner refuse to go inactive, which the menu entry needs before it
    // may change state or start its timer.
    f.runner->setResult("goInactive", 1);
    Guard guard(f.machine->getLock());
    EXPECT_THROW(f.machine->enterChangeOperatorMenu(), std::runtime_error);
    EXPECT_EQ(f.currentStateName(), L"First");
    // Puts into effect any wait that had been set. If the command timer had been prepared before
    // the refusal, the next line would see its wait instead of -1.
    f.machine->resetTimer();
    EXPECT_EQ(f.machine->getMsLeftToWait(), -1) << "the command timer was not set";
    EXPECT_TRUE(f.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Could not inactivate Runner service"));
}

TEST_F(MachineTest, NewHeadsetCheckCountsEachNewHeadsetOnceAndNoHeadsetNever) {
    Guard guard(f.machine->getLock());
    // An empty address means that no headset is connected, and this is not taken for a new one.
    f.utilities->setHeadsetAddress("");
    EXPECT_FALSE(f.machine->checkForNewHeadset());
    f.utilities->setHeadsetAddress("00:11:22");
    f.clearRecords();
    EXPECT_TRUE(f.machine->checkForNewHeadset()) << "the first headset after a start with none counts";
    EXPECT_EQ(f.enteredStates().front(), VoiceClientHeadsetAutoVoiceLoadState::instance()->getName());
    // Leaves the voice load state that the new headset led to, so that the following checks start
    // from an ordinary state again.
    f.machine->changeState(&first);
    // The same address is now the last known one and no longer counts as new.
    EXPECT_FALSE(f.machine->checkForNewHeadset());
    f.utilities->setHeadsetAddress("");
    EXPECT_FALSE(f.machine->checkForNewHeadset());
    // Losing the headset does not clear the last known address, as the second pair of brackets
    // shows.
    EXPECT_TRUE(f.logger->contains(L"Current headset <>. Last known headset <00:11:22>"));
}

TEST_F(MachineTest, OperatorCopyIsDefaultWithoutOperatorAndIndependentOfLaterChanges) {
    EXPECT_TRUE(f.machine->getOperator().getOperName().empty());
    auto current = std::make_shared<Operator>();
    current->setOperName(L"Ann");
    f.machine->currentOperator = current;
    Operator copy = f.machine->getOperator();
    // Changes the very object the machine points to. A copy that shared its data would now read
    // Bob.
    current->setOperName(L"Bob");
    EXPECT_EQ(copy.getOperName(), L"Ann");
    f.machine->currentOperator.reset();
}

// The engine's thread may wait inside a step for the end of a prompt whose listeners ask for the
// operator: the reader gets the copy made before that step, without waiting for it.
TEST_F(MachineTest, OperatorIsReadWithoutWaitingForAnotherThreadsStep) {
    auto ann = std::make_shared<Operator>();
    ann->setOperName(L"Ann");
    f.machine->currentOperator = ann;
    // Read while no step is running. This is the value that the read during the step below has to
    // repeat.
    EXPECT_EQ(f.machine->getOperator().getOperName(), L"Ann");

    std::promise<void> inStep;
    std::promise<void> read;
    bool gaveUp = false;
    {
        testsupport::TestThread step("VC Engine PMS L", [&] {
            Guard guard(f.machine->getLock());
            auto bob = std::make_shared<Operator>();
            bob->setOperName(L"Bob");
            f.machine->currentOperator = bob;
            inStep.set_value();
            // The step keeps the lock while it waits. A reader that needed the lock would block
            // until these two seconds are over and then be reported through gaveUp, so the test
            // fails instead of hanging.
            gaveUp = read.get_future().wait_for(std::chrono::seconds(2)) != std::future_status::ready;
        });
        inStep.get_future().wait();
        // The step has already put Bob in place but still holds the lock, so the reader gets the
        // operator from before the step and not a half-finished change.
        EXPECT_EQ(f.machine->getOperator().getOperName(), L"Ann");
        read.set_value();
    }
    // A plain bool written by the other thread, so it is read only after the block that owns the
    // thread has ended.
    EXPECT_FALSE(gaveUp) << "the reader waited for the step";
    EXPECT_EQ(f.machine->getOperator().getOperName(), L"Bob") << "the step is over";
    f.machine->currentOperator.reset();
}
