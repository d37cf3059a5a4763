// The runner with the voice-application task type, on real packages: a task whose script left a
// worker thread that never ends is unloaded, the interpreter abandons the thread, and the runner
// then refuses every load and asks for a restart; and a task whose start script does not end at
// shutdown (a loop of its own, a sleep, a wait no exception reaches, a call into the task that
// does not return) is stopped within a bound by the runner's shutdown, unload and replacement:
// SystemExit raised in the script, and the script's thread abandoned where that cannot end it.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "LoadableModules/TaskRunner/Events/StateChangeRequestHandler.h"
#include "LoadableModules/TaskRunner/Runner/TaskRunnerImpl.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/TaskRunner/tests/archive_test_support.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <ostream>

using namespace tonewrighttask;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

namespace {

class LoadOutcome : public TaskPackageLoadCallback {
public:
    void doneParsingSuccessful() override { set(0); }
    void doneParsingFailure(int32_t errorCode) override { set(errorCode); }
    std::optional<int32_t> wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait_for(lock, WAIT_BOUND, [this] { return m_code.has_value(); });
        return m_code;
    }

private:
    void set(int32_t code) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_code = code;
        }
        m_done.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::optional<int32_t> m_code;
};

class RestartRequests : public TaskRunnerCallback {
public:
    RestartRequests() : TaskRunnerCallback(TaskRunnerCallback::restart) {}
    void invoke() override { ++count; }
    std::atomic<int> count{0};
};

const wchar_t* const WORKER_ABANDONED =
    L"A voice-application worker thread did not end; the host must restart before a task can load";

// The runner over the harness's fakes, on packages built by the package builder; its requests for
// the host's restart counted, answered as the restart utility's start would be.
class RunnerRig {
public:
    explicit RunnerRig(TaskHarness& harness, bool utilityStarts = true)
        : m_packages("tonewright-packages"), m_runnerRoot("tonewright-runner") {
        handler = std::make_shared<StateChangeRequestHandler>(harness.logger);
        handler->registerCallback(restarts);
        runner = std::make_unique<TaskRunnerImpl>(DidaruzuDovodoro::OSIL::widen(m_runnerRoot.str()),
                                                  harness.directory, handler, harness.logger);
        runner->addTaskFactory(&Tonewright::createTonewrightTask);
        runner->setHostRestart([this, utilityStarts] {
            ++hostRestarts;
            return utilityStarts;
        });
    }
    ~RunnerRig() {
        runner.reset();
        handler->stop();
    }
    RunnerRig(const RunnerRig&) = delete;
    RunnerRig& operator=(const RunnerRig&) = delete;

    // "<name>.zip" holding a voice application whose Main.py is the script (no ''' nor '\' in it).
    TaskPackage package(const std::string& name, const std::string& script) {
        archivetest::build(m_packages.str(), "scripts = {'Main.py': b'''" + script + "'''}",
                           {{name + ".zip", "package(vad_data=vad(scripts=scripts))"}});
        TaskPackage package;
        package.primaryKey = DidaruzuDovodoro::OSIL::widen(name + ".zip");
        package.name = DidaruzuDovodoro::OSIL::widen(name);
        package.spokenName = package.name;
        package.packageFilePath = DidaruzuDovodoro::OSIL::widen(m_packages.str() + "/" + name + ".zip");
        return package;
    }
    // The runner's load of the package, waited for: its error code, 0 when loaded.
    std::optional<int32_t> load(const TaskPackage& package) {
        const auto outcome = std::make_shared<LoadOutcome>();
        runner->loadTaskPackage(package, outcome);
        const std::optional<int32_t> code = outcome->wait();
        runner->waitForLoadThread();
        return code;
    }

    std::shared_ptr<StateChangeRequestHandler> handler;
    std::shared_ptr<RestartRequests> restarts = std::make_shared<RestartRequests>();
    std::unique_ptr<TaskRunnerImpl> runner;
    std::atomic<int> hostRestarts{0};

private:
    testsupport::TempDir m_packages;
    testsupport::TempDir m_runnerRoot;
};

// Runs the runner's stop on a thread of its own. One that has not returned within the bound leaves
// the runner held by it, so nothing can be cleaned up: the test program ends at once.
void stopWithinBound(const std::function<void()>& stop) {
    constexpr uint32_t STOP_BOUND_MS = 30000;
    testsupport::TestThread stopper("runner stop", stop);
    if (!stopper.join(STOP_BOUND_MS)) {
        std::fprintf(stderr, "FAILED: the runner's stop did not return within %u ms\n", STOP_BOUND_MS);
        std::_Exit(1);
    }
}

} // namespace

// Whether the restart utility could be started; without it the runner's restart request is raised.
class AbandonedWorker : public ::testing::TestWithParam<bool> {};

