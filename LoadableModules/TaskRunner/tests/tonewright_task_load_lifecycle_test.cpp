// The task's lifecycle on its real threads: the script thread started by wakeup, its ends and what
// each reports, pause and resume through the event loop, inactivation while listening for the
// wake word, shutdown ending the script with SystemExit, and the at-unload callables.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tonewrighttask;
using Tonewright::TonewrightTask;

namespace {

constexpr int32_t REQUEST_WAKE_UP = Tonewright::RequestWakeUp;
// The pause request as the integer that the request receiver is asked for. The tests wait for it
// because it is sent from the script's thread.
constexpr int32_t REQUEST_SLEEP = Tonewright::RequestSleep;

// Replaces the package's Main.py and leaves its other parts at their defaults, so the start entry
// Main.main still finds its module.
Package packageWithMain(const std::string& main) {
    Package package;
    package.scripts["Main.py"] = main;
    return package;
}

Package dialogPackage() {
    return packageWithMain(launchMainDialogScript());
}

// Builds and wakes the dialog package; true once the dialog's first prompt was spoken.
bool startDialog(TaskHarness& harness) {
    // The order is fixed: build loads what writePackage put on disk, and wake starts the script
    // thread of the built task. The prompt is spoken on that thread, so the result comes from a
    // wait. Callers assert it, because a dialog that did not start would make their later checks
    // meaningless.
    harness.writePackage(dialogPackage());
    harness.build();
    harness.wake();
    return harness.speak->waitForSpeech(L"Ready");
}

} // namespace

TEST(TaskLifecycle, ShutdownWhileTheScriptWaitsEndsItWithSystemExit) {
    TaskHarness harness;
    // The script catches SystemExit to log its text and raises it again. Swallowing it would let
    // main return normally, and the run would then count as completed instead of exited.
    harness.writePackage(packageWithMain("import voice\n"
                                         "def main():\n"
                                         "    dialog = voice.Dialog('main')\n"
                                         "    voice.initialize_dialog(dialog)\n"
                                         "    try:\n"
                                         "        voice.launch_dialog(dialog)\n"
                                         "    except SystemExit as exit:\n"
                                         "        voice.log_message('exit: ' + str(exit))\n"
                                         "        raise\n"));
    harness.build();
    harness.wake();
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Ready"));
    // wakeup returned with the script thread running.
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Running);
    // While it runs, the task is registered once with the scanner and once with the state service.
    // Both counts must drop to zero after the shutdown.
    EXPECT_EQ(harness.scanner->listenerCount(), 1u);
    EXPECT_EQ(harness.stateService->listenerCount(), 1u);

    harness.shutdown();
    // Read without a wait: by the time shutdown returns, the script has ended and its end has been
    // reported.
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Exited);
    EXPECT_EQ(harness.endReceiver->ends(), std::vector<std::string>{"exited"});
    EXPECT_EQ(harness.logger->countEqual(L"exit: Device shutting down."), 1u);
    // The two messages are the two outcomes of the shutdown's wait for the script. The first must
    // appear once and the second not at all.
    EXPECT_EQ(harness.logger->count(L"Task run complete event signaled - can continue shutdown"), 1u);
    EXPECT_EQ(harness.logger->count(L"Task running seemingly did not complete"), 0u);
    // The script's end asks the runner to pause; the services let the task go.
    EXPECT_TRUE(harness.requests->waitFor(REQUEST_SLEEP));
    EXPECT_EQ(harness.scanner->listenerCount(), 0u);
    EXPECT_EQ(harness.stateService->listenerCount(), 0u);
    // The exact count shows that ending the script and shutting down do not both report the end to
    // the recognizer. The printer may be disabled more than once, so a lower bound is enough
    // there.
    EXPECT_EQ(harness.recognizer->count("endOfTask"), 1u);
    EXPECT_GE(harness.printer->count("disablePrinter "), 1u);
}

TEST(TaskLifecycle, ASecondShutdownOnlyWarns) {
    TaskHarness harness;
    ASSERT_TRUE(startDialog(harness));
    harness.task->shutdown();
    // Taken between the two shutdowns, so that the comparison below shows what the second one
    // added, which must be nothing.
    const std::size_t endOfTask = harness.recognizer->count("endOfTask");
    harness.task->shutdown();
    EXPECT_EQ(harness.logger->count(L"TonewrightTask has already been shutdown"), 1u);
    EXPECT_EQ(harness.recognizer->count("endOfTask"), endOfTask);
    // One end report in total: the second shutdown does not tell the runner again.
    EXPECT_EQ(harness.endReceiver->ends().size(), 1u);
}

