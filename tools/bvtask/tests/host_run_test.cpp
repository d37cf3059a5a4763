// The PickingDemo sample run by `bvtask run` in the host's default modules (task runner, the voice
// client's recognizer and speech) on a private data root with the file audio backend: injected
// answers walk the dialog, the prompts are spoken into the WAV output and the pick is recorded in
// the task's data folder; spoken answers do the same through the audio input; Ctrl-C during a
// prompt shuts the task down with the script told so.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/LineReader.h"
#include "tools/bvtask/tests/SampleDataRoot.h"
#include "tools/bvtask/tests/SpokenAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string QUESTION = "Aisle 4, slot 12. Check digit?";
// The demo operator's training and preparation come first.
constexpr auto LINE_BOUND = std::chrono::seconds(150);
constexpr auto EXIT_BOUND = std::chrono::seconds(60);

// UTC now as the script stamps its records.
std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

class BvtaskRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = bvtasktest::missingSpeechTool())
            GTEST_SKIP() << *missing << " is not installed";
        bvtasktest::prepareSpeakingHost(data);
    }

    // Starts bvtask run with the arguments, its standard output read line by line.
    void start(const std::vector<std::string>& arguments) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::vector<std::string> argv{BVTASK_PROGRAM, "run", root + "TaskSamples/PickingDemo.zip"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        tool = testsupport::ChildProcess::start(argv,
                                                {.output = testsupport::Redirect::descriptor(ends[1]),
                                                 .error = testsupport::Redirect::file(root + "bvtask.err")});
        ::close(ends[1]);
        output = ends[0];
        reader.setDescriptor(output);
        ASSERT_TRUE(tool.started());
    }
    void TearDown() override {
        if (output >= 0)
            ::close(output);
    }

    // Reads lines up to and including the first that matches; false when the output ends first or
    // the bound passes.
    bool readUntil(const std::string& wanted) {
        while (const auto line = reader.next(LINE_BOUND)) {
            lines.push_back(*line);
            if (*line == wanted)
                return true;
        }
        return false;
    }
    void readToEnd() {
        while (const auto line = reader.next(LINE_BOUND))
            lines.push_back(*line);
    }
    std::string transcript() const {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text + "-- standard error:\n" + testsupport::readFile(root + "bvtask.err");
    }
    // The lines of the run that start with the prefix, in order, without it.
    std::vector<std::string> linesOf(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.starts_with(prefix))
                found.push_back(line.substr(prefix.size()));
        return found;
    }
    // Whether the lines hold the wanted ones in this order (others may come between).
    bool inOrder(const std::vector<std::string>& wanted) const {
        size_t next = 0;
        for (const std::string& line : lines)
            if (next < wanted.size() && line == wanted[next])
                ++next;
        return next == wanted.size();
    }

    bvtasktest::SampleDataRoot data{"bvtaskrun", ""};
    const std::string root = data.folder();
    const std::string records = root + "Common/Modules/NUVOM_TaskRunner/Data/TaskData/picks.txt";
    testsupport::ChildProcess tool;
    int output = -1;
    testsupport::LineReader reader;
    std::vector<std::string> lines;
};

