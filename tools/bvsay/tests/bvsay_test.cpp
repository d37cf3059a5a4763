// End to end: bvsay starts the host's modules on a private data root, speaks a phrase through the
// text-to-speech service into the sound-card module's WAV file output; sox measures the result.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::RunResult;

// Callers pass the label as a regex fragment, not literal text: parentheses must be escaped and
// runs of blanks written as \\s+. An absent label gives -1.0, which lies outside the ranges the
// tests accept, so missing sox output fails a test rather than passing unnoticed.
double statValue(const std::string& stat, const std::string& name) {
    const std::regex line(name + R"(:\s*(-?[0-9.]+))");
    std::smatch match;
    if (!std::regex_search(stat, match, line))
        return -1.0;
    return std::stod(match[1]);
}

class BvsayTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{"bvsaytest"};
    // Initialized from dir, so it must stay declared after it. The trailing slash lets paths be
    // built by plain concatenation, as in root + "out.wav".
    const std::string root = dir.str() + "/";

    // gtest builds a new fixture for each test, so each starts with a fresh root and no out.wav;
    // an out.wav found later comes from that test's own run.
    void SetUp() override {
        setenv("BRONTHEIM_HOME", root.c_str(), 1);
        setenv("BRONTHEIM_REGISTRY", (root + "registry.db").c_str(), 1);
        // The process id keeps test processes running at the same time from sharing a namespace.
        setenv("BRONTHEIM_IPC_NS", ("bvsaytest" + std::to_string(getpid())).c_str(), 1);
        setenv("BRONTHEIM_WAVE_DEVICE", ("file:out=" + root + "out.wav,pace=fast").c_str(), 1);
        fs::copy(SOURCE_DATA_DIR, root, fs::copy_options::recursive);
        // Build files replace source files of the same relative path; without overwrite_existing,
        // fs::copy would throw on the first such clash.
        fs::copy(BUILD_DATA_DIR, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        unsetenv("BRONTHEIM_TTS_STANDIN"); // the voice module's own engine data decides
        useVoiceModule("VoiceModule_null_1");
    }
    // Replaces the whole module list, so a test may call it again after SetUp to change the voice.
    // It needs Bin/ to exist already, as ofstream creates no folders. The temporary stream is
    // closed at the end of the statement, before bvsay is started.
    void useVoiceModule(const std::string& voiceModule) {
        std::ofstream(root + "Bin/module.conf")
            << "PSUtils\n"
            << voiceModule << "\nNUVOM_AudioPathController\nNUVOM_ZeDov32\n";
    }
    std::string soxStat(const std::string& wav) {
        const RunResult run = testsupport::run({"sox", wav, "-n", "stat"}, {}, std::chrono::seconds(20));
        // A fatal ASSERT cannot be used in a function that returns a value; after a failure here
        // the caller still gets the text, and statValue finds no figures in it.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run.output;
    }
};

} // namespace

TEST_F(BvsayTest, PhraseReachesTheWaveFileAsTheNullVoicesTone) {
    const RunResult say = testsupport::run({BVSAY_PROGRAM, "hello", "world"}, {}, std::chrono::seconds(60));
    ASSERT_EQ(say.exitCode, 0) << say.output;
    ASSERT_TRUE(fs::exists(root + "out.wav")) << say.output;

    const std::string stat = soxStat(root + "out.wav");
    EXPECT_NEAR(statValue(stat, "Length \\(seconds\\)"), 0.6, 0.05) << stat;
    // sox reports amplitude as a fraction of full scale: 22670 / 32768 is about 0.692, so 0.672 to
    // 0.712 passes.
    EXPECT_NEAR(statValue(stat, "Maximum amplitude"), 22670.0 / 32768.0, 0.02) << stat;
    EXPECT_NEAR(statValue(stat, "Rough\\s+frequency"), 440.0, 15.0) << stat;
}

