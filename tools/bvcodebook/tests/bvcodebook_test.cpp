// bvcodebook over a small set of espeak-ng speech made at test time: the file loads through the
// front end's codebook reader with the timestamp given, it serves its training frames better than
// the built-in codebook, two runs write the same bytes, and bad input or usage gets a clear error
// and its exit code.
#include "tools/bvcodebook/CodebookTrainer.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::RunResult;

// The first test checks the loaded codebook against the same value as a number, so change both
// together.
constexpr const char* TIMESTAMP = "0x5EED0001";
// The noise and padding go both to the program's command line and to the test's own gathering of
// frames. The two must agree, or the comparison would run on other frames than those trained on.
constexpr int16_t NOISE = 64;
constexpr uint32_t PAD_MS = 300;

// The default options are enough for the refusal cases, which look for error messages in the same
// output.
RunResult run(const std::vector<std::string>& argv) {
    return testsupport::run(argv, {}, std::chrono::seconds(120));
}

// The speech files are made once and shared by the tests, since they take external programs to
// produce. The tests only read them and write their own files under other names in the same
// folder.
class BvcodebookTest : public ::testing::Test {
protected:
    // Needs espeak-ng and sox to be installed; a failed command stops the preparation at that
    // point.
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir("bvcodebook-test");
        const struct {
            const char* voice;
            const char* text;
        } phrases[] = {
            {"en-us", "one two three four five six seven eight nine zero"},
            {"en-gb+f2", "the quick brown fox jumps over the lazy dog"},
            {"en-us+m3", "ready, repeat, cancel, next location please"},
        };
        int n = 0;
        for (const auto& phrase : phrases) {
            // The running number gives speech0.wav to speech2.wav, in the order of the phrases.
            const std::string wav = dir->path() / ("speech" + std::to_string(n++) + ".wav");
            ASSERT_EQ(0, run({"espeak-ng", "-v", phrase.voice, "-w", wav, phrase.text}).exitCode);
            wavs.push_back(wav);
        }
        // One file at 16000 Hz, so the resampled path is trained too.
        const std::string resampled = dir->path() / "speech16k.wav";
        // Made from the first phrase, so the set ends up with four files, two of them with the
        // same words.
        ASSERT_EQ(0, run({"sox", wavs[0], "-r", "16000", resampled}).exitCode);
        wavs.push_back(resampled);
    }
    static void TearDownTestSuite() {
        // Cleared as well as deleted, so a repeated run of the suite in one process starts without
        // paths into the old folder.
        delete dir;
        dir = nullptr;
        wavs.clear();
    }

    // The WAV files come last and in the same order on every call. Two runs therefore differ only
    // in the output name and can be compared byte for byte.
    static std::vector<std::string> trainArgs(const std::string& output) {
        std::vector<std::string> argv = {BVCODEBOOK_PROGRAM,
                                         "--timestamp",
                                         TIMESTAMP,
                                         "--output",
                                         output,
                                         "--noise",
                                         std::to_string(NOISE),
                                         "--pad",
                                         std::to_string(PAD_MS)};
        argv.insert(argv.end(), wavs.begin(), wavs.end());
        return argv;
    }

    // Static because googletest creates a new fixture object for each test, while the folder and
    // the files must outlive them.
    static testsupport::TempDir* dir;
    static std::vector<std::string> wavs;
};

testsupport::TempDir* BvcodebookTest::dir = nullptr;
std::vector<std::string> BvcodebookTest::wavs;

