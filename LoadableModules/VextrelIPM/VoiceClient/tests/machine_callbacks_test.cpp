// State machine: runner callbacks, parse results and completions from other threads reach the
// current state one at a time under the machine's lock; listeners are told without the list's
// lock held.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/VextrelIPM/VoiceClient/tests/machine_support.h"
#include "testing/dialogue/RunOnThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using DidaruzuDovodoro::OSIL::Event;
using DidaruzuDovodoro::OSIL::Guard;
using machinetest::MachineTest;

namespace {

// A call running on a thread of its own until joined.
class BackgroundCall : public DidaruzuDovodoro::OSIL::Thread {
public:
    // The body is set before resume() lets the thread go, and the failure member is already
    // constructed by then because members are initialised before the constructor's body runs.
    BackgroundCall(const char* name, std::function<void()> call) : Thread({}, name) {
        setBody([this, call = std::move(call)] {
            try {
                call();
            } catch (...) {
                // Kept rather than rethrown, so that the test can check it on its own thread once
                // the call has ended.
                failure = std::current_exception();
            }
            return 0u;
        });
        resume();
    }
    // Joining in this destructor comes before failure and the stored call are destroyed, both of
    // which the body still uses. A test that leaves early through an ASSERT therefore also waits
    // here, up to 10 seconds, before its captured locals go away.
    ~BackgroundCall() override { join(10000); }
    // Written by the background thread without a lock, so read it only after join() has returned
    // true. Null means that the call ended without an exception.
    std::exception_ptr failure;

protected:
    uint32_t run() override { return 0; }
};

// Sees the current state's events at the moment a task package is reported loaded.
class PackageListener : public DidaruzuDovodoro::VoiceClientStateChangeListener {
public:
    explicit PackageListener(machinetest::RecordingState& state) : m_state(state) {}
    void stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo) override {}
    void taskPackageLoaded(bool, const std::wstring, const std::wstring) override {
        // A copy, taken inside the notification: events that the state records later do not show
        // up in it, which is what makes it usable as proof of order.
        stateEventsThen = m_state.events();
    }
    std::vector<std::string> stateEventsThen;

private:
    machinetest::RecordingState& m_state;
};

} // namespace

TEST_F(MachineTest, RunnerCallbacksAndParseResultsReachTheCurrentStateFromTheRunnersThreads) {
    // Kinds run from 0 to EVENT_KIND_COUNT - 1, and the eight runner events in the expected list,
    // from runnerWakeup to runnerTaskPackageCanBeUnloaded, follow that numbering.
    for (int32_t kind = 0; kind < TaskRunnerCallback::EVENT_KIND_COUNT; ++kind)
        ASSERT_TRUE(f.runner->fireCallback(kind));
    TaskPackage package;
    package.name = L"Pick";
    package.spokenName = L"picking";
    f.runner->setTaskPackage(package);
    auto listener = std::make_shared<PackageListener>(first);
    f.machine->registerListener(listener);
    f.runner->loadTaskPackage(package, f.machine->getTaskPackageLoadCallback());
    // One load request is answered twice, first with failure 301 and then with success. Only the
    // success leads to a taskPackageLoaded event, so the listener's snapshot is taken at the
    // second answer and already holds both parse results.
    ASSERT_TRUE(f.runner->finishLoad(false, 301));
    ASSERT_TRUE(f.runner->finishLoad(true));

    const std::vector<std::string> expected{"doEnter",
                                            "runnerWakeup",
                                            "runnerSleep",
                                            "runnerVolumeUp",
                                            "runnerVolumeDown",
                                            "runnerRestart",
                                            "runnerPowerStatus",
                                            "runnerReportProblem",
                                            "runnerTaskPackageCanBeUnloaded",
                                            "runnerDoneParsingFailure 301",
                                            "runnerDoneParsingSuccessful"};
    EXPECT_EQ(first.events(), expected);
    // If the listeners were told first, the snapshot would lack its last entry,
    // runnerDoneParsingSuccessful.
    EXPECT_EQ(listener->stateEventsThen, expected) << "the state hears the parse before the listeners";
    EXPECT_EQ(f.states->events(), (std::vector<std::wstring>{L"taskPackageLoaded 1 Pick picking"}));
}

