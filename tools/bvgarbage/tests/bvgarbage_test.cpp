// bvgarbage over a few espeak-ng clips of words outside the vocabulary, made at test time: the file
// holds the one numbered garbage model, trained against the built-in codebook and stamped with the
// creation text given; two runs write the same bytes; bad input or usage gets a clear error and its
// exit code.
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "tools/recogtools/RecogTools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::RunResult;

// Exactly 19 characters, the longest text the program takes, so the main test also covers the
// upper limit.
constexpr const char* CREATED = "2001/02/03 04:05:06";

RunResult run(const std::vector<std::string>& argv) {
    return testsupport::run(argv, {}, std::chrono::seconds(120));
}

// The clips are made once for the whole suite, since synthesis and conversion start two processes
// for each. The tests share them and must only read them.
class BvgarbageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir("bvgarbage-test");
        // Six clips that vary in voice, speed and wording; the count has to agree with the "6
        // files" the first test looks for.
        const struct {
            const char* voice;
            const char* speed;
            const char* text;
        } clips[] = {
            {"en-us", "150", "basket"},       {"en-gb", "180", "lum bin sor"},
            {"en-us+f2", "130", "thank you"}, {"en-us+m3", "200", "over there"},
            {"en-gb+f3", "160", "garden"},    {"en-us", "170", "ka po te"},
        };
        int n = 0;
        for (const auto& clip : clips) {
            // Overwritten by each clip; only the converted files are kept and listed.
            const std::string raw = dir->path() / "raw.wav";
            const std::string wav = dir->path() / ("clip" + std::to_string(n++) + ".wav");
            ASSERT_EQ(0,
                      run({"espeak-ng", "-v", clip.voice, "-s", clip.speed, "-a", "60", "-w", raw, clip.text})
                          .exitCode);
            // Brings the clip to a rate and format the program accepts. The -R option makes the
            // conversion repeatable, and the padding puts half a second of silence before the
            // speech and one second after it.
            ASSERT_EQ(0,
                      run({"sox", "-R", raw, "-r", "11025", "-b", "16", "-c", "1", wav, "pad", "0.5", "1.0"})
                          .exitCode);
            wavs.push_back(wav);
        }
    }
    // The list is static and outlives the suite, so it is cleared along with the folder its paths
    // point into.
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
        wavs.clear();
    }

    // The output path is the only thing that varies between calls, so any difference between two
    // results comes from the program and not from its arguments.
    static std::vector<std::string> trainArgs(const std::string& output) {
        std::vector<std::string> argv = {BVGARBAGE_PROGRAM, "--created", CREATED, "--number", "3",
                                         "--output",        output};
        argv.insert(argv.end(), wavs.begin(), wavs.end());
        return argv;
    }

    static testsupport::TempDir* dir;
    static std::vector<std::string> wavs;
};

testsupport::TempDir* BvgarbageTest::dir = nullptr;
std::vector<std::string> BvgarbageTest::wavs;

TEST_F(BvgarbageTest, WritesTheNumberedGarbageModelTheSameOnEveryRun) {
    const std::string first = dir->path() / "first.model";
    const std::string second = dir->path() / "second.model";
    // Asserted before going on, because comparing the files means nothing unless both runs
    // succeeded.
    const RunResult a = run(trainArgs(first));
    ASSERT_EQ(0, a.exitCode) << a.output;
    EXPECT_NE(std::string::npos, a.output.find("6 files")) << a.output;
    const RunResult b = run(trainArgs(second));
    ASSERT_EQ(0, b.exitCode) << b.output;
    const std::vector<uint8_t> bytes = testsupport::readFileBytes(first);
    // Compares whole files, so a leftover local time or any random choice in the training would
    // show up here.
    EXPECT_EQ(bytes, testsupport::readFileBytes(second)) << "two runs over the same files differ";

    // Loads against the built-in codebook only.
    ASSERT_EQ(LOGMATH_initTables(), RECOG_SUCCESS);
    // The temporary analyser is destroyed at the end of the statement; only the number is kept.
    const uint32_t timestamp = recogtools::UtteranceAnalyser().codebookTimestamp();
    MODEL_LIST* list = nullptr;
    ASSERT_EQ(MODEL_loadModelFileBuffer(bytes.data(), uint32_t(bytes.size()), &timestamp, &list, true),
              RECOG_SUCCESS);
    // An assertion and not an expectation, because items[0] is read next.
    ASSERT_EQ(MODEL_getListCount(list), 1u);
    const MODEL_WORD_MODEL* model = list->items[0];
    // The number 3 from trainArgs has to appear padded to two digits.
    EXPECT_STREQ(model->utf8PhoneticUnit, "&GARBAGE03");
    EXPECT_STREQ(model->pTimestamp, CREATED);
    EXPECT_GT(model->dwNumStates, 1u);
    MODEL_destroyList(list);
    // One more than the right timestamp is enough to stand for a different codebook, and loading
    // has to fail with it.
    const uint32_t other = timestamp + 1;
    // The old list has just been destroyed. Without the reset, a load that fails without setting
    // the pointer would lead to destroying it twice below.
    list = nullptr;
    EXPECT_NE(MODEL_loadModelFileBuffer(bytes.data(), uint32_t(bytes.size()), &other, &list, true),
              RECOG_SUCCESS);
    MODEL_destroyList(list);
    LOGMATH_freeTables();
}

