// The dispatcher: refusals and failures keep the state, a null next state, the end of a load
// arriving during the step that started it or during a shutdown that waits for the load thread,
// and queries from the load thread while a step runs elsewhere. Real threads; every wait bounded.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/LoadingState.h"
#include "LoadableModules/TaskRunner/States/RunningState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"
#include "LoadableModules/TaskRunner/States/StartupState.h"
#include "LoadableModules/TaskRunner/States/TaskRunnerStateDispatcher.h"
#include "LoadableModules/TaskRunner/tests/RecordingTaskRunner.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using DidaruzuDovodoro::OSIL::Event;
using taskrunnertest::RecordingTaskRunner;
using testsupport::CapturingLogger;
using testsupport::TestThread;
using Calls = std::vector<std::string>;

constexpr uint32_t BOUND_MS = 5000;

struct TaskRunnerStateDispatcherTest : ::testing::Test {
    std::shared_ptr<RecordingTaskRunner> context = std::make_shared<RecordingTaskRunner>();
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    TaskRunnerStateDispatcher dispatcher{context, logger};

    void load() {
        TaskPackage package;
        package.primaryKey = L"pick";
        dispatcher.loadTaskPackage(package, nullptr);
        ASSERT_EQ(dispatcher.currentState(), LoadingState::instance());
    }
};

// A refusal or a failing context call leaves the state as it was; the next request is judged in
// it.
TEST_F(TaskRunnerStateDispatcherTest, RefusalsAndFailuresKeepTheState) {
    EXPECT_EQ(dispatcher.currentState(), StartupState::instance());
    try {
        dispatcher.wakeup();
        ADD_FAILURE() << "wakeup accepted in the start-up state";
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        EXPECT_STREQ(e.what(), "StartupState::wakeup");
    }
    EXPECT_EQ(dispatcher.currentState(), StartupState::instance());

    load();
    EXPECT_THROW(dispatcher.sleep(), ActionRequestedNotValidInThisStateException);
    std::set<std::wstring> words;
    EXPECT_THROW(dispatcher.getAllVocab(words), ActionRequestedNotValidInThisStateException);
    EXPECT_EQ(dispatcher.currentState(), LoadingState::instance());

    dispatcher.completeTaskPackageLoad();
    ASSERT_EQ(dispatcher.currentState(), InactiveState::instance());
    context->throwFrom("unloadTaskPackage", std::runtime_error("the task refuses"));
    EXPECT_THROW(dispatcher.unloadTaskPackage(), std::runtime_error);
    EXPECT_EQ(dispatcher.currentState(), InactiveState::instance());

    // Shutdown's event is signalled only by a shutdown whose state change was made.
    context->throwFrom("shutdown", std::runtime_error("stuck"));
    EXPECT_THROW(dispatcher.shutdown(), std::runtime_error);
    EXPECT_FALSE(dispatcher.waitForShutdownDone(0));
    EXPECT_EQ(dispatcher.currentState(), InactiveState::instance());
    context->clearThrow("shutdown");
    dispatcher.shutdown();
    EXPECT_TRUE(dispatcher.waitForShutdownDone(0));
    EXPECT_EQ(dispatcher.currentState(), ShutdownState::instance());
    // Outside a step, a refused load end reaches its caller.
    EXPECT_THROW(dispatcher.completeTaskPackageLoad(), ActionRequestedNotValidInThisStateException);
}

// A state whose every state-changing operation names no next state.
class NowhereState final : public TaskRunnerState {
public:
    TaskRunnerState* loadPersistedTaskPackage(Context) override { return nullptr; }
    TaskRunnerState* sleep(Context) override { return nullptr; }
    TaskRunnerState* wakeup(Context) override { return nullptr; }
    TaskRunnerState* goInactive(Context) override { return nullptr; }
    TaskRunnerState* shutdown(Context) override { return nullptr; }
    void enqueueMessage(Context, uint32_t, const std::wstring&, std::shared_ptr<MessageCallback>) override {}
    TaskRunnerState* loadTaskPackage(Context, const TaskPackage&,
                                     std::shared_ptr<TaskPackageLoadCallback>) override {
        return nullptr;
    }
    TaskRunnerState* completeTaskPackageLoad() override { return nullptr; }
    TaskRunnerState* cancelTaskPackageLoad() override { return nullptr; }
    bool canUnloadTaskPackage(Context) override { return false; }
    void enableUnloadProhibitor(Context) override {}
    void disableUnloadProhibitor(Context) override {}
    TaskRunnerState* unloadTaskPackage(Context) override { return nullptr; }
    TaskRunnerState* deleteCurrentTaskPackage(Context) override { return nullptr; }
    void getTaskPackage(Context, TaskPackage&) override {}
    void getAllVocab(Context, std::set<std::wstring>&) override {}
    void getActiveVocab(Context, std::set<std::wstring>&) override {}
    bool injectVocabWord(Context, const std::wstring&) override { return false; }
    bool handleButton0(Context) override { return false; }
    bool handleButton1(Context) override { return false; }
    bool handleButton2(Context) override { return false; }
    bool handleButton3(Context) override { return false; }
    void notifyOperatorLoaded(Context) override {}
};