TEST_F(MachineTest, DeviceMessageOutcomesGoToTheUtilitiesOnlyWhileTheMessageIsCurrent) {
    f.runner->enqueueMessage(5, L"text", f.machine->getMessageCallback());
    ASSERT_TRUE(f.runner->finishMessage(5, true));
    // The machine asks about the id before it passes an outcome on. No result has been set for
    // this question yet, and the outcome is dropped.
    EXPECT_TRUE(f.utilities->called("isDeviceMessageCurrent 5"));
    EXPECT_FALSE(f.utilities->called("completeDeviceMessage"))
        << "an id the utilities do not hold is not valid";

    // From here on message 5 counts as current, so both outcomes go through, success as "5 1" and
    // failure as "5 0".
    f.utilities->setResult("isDeviceMessageCurrent", 1);
    ASSERT_TRUE(f.runner->finishMessage(5, true));
    ASSERT_TRUE(f.runner->finishMessage(5, false));
    EXPECT_TRUE(f.utilities->called("completeDeviceMessage 5 1"));
    EXPECT_TRUE(f.utilities->called("completeDeviceMessage 5 0"));
}

TEST_F(MachineTest, CompletionArrivingWhileAHandlerRunsIsDeliveredAfterIt) {
    Event inHandler(true, false);
    Event attempting(true, false);
    Event completed(true, false);
    std::atomic<bool> attemptSeen{false};
    std::atomic<bool> deliveredDuringHandler{false};
    first.onCompletion = [&] { completed.set(); };
    // Runs on the engine thread inside the state's message handler. It reports that it has
    // started, waits until the other thread is about to deliver its completion, and then gives
    // that completion 300 ms to get in.
    first.onMessage = [&] {
        inHandler.set();
        attemptSeen = attempting.waitForSingle(5000);
        // Bounded: with the lock held the completion cannot come, so this wait runs out.
        deliveredDuringHandler = completed.waitForSingle(300);
    };
    // Gives the later complete("getTaskList") a request to answer.
    f.mgmt->getTaskList();
    {
        BackgroundCall engine("Test Engine", [&] { f.post(7000); });
        // The management thread is started only once the handler is running. Otherwise the
        // completion could arrive first, and the order checked at the end would depend on
        // scheduling.
        ASSERT_TRUE(inHandler.waitForSingle(5000));
        BackgroundCall management("Test Mgmt", [&] {
            // Set before complete(), because complete() is expected to block until the handler has
            // returned; set after it, the handler would use up its 5 second wait.
            attempting.set();
            f.mgmt->complete("getTaskList");
        });
        ASSERT_TRUE(management.join(10000));
        ASSERT_TRUE(engine.join(10000));
        EXPECT_FALSE(engine.failure);
        EXPECT_FALSE(management.failure);
    }
    // Without this check the test could pass for the wrong reason: a management thread that never
    // got as far as its attempt would also leave deliveredDuringHandler false.
    EXPECT_TRUE(attemptSeen);
    EXPECT_FALSE(deliveredDuringHandler);
    EXPECT_EQ(first.events(), (std::vector<std::string>{"doEnter", "message 7000", "taskListComplete 0 0"}));
}

namespace {

// On its first notification this listener registers another one from a second thread, which can
// succeed only if the notifying thread does not hold the list's lock.
class RegisteringListener : public DidaruzuDovodoro::VoiceClientStateChangeListener {
public:
    RegisteringListener(VoiceClientStateMachine& machine,
                        std::shared_ptr<DidaruzuDovodoro::VoiceClientStateChangeListener> other)
        : m_machine(machine), m_other(std::move(other)) {}
    void stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo) override {
        // m_other is given up after the first notification, so later state changes pass through
        // here without registering anything again.
        if (!m_other)
            return;
        // Another thread needs the list's lock to register.
        try {
            dialoguetest::runOnThread(
                "Test Listener", [this] { m_machine.registerListener(m_other); }, 5000);
            registered = true;
        } catch (const std::exception&) {
            // A registration that fails with an exception is noted here, so that the test fails at
            // its own check and no exception escapes into the machine's notification pass.
            registered = false;
        }
        // Must follow runOnThread(), whose call reads m_other through this.
        m_other.reset();
    }
    bool registered = false;

private:
    VoiceClientStateMachine& m_machine;
    std::shared_ptr<DidaruzuDovodoro::VoiceClientStateChangeListener> m_other;
};

} // namespace

