// The runner context's other operations: wake-up and its refusals, sleep, unload, delete,
// install, shutdown, messages, and the prompts and end notices tasks reach through the shims.
#include "LoadableModules/TaskRunner/Runner/RunnerNotReadyException.h"
#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"
#include "LoadableModules/TaskRunner/tests/runner_test_support.h"
#include "testing/support/TestThread.h"

#include <dirent.h>

#include <fstream>
#include <typeinfo>

namespace {

using namespace runnertest;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using TaskExecution::Task;

class RunnerContextTest : public RunnerFixture {};

// Kernel names of this process's threads.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return names;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(tasks);
    return names;
}

bool hasThread(const std::string& kernelName) {
    const auto names = threadNames();
    return std::find(names.begin(), names.end(), kernelName) != names.end();
}

TEST_F(RunnerContextTest, WakeupResumesTheRecognizerStartsTheTimerAndThenTheTask) {
    struct Case {
        const char* name;
        std::optional<std::wstring> speechWaitSecs;
        uint32_t timeoutMs;
    };
    const std::vector<Case> cases = {
        {"missing: 240 s", std::nullopt, 240000},
        {"set: read at wake-up", L"7", 7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock = std::make_shared<WaitRecordingClock>();
        config->params.erase(L"SpeechWaitSecs");
        if (c.speechWaitSecs)
            config->params[L"SpeechWaitSecs"] = *c.speechWaitSecs;
        makeRunner();
        auto task = std::make_shared<ScriptedTask>();
        ASSERT_TRUE(loadScripted(task));
        recognizer->clearCalls();
        runner->wakeup();
        EXPECT_EQ(
            recognizer->calls(),
            (std::vector<std::string>{"isOperatorReady", "setRecognitionSuppressed 0", "registerCallback"}));
        EXPECT_EQ(task->calls(), std::vector<std::string>{"start"});
        EXPECT_TRUE(clock->waitForTimedWait(c.timeoutMs));
        runner.reset();
    }
}

TEST_F(RunnerContextTest, WakeupRefusalsSayWhyAndStartNothing) {
    struct Case {
        const char* name;
        int runState;
        bool recognizerReady;
        bool recognizerGone;
        std::vector<std::wstring> spoken;
        std::string text;
        int level;
    };
    const std::vector<Case> cases = {
        {"dead-end node",
         Task::RUN_STATE_DEAD_END_NODE,
         true,
         false,
         {L"#175"},
         "At dead end node. Can't wake up w/out reloading",
         LOG_LEVEL_WARN},
        {"task exception",
         Task::RUN_STATE_TASK_EXCEPTION,
         true,
         false,
         {L"#221"},
         "At task exception. Can't wake up w/out reloading",
         LOG_LEVEL_WARN},
        {"recognizer not ready",
         Task::RUN_STATE_RUNNING,
         false,
         false,
         {},
         "Cannot wakeup as the recognizer is not ready",
         LOG_LEVEL_ERROR},
        {"recognizer gone",
         Task::RUN_STATE_RUNNING,
         true,
         true,
         {},
         "Cannot wakeup as the recognizer is not ready",
         LOG_LEVEL_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recognizer->setResult("isOperatorReady", c.recognizerReady ? 1 : 0);
        if (c.recognizerGone)
            directory->deregisterServiceName(RecognizerServiceV1::REGISTRATION_NAME);
        makeRunner();
        auto task = std::make_shared<ScriptedTask>();
        task->runState = c.runState;
        ASSERT_TRUE(loadScripted(task));
        recognizer->clearCalls();
        try {
            runner->wakeup();
            ADD_FAILURE() << "woken";
        } catch (const RunnerNotReadyException& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
        EXPECT_TRUE(logger->has(c.level, widen(c.text)));
        EXPECT_EQ(speak->spoken(), c.spoken);
        for (const auto& utterance : speak->utterances())
            EXPECT_EQ(utterance.options, 258u);
        EXPECT_TRUE(task->calls().empty()) << "the task is not started";
        EXPECT_FALSE(recognizer->called("registerCallback"));
        EXPECT_FALSE(recognizer->called("setRecognitionSuppressed"));
        runner.reset();
        speak->clearSpoken();
        if (c.recognizerGone)
            directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
    }
}

TEST_F(RunnerContextTest, SleepKeepsTheRecognizerCallbackAndGoInactiveDropsIt) {
    makeRunner();
    auto task = std::make_shared<ScriptedTask>();
    ASSERT_TRUE(loadScripted(task));
    recognizer->clearCalls();
    runner->sleep();
    EXPECT_EQ(recognizer->calls(), std::vector<std::string>{"registerCallback"});
    runner->goInactive();
    EXPECT_EQ(recognizer->calls(), (std::vector<std::string>{"registerCallback", "unregisterCallback"}));
    EXPECT_EQ(task->calls(), (std::vector<std::string>{"sleep", "goInactive"}));
}

TEST_F(RunnerContextTest, UnloadWithoutATaskKeepsTheStoredPackage) {
    makeRunner();
    runner->installTaskPackage(greeting());
    recognizer->clearCalls();
    runner->unloadTaskPackage();
    EXPECT_EQ(persisted().primaryKey, L"tas-package.zip");
    EXPECT_TRUE(testsupport::fileExists(taskDirectory() + "/greeting.tas"));
    EXPECT_TRUE(recognizer->calls().empty());
}

TEST_F(RunnerContextTest, UnloadAndDeleteDropTheTaskItsGrammarAndTheStoredPackage) {
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "delete" : "unload");
        makeRunner();
        auto task = std::make_shared<ScriptedTask>();
        task->words = {L"alpha"};
        std::weak_ptr<ScriptedTask> held = task;
        ASSERT_TRUE(loadScripted(std::move(task)));
        testsupport::writeFile(root.str() + "/TaskData/state.txt", "x");
        ASSERT_NE(runner->getGrammarId(), 0u);
        recognizer->clearCalls();
        if (deleting)
            runner->deleteCurrentTaskPackage();
        else
            runner->unloadTaskPackage();
        EXPECT_TRUE(held.expired());
        EXPECT_TRUE(current().primaryKey.empty());
        EXPECT_TRUE(persisted().primaryKey.empty());
        EXPECT_FALSE(testsupport::fileExists(taskDirectory() + "/task.vad"));
        EXPECT_FALSE(testsupport::fileExists(root.str() + "/TaskData/state.txt"));
        EXPECT_EQ(recognizer->calls(), std::vector<std::string>{"clearAllGrammars"});
        EXPECT_EQ(runner->getGrammarId(), 0u);
        runner.reset();
    }
}

TEST_F(RunnerContextTest, ATaskThatRefusesToUnloadStaysCurrent) {
    makeRunner();
    auto task = std::make_shared<ScriptedTask>();
    task->unloadable = false;
    ASSERT_TRUE(loadScripted(task));
    EXPECT_FALSE(runner->canUnloadTaskPackage());
    try {
        runner->unloadTaskPackage();
        ADD_FAILURE() << "unloaded";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot unload task - canUnload() returned false");
    }
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Cannot unload task - canUnload() returned false"));
    EXPECT_TRUE(task->calls().empty());
    EXPECT_EQ(current().primaryKey, L"package.zip");
    EXPECT_EQ(persisted().primaryKey, L"package.zip");
}

TEST_F(RunnerContextTest, InstallErrorsComeOutAsTaskLoadErrorsAndAMissingFileDoesNothing) {
    testsupport::ChildOptions inWork;
    inWork.directory = work.str();
    ASSERT_EQ(testsupport::run({"/usr/bin/python3", TASKPKG_SCRIPT, "hostile", "hostile"}, inWork).exitCode,
              0);
    TaskPackage hostile = samplePackage("../hostile/outer-parent.zip", "hostile");

    // What the storage itself throws for it: not a task-load error.
    std::string storageText;
    testsupport::TempDir otherRoot;
    TaskStorage storage(widen(otherRoot.str()));
    try {
        storage.installTaskPackage(hostile);
        FAIL() << "installed";
    } catch (const TaskExecution::TaskLoadError&) {
        FAIL() << "already a task-load error: the case shows nothing";
    } catch (const std::exception& error) {
        storageText = error.what();
    }

    makeRunner();
    runner->installTaskPackage(greeting());
    try {
        runner->installTaskPackage(hostile);
        ADD_FAILURE() << "installed";
    } catch (const TaskExecution::TaskLoadError& error) {
        EXPECT_EQ(std::string(error.what()), storageText);
    }
    EXPECT_EQ(persisted().primaryKey, L"tas-package.zip");

    TaskPackage missing = application();
    missing.primaryKey = L"missing.zip";
    missing.packageFilePath = L"/nowhere/missing.zip";
    runner->installTaskPackage(missing);
    EXPECT_EQ(persisted().primaryKey, L"tas-package.zip");
    EXPECT_TRUE(testsupport::fileExists(taskDirectory() + "/greeting.tas"));
}

TEST_F(RunnerContextTest, PackageSizeLimitsReachTheStorage) {
    makeRunner();
    runner->setPackageSizeLimits(10, 0);
    EXPECT_THROW(runner->installTaskPackage(application()), TaskExecution::TaskLoadError);
    EXPECT_TRUE(persisted().primaryKey.empty());
    runner->setPackageSizeLimits(0, 0);
    runner->installTaskPackage(application());
    EXPECT_EQ(persisted().primaryKey, L"package.zip");
}

TEST_F(RunnerContextTest, ShutdownWithAFailingTaskLogsDropsItAndStopsTheTimerThread) {
    makeRunner();
    ASSERT_TRUE(hasThread("Task Event Proc"));
    auto task = std::make_shared<ScriptedTask>();
    task->shutdownError = "interpreter gone";
    std::weak_ptr<ScriptedTask> held = task;
    ASSERT_TRUE(loadScripted(std::move(task)));
    runner->shutdown();
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"TaskRunnerImpl::shutdownError in destroying current task"));
    EXPECT_TRUE(held.expired());
    EXPECT_FALSE(hasThread("Task Event Proc"));
    runner->shutdown();
    EXPECT_EQ(current().primaryKey, L"package.zip") << "the stored package and its record stay";
}

