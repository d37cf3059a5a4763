// The runner with the voice-application task type: a task whose script left a worker thread
// that never ends is unloaded, the interpreter abandons the thread, and the runner then refuses
// every load and asks for a restart.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "LoadableModules/TaskRunner/Events/StateChangeRequestHandler.h"
#include "LoadableModules/TaskRunner/Runner/TaskRunnerImpl.h"
#include "LoadableModules/TaskRunner/TaskRunnerServiceV1.h"
#include "LoadableModules/TaskRunner/Tonewright/PyRex.h"
#include "LoadableModules/TaskRunner/tests/archive_test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

using namespace tonewrighttask;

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

} // namespace

// Whether the restart utility could be started; without it the runner's restart request is raised.
class AbandonedWorker : public ::testing::TestWithParam<bool> {};

TEST_P(AbandonedWorker, StopsFurtherLoadsAndAsksForARestart) {
    const bool utilityStarts = GetParam();
    TaskHarness harness;
    testsupport::TempDir packages("tonewright-packages");
    // The script's worker waits for ever in a lock, where no exception can reach it.
    archivetest::build(packages.str(),
                       "scripts = {'Main.py': b'import threading\\n"
                       "threading.Thread(target=threading.Event().wait, name=\"stuck\").start()\\n"
                       "def main():\\n    pass\\n'}",
                       {{"stuck.zip", "package(vad_data=vad(scripts=scripts))"}});
    TaskPackage package;
    package.primaryKey = L"stuck.zip";
    package.name = L"stuck";
    package.spokenName = L"stuck";
    package.packageFilePath = DidaruzuDovodoro::OSIL::widen(packages.str() + "/stuck.zip");

    auto handler = std::make_shared<StateChangeRequestHandler>(harness.logger);
    auto restarts = std::make_shared<RestartRequests>();
    handler->registerCallback(restarts);
    testsupport::TempDir runnerRoot("tonewright-runner");
    auto runner = std::make_unique<TaskRunnerImpl>(DidaruzuDovodoro::OSIL::widen(runnerRoot.str()),
                                                   harness.directory, handler, harness.logger);
    runner->addTaskFactory(&Tonewright::createTonewrightTask);
    std::atomic<int> hostRestarts{0};
    runner->setHostRestart([&] {
        ++hostRestarts;
        return utilityStarts;
    });

    const auto first = std::make_shared<LoadOutcome>();
    runner->loadTaskPackage(package, first);
    ASSERT_EQ(first->wait(), 0);
    runner->waitForLoadThread();
    const unsigned abandonedBefore = Tonewright::PyRex::abandonedThreadCount();

    runner->unloadTaskPackage();
    EXPECT_EQ(Tonewright::PyRex::abandonedThreadCount(), abandonedBefore + 1);
    EXPECT_EQ(hostRestarts.load(), 1);
    if (!utilityStarts) {
        EXPECT_TRUE(waitUntil([&] { return restarts->count.load() == 1; }));
    }

    const auto second = std::make_shared<LoadOutcome>();
    runner->loadTaskPackage(package, second);
    EXPECT_EQ(second->wait(), TaskRunnerImpl::LOAD_ERROR_OTHER);
    runner->waitForLoadThread();
    EXPECT_EQ(harness.logger->count(
                  L"A voice-application worker thread did not end; the host must restart before a "
                  L"task can load"),
              2u);
    // One request, however many loads are refused.
    EXPECT_EQ(hostRestarts.load(), 1);
    EXPECT_EQ(restarts->count.load(), utilityStarts ? 0 : 1);

    runner.reset();
    handler->stop();
}

INSTANTIATE_TEST_SUITE_P(TaskRunnerWithVoiceApplications, AbandonedWorker, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "UtilityStarted" : "UtilityMissing";
                         });