// How the start script ends decides the run state and what the runner is told.
struct EndCase {
    const char* what;
    std::string main;
    int state;
    // The word the end receiver records. The test compares the whole list, so a second report
    // would fail it as well.
    std::string told;
    // Empty where no error is expected, in which case the log is not checked.
    std::wstring logged;
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.what;
}

class TaskScriptEnd : public ::testing::TestWithParam<EndCase> {};

// The value returned by main plays no part: returning 1 still completes. A sys.exit(3) from the
// script itself ends as exited, the state a shutdown also leads to, and not as failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskScriptEnd,
    ::testing::Values(EndCase{"Returns", "def main():\n    return 1\n", Tonewright::Completed, "completed",
                              L""},
                      EndCase{"Raises", "def main():\n    raise ValueError('broken pick')\n",
                              Tonewright::Failed, "failed", L"voice app start script Main raised error: "},
                      EndCase{"ExitsItself", "import sys\ndef main():\n    sys.exit(3)\n", Tonewright::Exited,
                              "exited", L""}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.what); });

TEST_P(TaskScriptEnd, SetsTheRunStateAndTellsTheRunner) {
    const EndCase& c = GetParam();
    TaskHarness harness;
    harness.writePackage(packageWithMain(c.main));
    harness.build();
    harness.wake();
    // The script runs on its own thread, so its end is awaited before the recorded reports are
    // read.
    ASSERT_TRUE(harness.endReceiver->waitForEnd());
    EXPECT_EQ(harness.endReceiver->ends(), std::vector<std::string>{c.told});
    // Waits for the state instead of reading it once, so the check does not depend on whether the
    // state or the report comes first.
    EXPECT_TRUE(harness.waitForRunState(c.state));
    EXPECT_TRUE(harness.requests->waitFor(REQUEST_SLEEP));
    if (!c.logged.empty()) {
        EXPECT_EQ(harness.logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR, c.logged), 1u);
    }
    // An ended task asked to wake up asks the runner to pause again.
    harness.task->start();
    // The 2 asks for a second pause request, since the first was already seen above. Waiting for
    // one would succeed at once and say nothing about the new wake-up.
    EXPECT_TRUE(harness.requests->waitFor(REQUEST_SLEEP, 2));
    EXPECT_EQ(harness.task->getRunState(), c.state);
}

// A Python error's message and traceback reach the log one escaped line at a time: a message a
// script chose (a scanned value, say) can neither start an unstamped line nor write control bytes,
// and the traceback keeps one frame a line.
TEST(TaskLifecycle, APythonErrorIsLoggedOneEscapedLineAtATime) {
    // The doubled backslashes leave Python escapes in the script's source, so the interpreter
    // makes the real carriage return, line feed and escape byte when it raises the error. The
    // source line itself, which the traceback may quote, holds none of them.
    const std::string raise = "raise ValueError('pick 12\\r\\n12:00:00.000 -- FATAL forged\\x1b[2J')";
    const struct {
        const char* what;
        std::string main;
        // A raise at module level strikes while build imports the script, before there is a thread
        // to wake. One inside main strikes on the script thread, after wake.
        bool failsAtLoad;
        std::wstring head;
        std::wstring frame; // the script's frame in the traceback
    } cases[] = {
        {"at run", "def main():\n    " + raise + "\n", false, L"voice app start script Main raised error: ",
         L"Main.py\", line 2, in main"},
        {"at import", raise + "\ndef main():\n    pass\n", true, L"Failed to import application scripts: ",
         L"Main.py\", line 1, in <module>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TaskHarness harness;
        harness.writePackage(packageWithMain(c.main));
        // Both branches finish with the error already reported: build has thrown, or the end
        // receiver has been told. The log is read after that.
        if (c.failsAtLoad) {
            EXPECT_THROW(harness.build(), TaskExecution::TaskLoadError);
        } else {
            harness.build();
            harness.wake();
            ASSERT_TRUE(harness.endReceiver->waitForEnd());
        }
        const std::vector<std::wstring> errors = harness.logger->texts(DidaruzuDovodoro::LOG_LEVEL_ERROR);
        EXPECT_EQ(harness.logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR, c.head), 1u);
        // Compares whole records. A line that had been joined to its neighbour, or had kept a
        // control byte, would not be found.
        const auto has = [&errors](const std::wstring& line) {
            return std::find(errors.begin(), errors.end(), line) != errors.end();
        };
        EXPECT_TRUE(has(L"Traceback (most recent call last):")) << harness.logger->dump();
        // The message is split at its line break into two records, this one and the next. In the
        // second the escape byte has become the four visible characters \x1B.
        EXPECT_TRUE(has(L"ValueError: pick 12")) << harness.logger->dump();
        EXPECT_TRUE(has(L"12:00:00.000 -- FATAL forged\\x1B[2J")) << harness.logger->dump();
        // Counts the records that start like a traceback frame and name the script's own function
        // and line. Exactly one must match, so the frame has a record of its own and is not logged
        // twice.
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [&c](const std::wstring& line) {
                                    return line.rfind(L"  File \"", 0) == 0 &&
                                           line.find(c.frame) != std::wstring::npos;
                                }),
                  1)
            << harness.logger->dump();
        // Goes through the records of all levels, since the text must not get out raw by another
        // path. The failure message escapes the record too, which keeps control bytes out of the
        // test's own output.
        for (const auto& line : harness.logger->records())
            EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos)
                << DidaruzuDovodoro::loggablePeerTextUtf8(line.text);
    }
}