TEST_F(RunnerContextTest, ShutdownWaitsForALoadUnderWayAndShutsItsTaskDown) {
    makeRunner();
    auto task = std::make_shared<ScriptedTask>();
    Gate gate;
    factoryPlan().task = task;
    factoryPlan().error = [&] { ASSERT_TRUE(gate.pass()); };
    auto outcome = std::make_shared<LoadOutcome>();
    runner->loadTaskPackage(application(), outcome);

    // The shutdown stops the timer (the timer thread begins a new wait) and then waits for the
    // load; only then is the load let go.
    const size_t mark = clock->waits();
    testsupport::TestThread opener("gate opener", [&] {
        EXPECT_TRUE(clock->waitForWaitAfter(mark));
        gate.open();
    });
    runner->shutdown();
    EXPECT_EQ(outcome->wait(), 0);
    EXPECT_EQ(task->calls(), std::vector<std::string>{"shutdown"}) << "the task of the load was shut down";
    task.reset();
    // The thread's end is told before its kernel thread is gone; the context's end joins it.
    runner.reset();
    EXPECT_FALSE(hasThread("Task Load"));
}

class RecordingMessageCallback : public MessageCallback, public dialoguetest::CallRecorder {
public:
    void deviceMessageSuccessful(uint32_t number) override { record("successful " + std::to_string(number)); }
    void deviceMessageFailure(uint32_t number) override { record("failure " + std::to_string(number)); }
    bool deviceMessageValid(uint32_t number) override {
        record("valid " + std::to_string(number));
        return true;
    }
};