TEST(TaskRunnerStateDispatcherNull, NoNextStateThrowsAndKeepsTheState) {
    NowhereState nowhere;
    TaskRunnerStateDispatcher dispatcher(std::make_shared<RecordingTaskRunner>(), nullptr, &nowhere);
    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"loadPersistedTaskPackage", [&] { dispatcher.loadPersistedTaskPackage(); }},
        {"sleep", [&] { dispatcher.sleep(); }},
        {"wakeup", [&] { dispatcher.wakeup(); }},
        {"goInactive", [&] { dispatcher.goInactive(); }},
        {"shutdown", [&] { dispatcher.shutdown(); }},
        {"loadTaskPackage", [&] { dispatcher.loadTaskPackage(TaskPackage{}, nullptr); }},
        {"completeTaskPackageLoad", [&] { dispatcher.completeTaskPackageLoad(); }},
        {"cancelTaskPackageLoad", [&] { dispatcher.cancelTaskPackageLoad(); }},
        {"unloadTaskPackage", [&] { dispatcher.unloadTaskPackage(); }},
        {"deleteCurrentTaskPackage", [&] { dispatcher.deleteCurrentTaskPackage(); }},
    };
    for (const auto& [name, request] : requests) {
        SCOPED_TRACE(name);
        try {
            request();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Attempt to change to NULL task runner state");
        }
        EXPECT_EQ(dispatcher.currentState(), &nowhere);
    }
    EXPECT_FALSE(dispatcher.waitForShutdownDone(0));
    EXPECT_THROW(TaskRunnerStateDispatcher(std::make_shared<RecordingTaskRunner>(), nullptr, nullptr),
                 std::invalid_argument);
}

// The load ends at once: the load thread reports the end while the step that started the load may
// still be inside the context. The end is judged in the loading state, and when the load thread's
// report returns the state has changed (its load callback is told next). Repeated so that the end
// arrives both during the step and after it.
TEST(TaskRunnerStateDispatcherLoadEnd, EndingAtOnceOnTheLoadThreadIsJudgedInTheLoadingState) {
    struct Case {
        const char* name;
        std::function<void(TaskRunnerStateDispatcher&)> end;
        TaskRunnerState* after;
    };
    const std::vector<Case> cases = {
        {"completed", [](auto& d) { d.completeTaskPackageLoad(); }, InactiveState::instance()},
        {"cancelled", [](auto& d) { d.cancelTaskPackageLoad(); }, StartupState::instance()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 50; ++round) {
            auto runner = std::make_shared<RecordingTaskRunner>();
            auto log = std::make_shared<CapturingLogger>();
            TaskRunnerStateDispatcher machine(runner, log);
            Event reporting(true, false);
            Event reported(true, false);
            std::unique_ptr<TestThread> loadThread;
            std::atomic<bool> endThrew{false};
            std::atomic<TaskRunnerState*> afterReport{nullptr};
            std::atomic<bool> reportingInTime{false};
            runner->onCall("loadTaskPackage", [&] {
                loadThread = std::make_unique<TestThread>("Task Load", [&] {
                    reporting.set();
                    try {
                        c.end(machine);
                    } catch (...) {
                        endThrew = true;
                    }
                    afterReport = machine.currentState();
                    reported.set();
                });
                reportingInTime = reporting.waitForSingle(BOUND_MS);
            });

            machine.loadTaskPackage(TaskPackage{}, nullptr);
            ASSERT_TRUE(reported.waitForSingle(BOUND_MS));
            loadThread.reset();

            ASSERT_TRUE(reportingInTime);
            ASSERT_FALSE(endThrew) << "round " << round;
            ASSERT_EQ(afterReport.load(), c.after) << "round " << round;
            ASSERT_EQ(machine.currentState(), c.after);
            ASSERT_EQ(log->records().size(), 0u);
            ASSERT_EQ(runner->calls(), Calls{"loadTaskPackage"});
        }
    }
}

// A context that ends the load on the calling thread, inside the step that starts it: the end is
// judged once that step has stored the loading state.
TEST_F(TaskRunnerStateDispatcherTest, EndingInsideTheStartingStepOnItsOwnThread) {
    std::atomic<bool> endThrew{false};
    context->onCall("loadTaskPackage", [&] {
        try {
            dispatcher.completeTaskPackageLoad();
        } catch (...) {
            endThrew = true;
        }
    });
    dispatcher.loadTaskPackage(TaskPackage{}, nullptr);
    EXPECT_FALSE(endThrew);
    EXPECT_EQ(dispatcher.currentState(), InactiveState::instance());
    EXPECT_TRUE(logger->records().empty());
}