TEST_F(MachineTest, ListenersAreToldOutsideTheListsLockInRegistrationOrder) {
    auto late = std::make_shared<dialoguetest::StateRecorder>();
    auto registering = std::make_shared<RegisteringListener>(*f.machine, late);
    f.machine->registerListener(registering);
    {
        Guard guard(f.machine->getLock());
        // The machine's lock is held during the change, yet the registration from the other thread
        // must still get through: only the list's lock matters for registerListener().
        f.machine->changeState(&second);
    }
    EXPECT_TRUE(registering->registered);
    EXPECT_TRUE(late->names().empty()) << "a listener added during a pass is told from the next one";
    {
        Guard guard(f.machine->getLock());
        f.machine->changeState(&third);
    }
    // The late listener was added while Second was being announced, so Third is the first name it
    // hears. The fixture's own recorder has all three, starting with First from the set-up.
    EXPECT_EQ(late->names(), (std::vector<std::wstring>{L"Third"}));
    EXPECT_EQ(f.enteredStates(), (std::vector<std::wstring>{L"First", L"Second", L"Third"}));
}

TEST_F(MachineTest, ListenerGoneWithoutUnregisteringIsSkippedWithAnErrorLineInTheMachinesLog) {
    auto gone = std::make_shared<dialoguetest::StateRecorder>();
    f.machine->registerListener(gone);
    // Drops the test's only owner of the listener without telling the machine, whose list still
    // has the entry when the next change is announced.
    gone.reset();
    f.clearRecords();
    {
        Guard guard(f.machine->getLock());
        f.machine->changeState(&second);
    }
    EXPECT_EQ(f.enteredStates(), (std::vector<std::wstring>{L"Second"})) << "the others are still told";
    EXPECT_TRUE(
        f.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Invalid listener found in syncNotifyListeners"));
}

namespace {

// Restarts the machine's timer from the runner's restart callback and answers its wait.
class RestartingState : public machinetest::RecordingState {
public:
    RestartingState() : RecordingState(L"Restarting") {}
    int32_t getMsToWait() override { return getStateMachine()->getMsLeftToWait(); }
    void doEnter() override {
        // The wait is set first because resetTimer() is what puts it into effect. One second is
        // then the upper bound that the test checks.
        getStateMachine()->setTimeout(1000, 1);
        getStateMachine()->resetTimer();
    }
    void runnerRestart() override { getStateMachine()->resetTimer(); }
};

} // namespace

TEST(MachineThreads, EnginesWaitQuestionIsSerialisedWithCallbacksThatRestartTheTimer) {
    // Declared before the fixture and so destroyed after it: the machine never outlives the state
    // it points to.
    RestartingState state;
    dialoguetest::DialogueFixture f;
    f.enter(&state);
    std::atomic<int> restarts{0};
    {
        // Lives in an inner block, so the thread is joined before the fixture and the state are
        // destroyed, even when an ASSERT in the loop below returns early.
        BackgroundCall runner("Test Runner", [&] {
            for (; restarts < 300; ++restarts)
                f.runner->fireCallback(TaskRunnerCallback::restart);
        });
        // The engine's question, asked for as long as the runner restarts the timer.
        while (restarts < 300) {
            // Every answer must lie between 0 and 1000. An answer of -1 would mean that the
            // question had seen the timer without a running wait, halfway through a restart.
            const int32_t wait = f.machine->getMsToWait();
            ASSERT_GE(wait, 0);
            ASSERT_LE(wait, 1000);
        }
        ASSERT_TRUE(runner.join(10000));
        EXPECT_FALSE(runner.failure);
    }
}