TEST_P(AbandonedWorker, StopsFurtherLoadsAndAsksForARestart) {
    const bool utilityStarts = GetParam();
    TaskHarness harness;
    RunnerRig rig(harness, utilityStarts);
    // The script's worker waits for ever in a lock, where no exception can reach it.
    const TaskPackage package = rig.package("stuck", "import threading\n"
                                                     "threading.Thread(target=threading.Event().wait, "
                                                     "name='stuck').start()\n"
                                                     "def main():\n    pass\n");
    ASSERT_EQ(rig.load(package), 0);
    const unsigned abandonedBefore = Tonewright::PyRex::abandonedThreadCount();

    rig.runner->unloadTaskPackage();
    EXPECT_EQ(Tonewright::PyRex::abandonedThreadCount(), abandonedBefore + 1);
    EXPECT_EQ(rig.hostRestarts.load(), 1);
    if (!utilityStarts) {
        EXPECT_TRUE(waitUntil([&] { return rig.restarts->count.load() == 1; }));
    }

    EXPECT_EQ(rig.load(package), TaskRunnerImpl::LOAD_ERROR_OTHER);
    EXPECT_EQ(harness.logger->count(WORKER_ABANDONED), 2u);
    // One request, however many loads are refused.
    EXPECT_EQ(rig.hostRestarts.load(), 1);
    EXPECT_EQ(rig.restarts->count.load(), utilityStarts ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(TaskRunnerWithVoiceApplications, AbandonedWorker, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "UtilityStarted" : "UtilityMissing";
                         });

namespace {

enum class Stop { Shutdown, Unload, Replace };

struct IgnoredShutdown {
    const char* name;
    // Main.main logs "looping", then does not return by itself.
    const char* body;
    Stop stop;
    // False: SystemExit cannot reach the script, whose thread is abandoned.
    bool endsOnSystemExit;
};

const char* const BUSY_LOOP = "    while True:\n        pass\n";
const char* const SLEEP_LOOP = "    while True:\n        time.sleep(0.01)\n";
// A call into the task at every turn.
const char* const LOOP_ON_THE_TASK = "    while True:\n        voice.get_last_prompt()\n";
// A lock's wait: no exception reaches a thread there.
const char* const WAIT_OUT_OF_REACH = "    threading.Event().wait()\n";

const IgnoredShutdown IGNORED_SHUTDOWNS[] = {
    {"BusyLoopShutdown", BUSY_LOOP, Stop::Shutdown, true},
    {"SleepLoopShutdown", SLEEP_LOOP, Stop::Shutdown, true},
    {"LoopOnTheTaskShutdown", LOOP_ON_THE_TASK, Stop::Shutdown, true},
    {"BusyLoopUnload", BUSY_LOOP, Stop::Unload, true},
    {"BusyLoopReplace", BUSY_LOOP, Stop::Replace, true},
    {"WaitOutOfReachShutdown", WAIT_OUT_OF_REACH, Stop::Shutdown, false},
    {"WaitOutOfReachUnload", WAIT_OUT_OF_REACH, Stop::Unload, false},
    {"WaitOutOfReachReplace", WAIT_OUT_OF_REACH, Stop::Replace, false},
};

void PrintTo(const IgnoredShutdown& row, std::ostream* out) {
    *out << row.name;
}

const char* const SCRIPT_HEAD = "import threading\nimport time\nimport voice\n"
                                "def main():\n    voice.log_message('looping')\n";

// The shutdown's waits, shortened. The first passes in full (the scripts ignore the shutdown); the
// second ends with the script, and passes in full only where the script is abandoned.
void shortenShutdownWaits(bool scriptEnds) {
    ::setenv("BRONTHEIM_TASK_SHUTDOWN_WAIT_MS", "50", 1);
    ::setenv("BRONTHEIM_TASK_INTERRUPT_WAIT_MS", scriptEnds ? "10000" : "100", 1);
}

} // namespace

class ScriptIgnoringTheShutdown : public ::testing::TestWithParam<IgnoredShutdown> {};

TEST_P(ScriptIgnoringTheShutdown, IsStoppedWithinABound) {
    const IgnoredShutdown& row = GetParam();
    shortenShutdownWaits(row.endsOnSystemExit);
    TaskHarness harness;
    harness.recognizer->setResult("isOperatorReady", 1);
    RunnerRig rig(harness);
    ASSERT_EQ(rig.load(rig.package("looping", std::string(SCRIPT_HEAD) + row.body)), 0);
    rig.runner->wakeup();
    ASSERT_TRUE(harness.logger->waitFor(L"looping", 1, WAIT_BOUND)) << harness.logger->dump();
    const unsigned abandonedBefore = Tonewright::PyRex::abandonedThreadCount();

    std::optional<int32_t> replacement;
    const TaskPackage next = rig.package("next", "def main():\n    pass\n");
    stopWithinBound([&] {
        switch (row.stop) {
        case Stop::Shutdown:
            rig.runner->shutdown();
            break;
        case Stop::Unload:
            rig.runner->unloadTaskPackage();
            break;
        case Stop::Replace:
            replacement = rig.load(next);
            break;
        }
    });

    EXPECT_EQ(harness.logger->count(LOG_LEVEL_WARN, L"Task running seemingly did not complete"), 1u);
    EXPECT_EQ(harness.logger->count(LOG_LEVEL_WARN, L"Raising SystemExit in the start script"), 1u);
    const size_t abandonedLines = harness.logger->countContaining(
        LOG_LEVEL_ERROR, L" ms of SystemExit; its thread \"Python Execution\" is abandoned");
    if (row.endsOnSystemExit) {
        EXPECT_EQ(harness.logger->count(L"Task was forced to exit"), 1u) << harness.logger->dump();
        EXPECT_EQ(abandonedLines, 0u);
        EXPECT_EQ(Tonewright::PyRex::abandonedThreadCount(), abandonedBefore);
        EXPECT_EQ(rig.hostRestarts.load(), 0);
    } else {
        EXPECT_EQ(harness.logger->count(L"Task was forced to exit"), 0u);
        EXPECT_EQ(abandonedLines, 1u) << harness.logger->dump();
        EXPECT_EQ(Tonewright::PyRex::abandonedThreadCount(), abandonedBefore + 1);
        // A runner that shuts down belongs to a host that stops: it is not started again.
        EXPECT_EQ(rig.hostRestarts.load(), row.stop == Stop::Shutdown ? 0 : 1);
        EXPECT_EQ(harness.logger->countContaining(LOG_LEVEL_ERROR,
                                                  L"the runner is shutting down, so no restart is requested"),
                  row.stop == Stop::Shutdown ? 1u : 0u);
        EXPECT_EQ(harness.logger->count(WORKER_ABANDONED), row.stop == Stop::Replace ? 2u : 1u);
    }
    if (row.stop == Stop::Replace) {
        EXPECT_EQ(replacement, row.endsOnSystemExit ? 0 : TaskRunnerImpl::LOAD_ERROR_OTHER);
    }
}

INSTANTIATE_TEST_SUITE_P(TaskRunnerWithVoiceApplications, ScriptIgnoringTheShutdown,
                         ::testing::ValuesIn(IGNORED_SHUTDOWNS),
                         [](const ::testing::TestParamInfo<IgnoredShutdown>& info) {
                             return info.param.name;
                         });

namespace {

struct LateReturn {
    const char* name;
    // Main.main's body: it takes no SystemExit for a while, and goes on with the task afterwards.
    const char* body;
    // The beep the body starts is held until after the shutdown.
    bool holdsBeep;
};

const LateReturn LATE_RETURNS[] = {
    // A call into the task that does not return (a beep while the speech output is not connected);
    // the SystemExit it returns to is taken, and the script calls into the task again.
    {"InsideACallIntoTheTask",
     "    try:\n        voice.audio.beep(440, 0.5)\n    except BaseException:\n        pass\n"
     "    voice.log_message('went on')\n",
     true},
    // A sleep in C code that outlasts the wait after SystemExit, which then ends the script.
    {"InsideALongSleep",
     "    voice.log_message('sleeping')\n    time.sleep(1)\n    voice.log_message('went on')\n", false},
};

void PrintTo(const LateReturn& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

// A script where SystemExit cannot reach it at shutdown is abandoned; when it comes back at last
// its thread is parked for good, instead of going on with the script or its end in the task it
// was given up in.
class ScriptAbandonedAtShutdown : public ::testing::TestWithParam<LateReturn> {};

TEST_P(ScriptAbandonedAtShutdown, IsParkedWhenItComesBack) {
    const LateReturn& row = GetParam();
    shortenShutdownWaits(false);
    TaskHarness harness;
    harness.recognizer->setResult("isOperatorReady", 1);
    if (row.holdsBeep)
        harness.speak->holdBeeps();
    RunnerRig rig(harness);
    ASSERT_EQ(rig.load(rig.package("late", std::string("import time\nimport voice\nimport voice.audio\n"
                                                       "def main():\n") +
                                               row.body)),
              0);
    rig.runner->wakeup();
    if (row.holdsBeep)
        ASSERT_TRUE(harness.speak->waitForHeldBeep());
    else
        ASSERT_TRUE(harness.logger->waitFor(L"sleeping", 1, WAIT_BOUND));
    const unsigned parkedBefore = Tonewright::InterpreterGeneration::parkedThreadCount();

    stopWithinBound([&] { rig.runner->shutdown(); });
    EXPECT_EQ(
        harness.logger->countContaining(LOG_LEVEL_ERROR, L"its thread \"Python Execution\" is abandoned"),
        1u);

    if (row.holdsBeep)
        harness.speak->releaseBeeps();
    EXPECT_TRUE(waitUntil(
        [&] { return Tonewright::InterpreterGeneration::parkedThreadCount() == parkedBefore + 1; }));
    EXPECT_EQ(harness.logger->count(L"went on"), 0u);
    EXPECT_EQ(harness.logger->count(L"Task was forced to exit"), 0u);
}

INSTANTIATE_TEST_SUITE_P(TaskRunnerWithVoiceApplications, ScriptAbandonedAtShutdown,
                         ::testing::ValuesIn(LATE_RETURNS),
                         [](const ::testing::TestParamInfo<LateReturn>& info) { return info.param.name; });