TEST(TaskLifecycle, WithoutAnEndReceiverTheScriptsLastStepsStillRun) {
    TaskHarness harness;
    harness.writePackage(packageWithMain("def main():\n    pass\n"));
    harness.build();
    // Dropped after the build and before the script runs, so the task meets the absent receiver at
    // the moment it wants to report the end.
    harness.endReceiver.reset();
    harness.wake();
    // The pause request still comes although the report before it had no receiver.
    ASSERT_TRUE(harness.requests->waitFor(REQUEST_SLEEP));
    EXPECT_EQ(harness.logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                              L"No task end listener to receive notification"),
              1u);
    // The signal that the run is complete must also have been given. Without it this shutdown
    // would log that the run did not complete.
    harness.shutdown();
    EXPECT_EQ(harness.logger->count(L"Task run complete event signaled - can continue shutdown"), 1u);
    EXPECT_EQ(harness.logger->count(L"Task running seemingly did not complete"), 0u);
}

TEST(TaskLifecycle, WithoutAStartScriptTheThreadEndsAtOnceAndTheTaskStaysNotStarted) {
    TaskHarness harness;
    Package package;
    package.application =
        "application_xml().replace(b'  <start type=\"script\" value=\"Main.main\"/>\\n', b'')";
    // The start element is removed by an exact bytes replace. Python's replace changes nothing
    // when the text is not found, so a change in the layout that application_xml produces would
    // leave the start script in place and this test would fail.
    harness.writePackage(package);
    harness.build();
    harness.wake();
    // The thread was started, finds no script to run, and asks for a pause on its way out. This
    // request is the sign that it got that far.
    ASSERT_TRUE(harness.requests->waitFor(REQUEST_SLEEP));
    EXPECT_EQ(harness.logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                              L"voice app distributable file does not contain a Dialog"),
              1u);
    // No script ran, so there is no end to report: the state stays where it was and the receiver
    // hears nothing.
    EXPECT_EQ(harness.task->getRunState(), Tonewright::NotStarted);
    EXPECT_TRUE(harness.endReceiver->ends().empty());
}

TEST(TaskLifecycle, WithoutARecognizerWakeupStartsNoThread) {
    TaskHarness harness;
    // The build still succeeds without this service. It is wake that then leaves the task as it
    // was.
    harness.removeService(RecognizerServiceV1::REGISTRATION_NAME);
    harness.writePackage(dialogPackage());
    harness.build();
    harness.wake();
    EXPECT_EQ(harness.task->getRunState(), Tonewright::NotStarted);
    EXPECT_EQ(harness.speak->spokenCount(), 0u);
    // With no thread started there is no run to wait for, and the shutdown must not complain about
    // one that did not complete.
    harness.shutdown();
    EXPECT_EQ(harness.logger->count(L"Task running seemingly did not complete"), 0u);
}

TEST(TaskLifecycle, SleepPausesInTheEventLoopAndWakeupReturnsOnlyOnceResumed) {
    TaskHarness harness;
    ASSERT_TRUE(startDialog(harness));
    harness.task->sleep();
    // The pause was carried out by the event loop before sleep returned.
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Paused);
    // The state is read directly after the call, without a wait, so start has to block until the
    // event loop has resumed the script.
    harness.task->start();
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Running);
    // The dialog goes on: its word is still taken.
    harness.injectWord(L"ready");
    EXPECT_TRUE(harness.speak->waitForSpeech(L"Done"));
}

