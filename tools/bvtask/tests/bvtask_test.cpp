// bvtask on the sample packages the build packs: "inspect" prints what the runner would unpack and
// read, line for line; refused packages name the reason; "load" loads them through the runner in
// the host's modules on a private data root.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/KillOnChange.h"
#include "tools/bvtask/tests/SampleDataRoot.h"
#include "tools/bvtask/tests/SpokenAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::RunResult;

const std::string SAMPLES = std::string(BUILD_DATA_DIR) + "/TaskSamples/";
// Words of the first prompt of the Greeting sample's dialog, as the speech output says them.
const std::string GREETING = "Task Greeting is running";

RunResult runTool(const std::vector<std::string>& arguments, bool withErrors = false,
                  std::chrono::seconds bound = std::chrono::seconds(60)) {
    std::vector<std::string> argv{BVTASK_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::ChildOptions options;
    if (!withErrors)
        options.error = testsupport::Redirect::null();
    return testsupport::run(argv, options, bound);
}

TEST(BvtaskInspectTest, PickingDemoShowsItsVoiceApplicationWhole) {
    const RunResult inspect = runTool({"inspect", SAMPLES + "PickingDemo.zip"});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.output;
    std::string expected =
        "package: PickingDemo.zip\n"
        "  file: config.xml\n"
        "  file: task.vad\n"
        "voice application: PickingDemo.vad\n"
        "version: 3.0\n"
        "start script: Pick.main\n"
        "application.xml:\n"
        "\n"
        "VAD: Dialogs (1) : \n"
        "VAD:   'pick': \n"
        "VAD:      nodes:\n"
        "VAD:         1 : name='location', prompt = 'Aisle 4, slot 12. Check digit?', "
        "helpPrompt = ''\n"
        "VAD:         2 : name='check', prompt = '', helpPrompt = ''\n"
        "VAD:         3 : name='wrongdigit', prompt = 'Wrong check digit', helpPrompt = ''\n"
        "VAD:         4 : name='quantity', prompt = 'Pick 3. Say ready', helpPrompt = ''\n"
        "VAD:         5 : name='record', prompt = '', helpPrompt = '', "
        "onEntryMethod = 'Pick.record_pick'\n"
        "VAD:      links:\n";
    const std::vector<std::string> digits{"zero", "one", "two",   "three", "four",
                                          "five", "six", "seven", "eight", "nine"};
    for (size_t i = 0; i < digits.size(); ++i)
        expected += "VAD:         " + std::to_string(i + 1) + " : 1 --> 2 vocabulary in [ '" + digits[i] +
                    "' ] without echo\n";
    expected += "VAD:         11 : 2 --> 3 conditional per method 'Pick.wrong_check_digit'\n"
                "VAD:         12 : 2 --> 4 default\n"
                "VAD:         13 : 3 --> 1 default\n"
                "VAD:         14 : 4 --> 5 vocabulary in [ 'ready' ] without echo\n"
                "VAD:         15 : 5 --> 1 default\n"
                "\n"
                "VAD: Global Vocabulary (0) :\n"
                "scripts:\n"
                "  import path: task.vad/python\n"
                "  enciphered: no\n"
                "  module: Pick\n"
                "config.xml:\n"
                "  properties: 1\n"
                "    CheckDigit=7\n"
                "  device settings: 0\n"
                "  embedded-training phrases: 0\n"
                "  phonetic entries: 0\n";
    EXPECT_EQ(inspect.output, expected);
}

TEST(BvtaskInspectTest, GreetingIsAVoiceApplication) {
    const RunResult inspect = runTool({"inspect", SAMPLES + "Greeting.zip"});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.output;
    EXPECT_EQ(inspect.output,
              "package: Greeting.zip\n"
              "  file: task.vad\n"
              "voice application: Greeting.vad\n"
              "version: 3.0\n"
              "start script: Greeting.main\n"
              "application.xml:\n"
              "\n"
              "VAD: Dialogs (1) : \n"
              "VAD:   'greet': \n"
              "VAD:      nodes:\n"
              "VAD:         1 : name='hello', prompt = 'Hello. Task Greeting is running. Say ready.', "
              "helpPrompt = ''\n"
              "VAD:         2 : name='greeted', prompt = 'Thank you. Say repeat or done.', helpPrompt = ''\n"
              "VAD:         3 : name='goodbye', prompt = 'Goodbye.', helpPrompt = ''\n"
              "VAD:      links:\n"
              "VAD:         1 : 1 --> 2 vocabulary in [ 'ready' ] without echo\n"
              "VAD:         2 : 2 --> 1 vocabulary in [ 'repeat' ] without echo\n"
              "VAD:         3 : 2 --> 3 vocabulary in [ 'done' ] without echo\n"
              "\n"
              "VAD: Global Vocabulary (0) :\n"
              "scripts:\n"
              "  import path: task.vad/python\n"
              "  enciphered: no\n"
              "  module: Greeting\n");
}

// The builder's own sample: enciphered scripts are deciphered and listed in import order (the
// start module first), and every collection of config.xml is shown.
TEST(BvtaskInspectTest, EncipheredScriptsAndFullConfigurationAreListed) {
    testsupport::TempDir dir{"bvtasktest"};
    const RunResult sample = testsupport::run({"/usr/bin/python3", TASKPKG_SCRIPT, "sample", dir.str()});
    ASSERT_EQ(sample.exitCode, 0) << sample.output;
    if (sample.output.find("enciphered-package.zip") == std::string::npos)
        GTEST_SKIP() << "python3-pycryptodome is not installed";

    const RunResult inspect = runTool({"inspect", dir.str() + "/enciphered-package.zip"});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.output;
    const std::string& out = inspect.output;
    const size_t scripts = out.find("scripts:\n");
    ASSERT_NE(scripts, std::string::npos) << out;
    EXPECT_EQ(
        out.substr(scripts, out.find("config.xml:\n") - scripts),
        "scripts:\n  import path: task.vad/python.bin\n  enciphered: yes\n  module: Main\n  module: Util\n");
    EXPECT_NE(out.find("config.xml:\n"
                       "  properties: 1\n"
                       "    Site=North\n"
                       "  device settings: 1\n"
                       "    Volume=7\n"
                       "  embedded-training phrases: 1\n"
                       "    ready to go\n"
                       "  phonetic entries: 1\n"
                       "    en_US \"qty\" -> \"quantity\" shown \"qty\"\n"),
              std::string::npos)
        << out;
}

// bvtask killed (SIGKILL) as its temporary folder appears in $TMPDIR: the next run removes that
// folder, and leaves nothing there itself.
TEST(BvtaskInspectTest, TheNextRunRemovesTheTemporaryFolderOfAKilledOne) {
    testsupport::TempDir tmp{"bvtasktmp"};
    const std::vector<std::string> inspect{BVTASK_PROGRAM, "inspect", SAMPLES + "Greeting.zip"};
    testsupport::ChildOptions options;
    options.environment = {"TMPDIR=" + tmp.str()};
    options.output = testsupport::Redirect::null();
    const testsupport::KillOnChangeResult killed =
        testsupport::runAndKillOnChange(inspect, options, {{tmp.path(), true}});
    ASSERT_TRUE(killed.killed) << "bvtask made no temporary folder in $TMPDIR";
    ASSERT_FALSE(std::filesystem::is_empty(tmp.path()));

    EXPECT_EQ(testsupport::run(inspect, {.environment = options.environment}).exitCode, 0);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "left in $TMPDIR";
}

TEST(BvtaskInspectTest, RefusedPackagesNameTheReason) {
    testsupport::TempDir dir{"bvtasktest"};
    const std::string notAZip = dir.str() + "/notazip.zip";
    testsupport::writeFile(notAZip, "this is not a zip archive\n");
    const std::string empty = dir.str() + "/empty.zip";
    const RunResult made = testsupport::run({"zip", "-q", empty, SOURCE_DATA_DIR "/Bin/module.conf"});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"inspect", dir.str() + "/missing.zip"},
         1,
         "bvtask: no package file " + dir.str() + "/missing.zip (" + dir.str() +
             "/missing.zip: No such file or directory)\n"},
        {{"inspect", dir.str()}, 1, "bvtask: no package file " + dir.str() + " (a folder)\n"},
        {{"inspect", notAZip},
         1,
         "bvtask: unable to open task package (" + notAZip + ": not a ZIP archive)\n"},
        {{"inspect", empty}, 1, "bvtask: the package holds no voice application, config.xml or .tas file\n"},
        {{"inspect"}, 2, "bvtask: inspect needs a PACKAGE\nTry 'bvtask --help'.\n"},
        {{"inspect", notAZip, "--wake"}, 2, "bvtask: --wake is no option of inspect\nTry 'bvtask --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const RunResult run = runTool(c.arguments, true);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

// The runner alone with the host's built-in modules; no recognizer, so a wake-up is refused.
class BvtaskLoadTest : public ::testing::Test {
protected:
    bvtasktest::SampleDataRoot data{"bvtaskload", "PSUtils\nVoiceModule_null_1\nNUVOM_TaskRunner\n"};
    const std::string root = data.folder();
};

TEST_F(BvtaskLoadTest, OutcomeTaskValuesAndVocabulary) {
    const std::string greeting = "loaded\n"
                                 "the task data held no files\n"
                                 "Task.Name=Greeting\n"
                                 "Task.SpokenName=Greeting\n"
                                 "Task.TaskFileName=Greeting.vad\n"
                                 "vocabulary: 14\n"
                                 "  Vextrel\n  battery status\n  continue\n  done\n  help\n  louder\n"
                                 "  noise sample\n  ready\n  repeat\n  report problem\n  say again\n"
                                 "  sleep\n  softer\n  wakeup\n";
    const std::string pickingDemo = "loaded\n"
                                    "the task data held no files\n"
                                    "Task.Name=PickingDemo\n"
                                    "Task.SpokenName=PickingDemo\n"
                                    "Task.TaskFileName=PickingDemo.vad\n"
                                    "vocabulary: 22\n"
                                    "  Vextrel\n  battery status\n  continue\n  eight\n  five\n  four\n"
                                    "  help\n  louder\n  nine\n  noise sample\n  one\n  ready\n"
                                    "  report problem\n  say again\n  seven\n  six\n  sleep\n  softer\n"
                                    "  three\n  two\n  wakeup\n  zero\n";
    const std::string notAZip = root + "Broken.zip";
    testsupport::writeFile(notAZip, "this is not a zip archive\n");
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
    } cases[] = {
        // The voice applications: their dialog's words and the command words.
        {{"load", SAMPLES + "Greeting.zip"}, 0, greeting},
        {{"load", SAMPLES + "PickingDemo.zip"}, 0, pickingDemo},
        {{"load", notAZip},
         3,
         "load failed: error 5: unable to open task package (" + notAZip + ": not a ZIP archive)\n"},
        {{"load", SAMPLES + "Greeting.zip", "--wake"}, 1, greeting + "wakeup: refused\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1] + (c.arguments.size() > 2 ? " --wake" : ""));
        const RunResult load = runTool(c.arguments);
        EXPECT_EQ(load.exitCode, c.exitCode);
        EXPECT_EQ(load.output, c.output);
    }
}

// A package holding only a minimal task's ".tas" file: inspect names the file, and the runner,
// which loads every package as a voice application, refuses it as of an unknown task type.
TEST_F(BvtaskLoadTest, AMinimalTaskPackageIsRefused) {
    testsupport::writeFile(root + "Old.tas", "Old\n:W done\n:W ready\nEND\n");
    const std::string package = root + "Old.zip";
    const RunResult made = testsupport::run(
        {"/usr/bin/python3", TASKPKG_SCRIPT, "package", package, "--file", "Old.tas=" + root + "Old.tas"});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const RunResult inspect = runTool({"inspect", package});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
    EXPECT_EQ(inspect.output, "package: Old.zip\n"
                              "  file: Old.tas\n"
                              "minimal task file: Old.tas (not run: the runner loads every package as a "
                              "voice application)\n");
    const RunResult load = runTool({"load", package, "--wake"});
    EXPECT_EQ(load.exitCode, 3);
    EXPECT_EQ(load.output, "load failed: error 302: Unknown task type\n");
}

// A package file the runner cannot open: the line names the file and why, and the exit code is the
// failed load's.
TEST_F(BvtaskLoadTest, APackageThatIsNoArchiveNamesTheFileAndTheCause) {
    const std::string sample = testsupport::readFile(SAMPLES + "PickingDemo.zip");
    ASSERT_GT(sample.size(), 100u);
    const struct {
        const char* name;
        std::string content;
        std::string cause;
    } cases[] = {
        {"empty.zip", "", "the file is empty"},
        {"text.zip", "this is not a zip archive\n", "not a ZIP archive"},
        {"truncated.zip", sample.substr(0, sample.size() / 2),
         "a truncated or damaged ZIP archive, no readable central directory in its " +
             std::to_string(sample.size() / 2) + " bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string package = root + c.name;
        testsupport::writeFile(package, c.content);
        const RunResult load = runTool({"load", package});
        EXPECT_EQ(load.exitCode, 3);
        EXPECT_EQ(load.output,
                  "load failed: error 5: unable to open task package (" + package + ": " + c.cause + ")\n");
    }
}

// What the tool's user needs and nothing else: a load that succeeds writes its results alone, none of
// the logging framework's own lines (its appenders added, flushed and closed) at the exit.
TEST_F(BvtaskLoadTest, ASuccessfulLoadWritesNothingButItsResults) {
    testsupport::ChildOptions options;
    options.error = testsupport::Redirect::file(root + "bvtask.err");
    const RunResult load = testsupport::run({BVTASK_PROGRAM, "load", SAMPLES + "Greeting.zip"}, options);
    EXPECT_EQ(load.exitCode, 0);
    EXPECT_TRUE(load.output.starts_with("loaded\n")) << load.output;
    EXPECT_EQ(testsupport::readFile(root + "bvtask.err"), "");
}

// A storage that cannot be written (its package folder's name held by a file): the load's code is
// followed by what failed, the path and the OS's reason. The first start empties the storage of a new
// configuration, so the folder is replaced after one.
TEST_F(BvtaskLoadTest, AStorageThatCannotBeWrittenNamesThePathAndTheReason) {
    ASSERT_EQ(runTool({"load", SAMPLES + "Greeting.zip"}).exitCode, 0);
    const std::string storage = root + "Common/Modules/NUVOM_TaskRunner/Data/";
    std::filesystem::remove_all(storage + "TaskPackages");
    testsupport::writeFile(storage + "TaskPackages", "a file where the package folder would be\n");
    const RunResult load = runTool({"load", SAMPLES + "Greeting.zip"});
    EXPECT_EQ(load.exitCode, 3);
    std::string output = load.output; // the storage joins its folder with a separator of its own
    for (size_t at; (at = output.find("//")) != std::string::npos;)
        output.erase(at, 1);
    EXPECT_EQ(output, "load failed: error 5: Cannot create dir '" + storage +
                          "TaskPackages/TaskDirectory.staging'; error 3 (" + storage +
                          "TaskPackages/TaskDirectory.staging: Not a directory)\n");
}

TEST_F(BvtaskLoadTest, WithoutTheRunnerModuleNothingIsLoaded) {
    data.setModuleList("PSUtils\nVoiceModule_null_1\n");
    const RunResult load = runTool({"load", SAMPLES + "Greeting.zip"}, true);
    EXPECT_EQ(load.exitCode, 1);
    EXPECT_NE(load.output.find("bvtask: no task runner service (NUVOM_TaskRunner in Bin/module.conf?)\n"),
              std::string::npos)
        << load.output;
    EXPECT_EQ(load.output.find("loaded"), std::string::npos) << load.output;
}

// The terminal's default modules: the voice client's recognizer gets the demo operator, whose
// noise sample hears an operator saying "ready" over a quiet bed (the capture, looped), and the
// woken task's greeting is spoken into the WAV output. At real pace: fed as fast as it goes, the
// capture can outrun a noise-sample prompt still being spoken on a loaded machine.
class BvtaskWakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = bvtasktest::missingSpeechTool())
            GTEST_SKIP() << *missing << " is not installed";
        // The spoken texts reach the log only at DEBUG with serial logging on.
        bvtasktest::prepareSpeakingHost(data, "DEBUG");
    }

    double espeakSeconds(const std::string& text) {
        return bvtasktest::espeakSeconds(text, root + "reference.wav");
    }

    bvtasktest::SampleDataRoot data{"bvtaskwake", ""};
    const std::string root = data.folder();
};