TEST_F(BvgarbageTest, BadInputAndUsageAreRefusedWithTheirExitCodes) {
    const std::string notWav = dir->path() / "not.wav";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program reads it.
    std::ofstream(notWav) << "not audio";
    const std::string tiny = dir->path() / "tiny.wav";
    // A valid WAV file of 0.01 s, about 110 samples at 11025 Hz, so the refusal comes from its
    // length and not its format.
    ASSERT_EQ(0,
              run({"sox", "-n", "-r", "11025", "-b", "16", "-c", "1", tiny, "synth", "0.01", "sine", "500"})
                  .exitCode);
    const std::string out = dir->path() / "refused.model";
    const std::string p = BVGARBAGE_PROGRAM;
    // One more than the limit of 255. Repeating a single clip is enough, because the count is
    // refused before any file is opened.
    const std::vector<std::string> many(256, wavs[0]);
    std::vector<std::string> tooMany = {p, "--created", "x", "--output", out};
    tooMany.insert(tooMany.end(), many.begin(), many.end());
    // Exit code 1 goes with files that cannot be read, used or written, and 2 with a command line
    // that is refused before any audio is read. The messages are fragments, since the full output
    // also holds paths that change from run to run.
    const struct {
        std::vector<std::string> argv;
        int exitCode;
        const char* message;
    } cases[] = {
        {{p, "--created", "x", "--output", out, notWav}, 1, "not.wav: not a RIFF WAVE file"},
        {{p, "--created", "x", "--output", out, wavs[0], tiny},
         1,
         "tiny.wav: too short for a complete frame"},
        {{p, "--created", "x", "--output", out, dir->path() / "missing.wav"},
         1,
         "missing.wav: cannot be opened"},
        {{p, "--created", "x", "--output", dir->path() / "no-such-folder" / "x.model", wavs[0]},
         1,
         "cannot write"},
        {{p, "--output", out, wavs[0]}, 2, "--created is required"},
        {{p, "--created", "01234567890123456789", "--output", out, wavs[0]}, 2, "longer than 19 characters"},
        {{p, "--created", "x", "--number", "100", "--output", out, wavs[0]}, 2, "bad garbage model number"},
        {{p, "--created", "x", "--number", "-1", "--output", out, wavs[0]}, 2, "bad garbage model number"},
        {{p, "--created", "x", wavs[0]}, 2, "--output is required"},
        {{p, "--created", "x", "--output", out}, 2, "no WAV files given"},
        {tooMany, 2, "256 WAV files, at most 255"},
        {{p, "--created", "x", "--output", out, "--frobnicate", wavs[0]}, 2, "unknown option --frobnicate"},
        {{p, "--created"}, 2, "--created needs a value"},
    };
    // Only expectations inside the loop, so one failing case does not hide the others.
    for (const auto& c : cases) {
        const RunResult result = run(c.argv);
        EXPECT_EQ(c.exitCode, result.exitCode) << c.message << "\n" << result.output;
        EXPECT_NE(std::string::npos, result.output.find(c.message)) << result.output;
    }
    // The refused commands that name an output nearly all share this path, so one check at the end
    // shows that none of them left a file there.
    EXPECT_FALSE(std::filesystem::exists(out));
    const RunResult help = run({p, "--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("usage: bvgarbage")) << help.output;
}

} // namespace