TEST(TaskLifecycle, GoInactiveWhileListeningForTheWakeWordEndsOnceRecognitionIsInactive) {
    TaskHarness harness;
    ASSERT_TRUE(startDialog(harness));
    // Recognition runs at the first node, and the recognizer will never report that it stopped.
    ASSERT_TRUE(harness.waitFor([&] { return harness.recognizer->count("startRecognition") > 0; }));
    // Paused with wake-word listening (SpeechWakeupEnable is 1 by default).
    harness.task->sleep();
    // The branch under test needs a paused task, so the test stops here if the pause did not take.
    ASSERT_EQ(harness.task->getRunState(), Tonewright::Paused);
    // The call waits for the inactivation to complete. With recognition already stopped no report
    // would come to end that wait, so it finishes by itself, logs both messages below and leaves
    // the task paused.
    harness.task->goInactive();
    EXPECT_EQ(harness.logger->count(L"Waiting on Task Inactive Complete event but recognition is stopped."),
              1u);
    EXPECT_EQ(harness.logger->count(L"Task Inactive Complete event done"), 1u);
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Paused);
    // Woken again, the task runs on.
    harness.task->start();
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Running);
}

TEST(TaskLifecycle, GoInactiveFromAFailedRecognizerStartPausesWithoutWaitingOnItself) {
    TaskHarness harness;
    // Set before the dialog starts, because the first node already starts recognition. The result
    // 0 stands for a failed start.
    harness.recognizer->setResult("startRecognition", 0);
    ASSERT_TRUE(startDialog(harness));
    // The prompt is still spoken although recognition cannot start, and the pause follows from the
    // script's side. If that side waited for its own event loop, this state would not be reached.
    EXPECT_TRUE(harness.waitForRunState(Tonewright::Paused));
    // A paused script must still be ended by the shutdown, which is why the state afterwards is
    // Exited and no longer Paused.
    harness.shutdown();
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Exited);
}

TEST(TaskLifecycle, AtUnloadCallablesRunOldestFirstAtShutdown) {
    TaskHarness harness;
    // Four callables are registered and one is taken out again. Unregistering main, which was not
    // registered, must raise nothing, or the dialog would not start. The error in failing must not
    // keep last from running.
    harness.writePackage(packageWithMain("import voice, voice.atunload\n"
                                         "def first():\n    voice.log_message('unload first')\n"
                                         "def dropped():\n    voice.log_message('unload dropped')\n"
                                         "def failing():\n    raise RuntimeError('unload failed')\n"
                                         "def last():\n    voice.log_message('unload last')\n"
                                         "def main():\n"
                                         "    for f in (first, dropped, failing, last):\n"
                                         "        voice.atunload.register(f)\n"
                                         "    voice.atunload.unregister(dropped)\n"
                                         "    voice.atunload.unregister(main)\n"
                                         "    dialog = voice.Dialog('main')\n"
                                         "    voice.initialize_dialog(dialog)\n"
                                         "    voice.launch_dialog(dialog)\n"));
    harness.build();
    harness.wake();
    // The registrations come before the dialog in the script, so once the prompt is heard they
    // have been made.
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Ready"));
    harness.shutdown();
    // Keeps the records that begin with "unload ", in logging order. The expected list therefore
    // checks the order of the calls and the absence of the dropped one together.
    std::vector<std::wstring> unloads;
    for (const testsupport::LogLine& line : harness.logger->records())
        if (line.text.rfind(L"unload ", 0) == 0)
            unloads.push_back(line.text);
    EXPECT_EQ(unloads, (std::vector<std::wstring>{L"unload first", L"unload last"}));
}

TEST(TaskLifecycle, ATaskDroppedWithoutShutdownStillEndsItsScriptFirst) {
    TaskHarness harness;
    ASSERT_TRUE(startDialog(harness));
    // Releases the task while its script still waits in the dialog. The checks follow without a
    // wait, so the destruction itself must end the script, report it and see the run complete
    // before it returns.
    harness.task.reset();
    EXPECT_EQ(harness.endReceiver->ends(), std::vector<std::string>{"exited"});
    EXPECT_EQ(harness.logger->count(L"Task run complete event signaled - can continue shutdown"), 1u);
}