TEST_F(BvtaskWakeTest, DemoOperatorIsPreparedAndTheTaskGreetsIntoTheWavOutput) {
    const RunResult load =
        runTool({"load", SAMPLES + "Greeting.zip", "--wake"}, false, std::chrono::seconds(300));
    ASSERT_EQ(load.exitCode, 0) << load.output;
    EXPECT_NE(load.output.find("  repeat\n"), std::string::npos) << load.output;
    EXPECT_TRUE(load.output.ends_with("operator: Demo\n"
                                      "wakeup: done\n"
                                      "woken: Greeting\n"))
        << load.output;

    // Every text the speech output said, in order, as its log gives them ("##text##").
    const std::vector<bvtasktest::SpokenText> spoken =
        bvtasktest::spokenTexts(testsupport::readFile(root + "Log/bvtask.log"));
    size_t greeting = spoken.size();
    for (size_t i = 0; i < spoken.size(); ++i)
        if (spoken[i].text.find(GREETING) != std::string::npos)
            greeting = i;
    ASSERT_LT(greeting, spoken.size()) << spoken.size() << " texts said, no greeting";

    // The speech output writes the texts back to back into the WAVs of its openings: together they
    // are as long as espeak-ng's rendering of the same texts.
    double produced = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root + "audio"))
        produced += bvtasktest::wavSeconds(entry.path().string());
    double expected = 0;
    for (const bvtasktest::SpokenText& said : spoken)
        expected += espeakSeconds(said.text);
    EXPECT_LT(std::abs(produced - expected), 0.3 * expected)
        << "WAVs " << produced << " s, espeak-ng " << expected << " s of " << spoken.size() << " texts";

    // At real pace the greeting plays, from its start to its end in the log, as long as espeak-ng
    // renders it.
    const double played = spoken[greeting].playedSeconds();
    const double rendered = espeakSeconds(spoken[greeting].text);
    EXPECT_LT(std::abs(played - rendered), 0.3 * rendered)
        << "greeting played " << played << " s, espeak-ng " << rendered << " s";
}

// Nobody speaks at the noise sample's prompts (silent capture): the operator never becomes ready,
// so the task is not woken and the failure is named.
TEST_F(BvtaskWakeTest, WithoutSpeechAtTheNoiseSampleTheTaskIsNotWoken) {
    ::setenv("BRONTHEIM_WAVE_DEVICE", ("file:out=" + root + "audio,pace=real").c_str(), 1);
    const RunResult load =
        runTool({"load", SAMPLES + "Greeting.zip", "--wake"}, true, std::chrono::seconds(300));
    EXPECT_EQ(load.exitCode, 1) << load.output;
    EXPECT_NE(load.output.find("bvtask: the demo operator's preparation failed\n"), std::string::npos)
        << load.output;
    EXPECT_EQ(load.output.find("wakeup:"), std::string::npos) << load.output;
    for (const bvtasktest::SpokenText& said :
         bvtasktest::spokenTexts(testsupport::readFile(root + "Log/bvtask.log")))
        EXPECT_EQ(said.text.find(GREETING), std::string::npos) << said.text;
}

} // namespace