TEST_F(BvtaskRunTest, InjectedAnswersWalkThePickSpeakEachPromptAndRecordThePick) {
    const std::string before = utcStamp();
    start({"--inject", "three", "--inject", "seven", "--inject", "ready"});
    // The operator's speech is needed by its preparation alone: from then on the input is quiet,
    // so that only the injected words answer. Written in place, as the open input reads it.
    ASSERT_TRUE(readUntil("operator: Demo")) << transcript();
    ASSERT_EQ(bvtasktest::exitCodeOf({"sox", root + "capture.wav", root + "quiet.wav", "vol", "0"}), 0);
    {
        std::ofstream capture(root + "capture.wav", std::ios::binary | std::ios::trunc);
        capture << testsupport::readFile(root + "quiet.wav");
    }
    readToEnd();
    ASSERT_EQ(tool.exitCode(EXIT_BOUND), 0) << transcript();
    const std::string after = utcStamp();

    // The prompts in order, each spoken before the next answer; the task shut down after the last.
    EXPECT_EQ(linesOf("prompt: "),
              (std::vector<std::string>{QUESTION + " (node location)", "Wrong check digit (node wrongdigit)",
                                        QUESTION + " (node location)", "Pick 3. Say ready (node quantity)",
                                        QUESTION + " (node location)"}))
        << transcript();
    // The wake-up returns once the script runs: its first prompt may be logged before or after
    // the tool prints "wakeup: done", but the prompt ends seconds later.
    EXPECT_TRUE(inOrder({"wakeup: done", "spoken: Aisle Four, slot Twelve. Check digit?"})) << transcript();
    EXPECT_TRUE(
        inOrder({"prompt: " + QUESTION + " (node location)", "spoken: Aisle Four, slot Twelve. Check digit?",
                 "word: three (INJECTED)", "link: wrong", "node: wrongdigit", "spoken: Wrong check digit",
                 "spoken: Aisle Four, slot Twelve. Check digit?", "word: seven (INJECTED)", "link: right",
                 "node: quantity", "spoken: Pick Three. Say ready", "word: ready (INJECTED)", "node: record",
                 "node: location", "spoken: Aisle Four, slot Twelve. Check digit?", "shutting down",
                 "script: stopped: Device shutting down.", "task ended: exited"}))
        << transcript();

    // One record, with the digit heard and the time of the run.
    const std::string text = testsupport::readFile(records);
    std::smatch record;
    ASSERT_TRUE(
        std::regex_match(text, record, std::regex("aisle=4 slot=12 quantity=3 check_digit=7 time=(\\S+)\n")))
        << text;
    EXPECT_GE(record[1].str(), before);
    EXPECT_LE(record[1].str(), after);
    const std::vector<std::string> logged = linesOf("script: pick recorded: ");
    EXPECT_EQ(logged, std::vector<std::string>{text.substr(0, text.size() - 1)});

    // Each prompt played, from its start to its end in bvtask's log, as long as espeak-ng speaks
    // its text; the WAV output holds the speech of every text said, back to back.
    const std::vector<bvtasktest::SpokenText> spoken =
        bvtasktest::spokenTexts(testsupport::readFile(root + "Log/bvtask.log"));
    std::vector<std::string> prompts;
    double expected = 0;
    for (const bvtasktest::SpokenText& said : spoken) {
        const double rendered = bvtasktest::espeakSeconds(said.text, root + "reference.wav");
        // A text cut short by the shutdown ("Powering off.") counts with what was played of it.
        expected += std::min(rendered, said.playedSeconds());
        if (said.text.find("Aisle") == std::string::npos && said.text != "Wrong check digit" &&
            said.text != "Pick Three. Say ready")
            continue;
        prompts.push_back(said.text);
        EXPECT_LT(std::abs(said.playedSeconds() - rendered), 0.3 * rendered)
            << "'" << said.text << "' played " << said.playedSeconds() << " s, espeak-ng " << rendered
            << " s";
    }
    EXPECT_EQ(prompts,
              (std::vector<std::string>{"Aisle Four, slot Twelve. Check digit?", "Wrong check digit",
                                        "Aisle Four, slot Twelve. Check digit?", "Pick Three. Say ready",
                                        "Aisle Four, slot Twelve. Check digit?"}));
    double produced = 0;
    std::string files;
    for (const auto& entry : fs::directory_iterator(root + "audio")) {
        const double length = bvtasktest::wavSeconds(entry.path().string());
        produced += length;
        files += " " + entry.path().filename().string() + " " + std::to_string(length) + " s";
    }
    std::string texts;
    for (const bvtasktest::SpokenText& said : spoken)
        texts += " '" + said.text + "' " + std::to_string(said.playedSeconds()) + " s";
    EXPECT_LT(std::abs(produced - expected), 0.15 * expected)
        << "WAVs" << files << "; espeak-ng " << expected << " s of the texts played:" << texts;
}

// Without injected words the operator answers through the audio input ("seven", then "ready", over
// and over): the recognizer's words lead through the dialog to the record; Ctrl-C then ends the run.
TEST_F(BvtaskRunTest, SpokenAnswersWalkThePickToTheRecord) {
    bvtasktest::makeCapture(root, {"seven", "ready"});
    start({});
    const std::regex recorded("script: pick recorded: aisle=4 slot=12 quantity=3 check_digit=7 time=\\S+");
    bool seen = false;
    while (!seen) {
        const auto line = reader.next(LINE_BOUND);
        if (!line)
            break;
        lines.push_back(*line);
        seen = std::regex_match(*line, recorded);
    }
    ASSERT_TRUE(seen) << transcript();
    ASSERT_TRUE(tool.signal(SIGINT));
    readToEnd();
    EXPECT_EQ(tool.exitCode(EXIT_BOUND), 0) << transcript();
    EXPECT_TRUE(inOrder({"prompt: " + QUESTION + " (node location)", "word: seven (ACCEPTED)", "link: right",
                         "prompt: Pick 3. Say ready (node quantity)", "word: ready (ACCEPTED)",
                         "node: record", "interrupted: SIGINT", "task ended: exited"}))
        << transcript();
    EXPECT_TRUE(std::regex_match(testsupport::readFile(records),
                                 std::regex("(aisle=4 slot=12 quantity=3 check_digit=7 time=\\S+\n)+")))
        << testsupport::readFile(records);
}

// Ctrl-C while the first prompt is being spoken: the script ends with "Device shutting down.",
// the task exits and bvtask ends cleanly, nothing recorded.
TEST_F(BvtaskRunTest, CtrlCDuringAPromptShutsTheTaskDown) {
    start({});
    ASSERT_TRUE(readUntil("prompt: " + QUESTION + " (node location)")) << transcript();
    ASSERT_TRUE(tool.signal(SIGINT));
    readToEnd();
    EXPECT_EQ(tool.exitCode(EXIT_BOUND), 0) << transcript();
    EXPECT_TRUE(inOrder({"interrupted: SIGINT", "shutting down", "script: stopped: Device shutting down.",
                         "task ended: exited"}))
        << transcript();
    // The prompt was still being said when the signal came.
    const auto interrupted = std::find(lines.begin(), lines.end(), "interrupted: SIGINT");
    EXPECT_EQ(std::find_if(lines.begin(), interrupted,
                           [](const std::string& line) { return line.starts_with("spoken: "); }),
              interrupted)
        << transcript();
    EXPECT_FALSE(fs::exists(records));
}

} // namespace