TEST_F(RunnerContextTest, MessagesGoToTheTaskAndWithoutOneAreDroppedUntold) {
    makeRunner();
    auto callback = std::make_shared<RecordingMessageCallback>();
    runner->enqueueMessage(9, L"ignored", callback);
    EXPECT_TRUE(callback->calls().empty());
    EXPECT_FALSE(logger->contains(L"Got message id"));

    auto task = std::make_shared<ScriptedTask>();
    ASSERT_TRUE(loadScripted(task));
    runner->enqueueMessage(0xFFFFFFFFu, L"pick 12", callback);
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Got message id: -1 and message: pick 12"));
    EXPECT_EQ(task->calls(), std::vector<std::string>{"enqueueMessage 4294967295 pick 12"});
}

TEST_F(RunnerContextTest, ShimsForwardPromptsAndEndNoticesUntilTheContextIsGone) {
    makeRunner();
    const auto helper = runner->getSystemPromptHelper();
    const auto receiver = runner->getTaskEndNotificationReceiver();
    using Prompt = std::wstring (TaskExecution::SystemPromptHelper::*)();
    const std::vector<std::pair<Prompt, std::wstring>> prompts = {
        {&TaskExecution::SystemPromptHelper::getEntryPrompt, L"#198"},
        {&TaskExecution::SystemPromptHelper::getTimeoutPrompt, L"#199"},
        {&TaskExecution::SystemPromptHelper::getMoreMessagesPrompt, L"#200"},
        {&TaskExecution::SystemPromptHelper::getNoMoreMessagesPrompt, L"#201"},
        {&TaskExecution::SystemPromptHelper::getSystemPrompt123, L"#123"},
        {&TaskExecution::SystemPromptHelper::getSystemPrompt124, L"#124"},
        {&TaskExecution::SystemPromptHelper::getEmptySystemPrompt, L""},
        {&TaskExecution::SystemPromptHelper::getSystemPrompt132, L"#132"},
    };
    for (const auto& [prompt, text] : prompts)
        EXPECT_EQ(((*helper).*prompt)(), text);
    receiver->notifyDeadEndNode();
    receiver->notifyTaskException();
    receiver->notifyForcedExit();
    EXPECT_EQ(speak->spoken(), (std::vector<std::wstring>{L"#220", L"#221"}));
    for (const auto& utterance : speak->utterances())
        EXPECT_EQ(utterance.options, 258u);
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Task was forced to exit"));

    runner.reset();
    speak->clearSpoken();
    for (const auto& [prompt, text] : prompts)
        EXPECT_EQ(((*helper).*prompt)(), L"");
    receiver->notifyDeadEndNode();
    receiver->notifyTaskException();
    EXPECT_TRUE(speak->spoken().empty());
}

TEST_F(RunnerContextTest, WithoutSpeakOrStringServicesNothingIsSpokenAndTextsAreEmpty) {
    directory->deregisterServiceName(VSpeakServiceV1::REGISTRATION_NAME);
    directory->deregisterServiceName(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME);
    makeRunner();
    EXPECT_EQ(runner->getEntryPrompt(), L"");
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No systring service; can't speak systring 198"));
    runner->notifyDeadEndNode();
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No speak service; can't speak systring 220"));
    EXPECT_TRUE(speak->spoken().empty());
}

} // namespace