// A shutdown on a client's thread joins the load thread while the load ends on it: the end must not
// wait for the shutdown step, it is judged after it (refused in the shut-down state, and logged,
// its caller being gone), and the load thread can still query the runner while the step runs.
TEST_F(TaskRunnerStateDispatcherTest, ShutdownWaitingForTheLoadThreadWhileTheLoadEnds) {
    load();
    Event loadThreadDone(true, false);
    std::unique_ptr<TestThread> loadThread;
    std::atomic<bool> joinedInTime{false};
    std::atomic<bool> endThrew{false};
    std::atomic<bool> canUnloadSeen{true};
    TaskPackage seen;
    TaskPackage current;
    current.primaryKey = L"pick";
    context->setTaskPackage(current);
    context->onCall("shutdown", [&] {
        loadThread = std::make_unique<TestThread>("Task Load", [&] {
            try {
                dispatcher.completeTaskPackageLoad();
                // What a client's load callback may ask on this thread.
                dispatcher.getTaskPackage(seen);
                canUnloadSeen = dispatcher.canUnloadTaskPackage();
            } catch (...) {
                endThrew = true;
            }
            loadThreadDone.set();
        });
        joinedInTime = loadThreadDone.waitForSingle(BOUND_MS);
    });

    Event shutdownReturned(true, false);
    TestThread client("client", [&] {
        dispatcher.shutdown();
        shutdownReturned.set();
    });
    ASSERT_TRUE(dispatcher.waitForShutdownDone(BOUND_MS));
    ASSERT_TRUE(shutdownReturned.waitForSingle(BOUND_MS));
    loadThread.reset();

    EXPECT_TRUE(joinedInTime) << "the load end or a query waited for the shutdown step";
    EXPECT_FALSE(endThrew);
    EXPECT_EQ(seen.primaryKey, L"pick");
    EXPECT_FALSE(canUnloadSeen);
    EXPECT_EQ(dispatcher.currentState(), ShutdownState::instance());
    EXPECT_EQ(logger->texts(DidaruzuDovodoro::LOG_LEVEL_ERROR),
              std::vector<std::wstring>{L"ShutdownState::completeTaskPackageLoad"});
    EXPECT_EQ(context->calls(), (Calls{"loadTaskPackage", "shutdown", "getTaskPackage"}));
}

// A load callback asks for state changes on the load thread while a shutdown elsewhere waits for
// that thread: each is judged at once as the shut-down state judges it (without the waiting they
// would deadlock) and reaches nothing on the context.
TEST_F(TaskRunnerStateDispatcherTest, StateChangesFromTheLoadThreadDoNotWaitForAShutdown) {
    load();
    Event loadThreadDone(true, false);
    std::unique_ptr<TestThread> loadThread;
    std::atomic<bool> joinedInTime{false};
    std::atomic<bool> goInactiveReturned{false};
    std::string sleepRefusal;
    context->onCall("shutdown", [&] {
        loadThread = std::make_unique<TestThread>("Task Load", [&] {
            dispatcher.completeTaskPackageLoad();
            dispatcher.goInactive();
            goInactiveReturned = true;
            try {
                dispatcher.sleep();
            } catch (const ActionRequestedNotValidInThisStateException& refusal) {
                sleepRefusal = refusal.what();
            }
            loadThreadDone.set();
        });
        joinedInTime = loadThreadDone.waitForSingle(BOUND_MS);
    });

    TestThread client("client", [&] { dispatcher.shutdown(); });
    ASSERT_TRUE(dispatcher.waitForShutdownDone(BOUND_MS));
    client.join(BOUND_MS);
    loadThread.reset();

    EXPECT_TRUE(joinedInTime) << "a request from the load thread waited for the shutdown step";
    EXPECT_TRUE(goInactiveReturned);
    EXPECT_EQ(sleepRefusal, "ShutdownState::sleep");
    EXPECT_EQ(dispatcher.currentState(), ShutdownState::instance());
    EXPECT_EQ(context->calls(), (Calls{"loadTaskPackage", "shutdown"}));

    // Once the shutdown has ended, requests take their turn as before.
    dispatcher.goInactive();
    EXPECT_THROW(dispatcher.sleep(), ActionRequestedNotValidInThisStateException);
}

// A shutdown requested on another thread: the event tells a waiting thread once the state change is
// made, and a second shutdown calls nothing more.
TEST_F(TaskRunnerStateDispatcherTest, ShutdownFromAnotherThreadSignalsTheWaiter) {
    load();
    dispatcher.completeTaskPackageLoad();
    context->planRecognizerReady({true});
    dispatcher.wakeup();
    ASSERT_EQ(dispatcher.currentState(), RunningState::instance());
    EXPECT_FALSE(dispatcher.waitForShutdownDone(0));

    TestThread client("client", [&] { dispatcher.shutdown(); });
    ASSERT_TRUE(dispatcher.waitForShutdownDone(BOUND_MS));
    EXPECT_EQ(dispatcher.currentState(), ShutdownState::instance());
    client.join(BOUND_MS);
    dispatcher.shutdown();
    EXPECT_TRUE(dispatcher.waitForShutdownDone(0));
    EXPECT_EQ(context->calls(), (Calls{"loadTaskPackage", "isRecognizerReady", "wakeup", "shutdown"}));
}

} // namespace
