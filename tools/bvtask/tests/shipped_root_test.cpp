// "bvtask run" of the shipped PickingDemo as a new user tries it: a data root seeded as run.sh seeds
// it (the embedded default, then the build's module archives and samples) and no wave device
// chosen. The demo operator's noise sample hears a real background and the operator's answers, and
// the injected words walk the pick to its record.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"
#include "tools/bvtask/tests/SpokenAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string QUESTION = "prompt: Aisle 4, slot 12. Check digit? (node location)";
// The demo operator's training, its noise sample and the prompts spoken at real pace.
constexpr auto RUN_BOUND = std::chrono::seconds(330);

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Whether the lines hold the wanted ones in this order (others may come between).
bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    size_t next = 0;
    for (const std::string& line : lines)
        if (next < wanted.size() && line == wanted[next])
            ++next;
    return next == wanted.size();
}

class BvtaskShippedRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = bvtasktest::missingSpeechTool())
            GTEST_SKIP() << *missing << " is not installed";
        ::unsetenv("BRONTHEIM_WAVE_DEVICE");
        ASSERT_EQ(data.seedAsRunShDoes(SYNC_DATA_SCRIPT, SOURCE_DATA_DIR, BUILD_DATA_DIR), "");
    }

    testsupport::TestDataRoot data{{.stem = "bvtaskshipped"}};
    const std::string root = data.folder();
};

TEST_F(BvtaskShippedRootTest, PickingDemoRunsWithInjectedAnswersAndNoWaveDeviceChosen) {
    const testsupport::RunResult run =
        testsupport::run({BVTASK_PROGRAM, "run", root + "TaskSamples/PickingDemo.zip", "--inject", "seven",
                          "--inject", "ready"},
                         {.error = testsupport::Redirect::file(root + "bvtask.err")}, RUN_BOUND);
    const std::string log = testsupport::readFile(root + "Log/bvtask.log");
    const std::string transcript =
        run.output + "-- standard error:\n" + testsupport::readFile(root + "bvtask.err");
    ASSERT_EQ(run.exitCode, 0) << transcript;
    const std::vector<std::string> lines = linesOf(run.output);
    // The wake-up returns once the script runs, so its first prompt may come before "wakeup: done".
    EXPECT_NE(std::find(lines.begin(), lines.end(), "wakeup: done"), lines.end()) << transcript;
    EXPECT_TRUE(
        inOrder(lines, {"operator: Demo", QUESTION, "spoken: Aisle Four, slot Twelve. Check digit?",
                        "word: seven (INJECTED)", "link: right", "prompt: Pick 3. Say ready (node quantity)",
                        "spoken: Pick Three. Say ready", "word: ready (INJECTED)", "node: record", QUESTION,
                        "shutting down", "script: stopped: Device shutting down.", "task ended: exited"}))
        << transcript;
    // Nothing but the injected words answered: the bed the recognizer heard meanwhile is no speech.
    for (const std::string& line : lines)
        EXPECT_FALSE(line.starts_with("word: ") && line.ends_with("(ACCEPTED)")) << line;

    // The background the noise sample measured is the bed's, not digital silence, and the sample
    // heard the operator's answers to its prompts.
    const std::regex BACKGROUND("NOISESAMP: Frame \\d+, BKGND_ENERGY = ([0-9.]+)");
    std::smatch background;
    ASSERT_TRUE(std::regex_search(log, background, BACKGROUND)) << "no background measured";
    EXPECT_GT(std::atof(background[1].str().c_str()), 0.0) << background[0];
    EXPECT_NE(log.find("RRREPLAY MARKER:  Noise sample completed"), std::string::npos);

    EXPECT_TRUE(std::regex_match(
        testsupport::readFile(root + "Common/Modules/NUVOM_TaskRunner/Data/TaskData/picks.txt"),
        std::regex("aisle=4 slot=12 quantity=3 check_digit=7 time=\\S+\n")));
}

} // namespace
