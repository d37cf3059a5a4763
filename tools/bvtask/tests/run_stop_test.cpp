// `bvtask run` of a package whose start script loops for ever outside the event loop, in the
// host's default modules on a private data root: SIGTERM shuts the task down within a bound, the
// script ended by SystemExit once the shutdown's wait for it has passed, and bvtask exits 0; more
// stop signals during that shutdown change nothing.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/LineReader.h"
#include "tools/bvtask/tests/SampleDataRoot.h"
#include "tools/bvtask/tests/SpokenAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The demo operator's training and preparation come first.
constexpr auto LINE_BOUND = std::chrono::seconds(150);
// The shutdown's wait for the script, shortened; the wait after SystemExit keeps its default.
constexpr const char* SHUTDOWN_WAIT = "BRONTHEIM_TASK_SHUTDOWN_WAIT_MS=200";
constexpr auto EXIT_BOUND = std::chrono::seconds(60);

TEST(BvtaskRunStop, SigtermEndsARunWhoseScriptLoopsForEver) {
    if (const auto missing = bvtasktest::missingSpeechTool())
        GTEST_SKIP() << *missing << " is not installed";
    bvtasktest::SampleDataRoot data{"bvtaskstop", ""};
    bvtasktest::prepareSpeakingHost(data);
    const std::string root = data.folder();

    testsupport::writeFile(root + "Main.py", "import voice\n"
                                             "def main():\n"
                                             "    voice.log_message('looping')\n"
                                             "    while True:\n"
                                             "        pass\n");
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"vad", root + "loop.vad", "--script", "Main.py=" + root + "Main.py"},
          std::vector<std::string>{"package", root + "loop.zip", "--vad", "loop.vad=" + root + "loop.vad"}}) {
        std::vector<std::string> argv{"/usr/bin/python3", TASKPKG_SCRIPT};
        argv.insert(argv.end(), step.begin(), step.end());
        const testsupport::RunResult built = testsupport::run(argv);
        ASSERT_EQ(built.exitCode, 0) << built.output;
    }

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    testsupport::ChildProcess tool =
        testsupport::ChildProcess::start({BVTASK_PROGRAM, "run", root + "loop.zip"},
                                         {.environment = {SHUTDOWN_WAIT},
                                          .output = testsupport::Redirect::descriptor(ends[1]),
                                          .error = testsupport::Redirect::file(root + "bvtask.err")});
    ::close(ends[1]);
    ASSERT_TRUE(tool.started());
    testsupport::LineReader reader;
    reader.setDescriptor(ends[0]);
    std::vector<std::string> lines;
    const auto transcript = [&] {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text + "-- standard error:\n" + testsupport::readFile(root + "bvtask.err");
    };

    bool looping = false;
    while (!looping) {
        const auto line = reader.next(LINE_BOUND);
        if (!line)
            break;
        lines.push_back(*line);
        looping = *line == "script: looping";
    }
    ASSERT_TRUE(looping) << transcript();
    ASSERT_TRUE(tool.signal(SIGTERM));
    // Stop signals while the run shuts down are the same stop (a second one used to end bvtask).
    bool shuttingDown = false;
    while (!shuttingDown) {
        const auto line = reader.next(LINE_BOUND);
        if (!line)
            break;
        lines.push_back(*line);
        shuttingDown = *line == "shutting down";
    }
    ASSERT_TRUE(shuttingDown) << transcript();
    for (const int again : {SIGHUP, SIGTERM, SIGINT})
        EXPECT_TRUE(tool.signal(again));
    while (const auto line = reader.next(LINE_BOUND))
        lines.push_back(*line);
    ::close(ends[0]);
    EXPECT_EQ(tool.exitCode(EXIT_BOUND), 0) << transcript();

    size_t next = 0;
    const std::vector<std::string> wanted{"interrupted: SIGTERM", "shutting down", "task ended: exited"};
    for (const std::string& line : lines)
        if (next < wanted.size() && line == wanted[next])
            ++next;
    EXPECT_EQ(next, wanted.size()) << transcript();
    const std::string log = testsupport::readFile(root + "Log/bvtask.log");
    EXPECT_NE(log.find("Task running seemingly did not complete"), std::string::npos);
    EXPECT_NE(log.find("Raising SystemExit in the start script"), std::string::npos);
    EXPECT_EQ(log.find("is abandoned"), std::string::npos);
}

} // namespace