TEST_F(BvcodebookTest, TrainedCodebookLoadsAndServesItsFramesBetterThanTheBuiltIn) {
    const std::string first = dir->path() / "first.cb";
    const std::string second = dir->path() / "second.cb";
    const RunResult a = run(trainArgs(first));
    ASSERT_EQ(0, a.exitCode) << a.output;
    EXPECT_NE(std::string::npos, a.output.find("stream 3 (dimension 4): mean distortion")) << a.output;
    const RunResult b = run(trainArgs(second));
    ASSERT_EQ(0, b.exitCode) << b.output;

    const std::vector<uint8_t> bytes = testsupport::readFileBytes(first);
    // This holds only while training, noise included, depends on nothing but the arguments and the
    // files.
    EXPECT_EQ(bytes, testsupport::readFileBytes(second)) << "two runs over the same files differ";
    // The header takes 16 bytes and the four dimension words another 16. The other 7168 bytes are
    // 32 codewords of 56 floats, 56 being the sum of the four stream dimensions.
    ASSERT_EQ(7200u, bytes.size());

    FEVQ_LOAD_OPTIONS options;
    FEVQ_readLoadOptions(&options);
    FEVQ_CODEBOOK codebook{};
    // The checks below read the parsed codebook, so the test cannot go on without one.
    ASSERT_EQ(RECOG_SUCCESS, FEVQ_parseCodebook(&codebook, bytes.data(), bytes.size(), &options));
    EXPECT_EQ(0x5EED0001u, FEVQ_getCodebookTimestamp(&codebook));
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
        EXPECT_EQ(32u, FEVQ_getCodewordCount(&codebook, s));
    FEVQ_freeCodebook(&codebook);

    // The training frames, gathered as the tool does, against both codebooks.
    recogtools::GatherOptions gather;
    gather.noiseAmplitude = NOISE;
    gather.padMs = PAD_MS;
    recogtools::FeatureExtractor extractor;
    recogtools::StreamSet data = recogtools::makeStreamSet();
    // The files are added in the order given to the program, through a single extractor as there.
    for (const std::string& wav : wavs)
        extractor.addAudio(recogtools::readWav(wav), gather, data);
    // Guards against a comparison over next to no speech.
    ASSERT_GT(data[0].count(), 300u);
    // The built-in codebook is reached through a pointer and a size, and is copied into a vector
    // because meanDistortion takes its bytes that way.
    const uint8_t* builtin = nullptr;
    size_t builtinSize = 0;
    FEVQ_getBuiltinCodebook(&builtin, &builtinSize);
    // Both codebooks are measured by the same function over the same frames, so loading options
    // and truncation affect them alike.
    const auto trained = bvcodebook::meanDistortion(bytes, data);
    const auto reference =
        bvcodebook::meanDistortion(std::vector<uint8_t>(builtin, builtin + builtinSize), data);
    // Every stream must improve by itself; a gain in one does not make up for a loss in another.
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
        EXPECT_LT(trained[s], reference[s]) << "stream " << s;
}

TEST_F(BvcodebookTest, BadInputAndUsageAreRefusedWithTheirExitCodes) {
    const std::string notWav = dir->path() / "not.wav";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program reads it.
    std::ofstream(notWav) << "not audio";
    const std::string oddRate = dir->path() / "odd-rate.wav";
    // A proper WAV file, so it is refused for its sample rate alone.
    ASSERT_EQ(0, run({"sox", "-n", "-r", "8000", "-b", "16", "-c", "1", oddRate, "synth", "1", "sine", "500"})
                     .exitCode);
    const std::string tiny = dir->path() / "tiny.wav";
    // 0.01 s at 11025 Hz is about 110 samples, too few for one frame. The file is skipped with a
    // warning, and the total of 0 frames then ends the run.
    ASSERT_EQ(0,
              run({"sox", "-n", "-r", "11025", "-b", "16", "-c", "1", tiny, "synth", "0.01", "sine", "500"})
                  .exitCode);
    const std::string out = dir->path() / "refused.cb";
    const std::string p = BVCODEBOOK_PROGRAM;
    // Code 1 stands for bad input or output, 2 for a bad command line. The timestamp 0x100000000
    // is one above the largest accepted. The missing folder is used with real speech, so that run
    // goes through the whole training and fails only at the write.
    const struct {
        std::vector<std::string> argv;
        int exitCode;
        const char* message;
    } cases[] = {
        {{p, "--timestamp", "1", "--output", out, notWav}, 1, "not.wav: not a RIFF WAVE file"},
        {{p, "--timestamp", "1", "--output", out, oddRate}, 1, "sample rate 8000 Hz is not one of"},
        {{p, "--timestamp", "1", "--output", out, dir->path() / "missing.wav"},
         1,
         "missing.wav: cannot be opened"},
        {{p, "--timestamp", "1", "--output", out, tiny}, 1, "too little audio: 0 frames"},
        {{p, "--timestamp", "1", "--output", dir->path() / "no-such-folder" / "x.cb", wavs[0]},
         1,
         "cannot write"},
        {{p, "--output", out, wavs[0]}, 2, "--timestamp is required"},
        {{p, "--timestamp", "0x100000000", "--output", out, wavs[0]}, 2, "bad timestamp"},
        {{p, "--timestamp", "1", wavs[0]}, 2, "--output is required"},
        {{p, "--timestamp", "1", "--output", out}, 2, "no WAV files given"},
        {{p, "--timestamp", "1", "--output", out, "--frobnicate", wavs[0]}, 2, "unknown option --frobnicate"},
        {{p, "--timestamp"}, 2, "--timestamp needs a value"},
    };
    for (const auto& c : cases) {
        const RunResult result = run(c.argv);
        EXPECT_EQ(c.exitCode, result.exitCode) << c.message << "\n" << result.output;
        // Part of the message is enough, as the full text also carries the program's name and the
        // path.
        EXPECT_NE(std::string::npos, result.output.find(c.message)) << result.output;
    }
    // The refused runs that name an output in an existing folder all name this one, so a single
    // check at the end shows that none of them left a file.
    EXPECT_FALSE(std::filesystem::exists(out));
    const RunResult help = run({p, "--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("usage: bvcodebook")) << help.output;
}

} // namespace