TEST_F(BvsayTest, EnglishVoiceModuleSpeaksThePhraseLikeEspeakNg) {
    const std::string phrase = "Hello from the terminal, pick four cases from aisle twelve";
    // Must come before the run, since SetUp has already listed the null voice.
    useVoiceModule("VoiceModule_en_US_6");
    const RunResult say = testsupport::run({BVSAY_PROGRAM, phrase}, {}, std::chrono::seconds(60));
    ASSERT_EQ(say.exitCode, 0) << say.output;
    ASSERT_TRUE(fs::exists(root + "out.wav")) << say.output;
    const std::string spoken = soxStat(root + "out.wav");

    const RunResult direct = testsupport::run({"espeak-ng", "-v", "en-us", "-w", root + "espeak.wav", phrase},
                                              {}, std::chrono::seconds(30));
    ASSERT_EQ(direct.exitCode, 0) << direct.output;
    const std::string reference = soxStat(root + "espeak.wav");

    const double length = statValue(spoken, "Length \\(seconds\\)");
    const double referenceLength = statValue(reference, "Length \\(seconds\\)");
    // Fatal because the next check divides by this length; it also stops on statValue's -1.0.
    ASSERT_GT(referenceLength, 1.0) << reference;
    // Only the duration is compared, not the samples: for a 4 s reference, 2.8 to 5.2 s passes.
    EXPECT_NEAR(length / referenceLength, 1.0, 0.3) << spoken << reference;

    // Speech, not the stand-in's tone (a sine's RMS is 0.71 of its peak) nor silence.
    const double rms = statValue(spoken, "RMS\\s+amplitude");
    const double peak = statValue(spoken, "Maximum amplitude");
    EXPECT_GT(rms, 0.02) << spoken;
    EXPECT_GT(peak, 0.1) << spoken;
    EXPECT_LT(rms / peak, 0.5) << spoken;
}

// One root serves all the cases, so none of them may leave an out.wav. The last case shows that
// several words which are empty or blank still count as an empty phrase.
TEST_F(BvsayTest, MissingOrEmptyPhraseIsAUsageError) {
    const struct {
        std::vector<std::string> argv;
        std::string fault;
    } cases[] = {
        {{BVSAY_PROGRAM}, "no phrase given"},
        {{BVSAY_PROGRAM, "--"}, "no phrase given"},
        {{BVSAY_PROGRAM, ""}, "the phrase is empty"},
        {{BVSAY_PROGRAM, "", " "}, "the phrase is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.size());
        const RunResult say = testsupport::run(c.argv, {}, std::chrono::seconds(60));
        EXPECT_EQ(say.exitCode, 2) << say.output;
        // Compares the complete output, so any additional line from the host or its modules fails
        // the case.
        EXPECT_EQ(say.output, "bvsay: " + c.fault + "\nTry 'bvsay --help'.\n");
        // The last output is left alone.
        EXPECT_FALSE(fs::exists(root + "out.wav"));
    }
}

// After "--" a word that looks like an option is spoken; the host's console lines go to standard
// error, so standard output stays empty, and the logging framework's own lines go nowhere.
TEST_F(BvsayTest, WordsAfterTheEndOfOptionsAreSpokenAndStandardOutputStaysEmpty) {
    testsupport::ChildProcess say = testsupport::ChildProcess::start(
        {BVSAY_PROGRAM, "--", "-h"}, {.output = testsupport::Redirect::file(root + "say.out"),
                                      .error = testsupport::Redirect::file(root + "say.err")});
    ASSERT_TRUE(say.started());
    // Waits for the process to end, so the redirected files are complete before they are read
    // below.
    EXPECT_EQ(say.exitCode(std::chrono::seconds(60)), 0) << testsupport::readFile(root + "say.err");
    EXPECT_TRUE(fs::exists(root + "out.wav"));
    EXPECT_EQ(testsupport::readFile(root + "say.out"), "");
    const std::string errors = testsupport::readFile(root + "say.err");
    for (const char* line :
         {"Added appender: ", "flushAllAppenders", "AsynchAppenderBase::close() successful",
          "Processing message thread is no longer running"})
        EXPECT_EQ(errors.find(line), std::string::npos) << errors;
}

TEST_F(BvsayTest, EmptyDataRootNamesTheMissingModuleList) {
    // Undoes part of SetUp, which has just written Bin/module.conf.
    fs::remove_all(root + "Bin");
    const RunResult say = testsupport::run({BVSAY_PROGRAM, "hello"}, {}, std::chrono::seconds(60));
    EXPECT_EQ(say.exitCode, 1);
    // Searches for the message instead of comparing everything, so other diagnostics may surround
    // it; the path must appear in full, root included.
    EXPECT_NE(
        say.output.find("bvsay: failed to open module configuration file " + root + "Bin/module.conf\n"),
        std::string::npos)
        << say.output;
}
