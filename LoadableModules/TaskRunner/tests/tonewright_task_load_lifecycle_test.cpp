// The task's lifecycle on its real threads: the script thread started by wakeup, pause and resume
// through the event loop, inactivation while listening for the wake word, shutdown ending the
// script with SystemExit, and the at-unload callables.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include <gtest/gtest.h>

using namespace tonewrighttask;
using Tonewright::TonewrightTask;

namespace {

Package dialogPackage() {
    Package package;
    package.scripts["Main.py"] = launchMainDialogScript();
    return package;
}

} // namespace

TEST(TaskLifecycle, ShutdownWhileTheScriptWaitsEndsItWithSystemExit) {
    TaskHarness harness;
    harness.writePackage(dialogPackage());
    harness.build();
    harness.wake();
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Running);
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Ready"));

    const auto started = std::chrono::steady_clock::now();
    harness.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Exited);
    EXPECT_EQ(harness.endReceiver->ends(), std::vector<std::string>{"exited"});
    EXPECT_EQ(harness.logger->count(L"Task run complete event signaled - can continue shutdown"), 1u);
    EXPECT_EQ(harness.logger->count(L"Task running seemingly did not complete"), 0u);
}
