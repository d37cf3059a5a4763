// bvrecog over espeak-ng words: models assembled by hand from training variants of the same voice
// (the test builder of recogtools) recognise held-out variants at other speeds and pitches, with the
// N-best list best first (all words with a wide beam); bad input and usage get their messages and exit codes.
#include "tools/recogtools/RecogTools.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::RunResult;

constexpr uint32_t STATES = 8;
const std::vector<std::string> WORDS = {"yes", "no", "stop"};

using recogtoolstest::Variant;
const Variant TRAINING[] = {{140, 40}, {160, 50}, {180, 60}, {200, 45}};
const Variant HELD_OUT[] = {{150, 55}, {190, 35}};

RunResult run(const std::vector<std::string>& argv) {
    return testsupport::run(argv, {}, std::chrono::seconds(120));
}

// The first-ranked word of every file in bvrecog's output, and the ranks each file got.
struct Parsed {
    std::map<std::string, std::string> best;
    std::map<std::string, std::vector<std::string>> ranked;
    std::map<std::string, std::vector<double>> scores;
    std::map<std::string, std::vector<double>> confidences;
};
Parsed parse(const std::string& output) {
    Parsed p;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(": ");
        const size_t dot = line.find(". ", colon);
        const size_t paren = line.find(" (confidence ", dot);
        const size_t score = line.find(", score ", paren);
        if (colon == std::string::npos || dot == std::string::npos || paren == std::string::npos ||
            score == std::string::npos)
            continue;
        const std::string file = line.substr(0, colon);
        const std::string words = line.substr(dot + 2, paren - dot - 2);
        if (line.substr(colon + 2, dot - colon - 2) == "1")
            p.best[file] = words;
        p.ranked[file].push_back(words);
        p.scores[file].push_back(std::stod(line.substr(score + 8)));
        p.confidences[file].push_back(std::stod(line.substr(paren + 13)));
    }
    return p;
}

class BvrecogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir("bvrecog-test");
        models = dir->path() / "models";
        std::filesystem::create_directories(models);
        ASSERT_EQ(RECOG_SUCCESS, LOGMATH_initTables());
        recogtools::UtteranceAnalyser analyser;
        for (const std::string& word : WORDS) {
            std::vector<recogtools::Utterance> examples;
            for (const Variant& v : TRAINING)
                examples.push_back(analyser.analyse(recogtools::readWav(speak(word, v, 11025))));
            MODEL_WORD_MODEL* model = recogtools::buildWordModel(word, examples, STATES, analyser);
            recogtools::writeWordModel(models, word, model, analyser.codebookTimestamp());
            if (word == WORDS[0]) {
                // The same model made against another codebook.
                otherCodebook = dir->path() / "other-codebook";
                std::filesystem::create_directories(otherCodebook);
                recogtools::writeWordModel(otherCodebook, word, model, analyser.codebookTimestamp() + 1);
            }
            MODEL_destroyModel(model);
            for (const Variant& v : HELD_OUT)
                heldOut[speak(word, v, 11025)] = word;
            // One held-out file at another rate, resampled by the front end.
            heldOut[speak(word, HELD_OUT[0], 16000)] = word;
        }
    }
    static void TearDownTestSuite() {
        LOGMATH_freeTables();
        delete dir;
        dir = nullptr;
        heldOut.clear();
    }

    static std::string speak(const std::string& word, const Variant& v, int rate) {
        return recogtoolstest::speakWord(dir->path(), word, v, rate);
    }

    static std::vector<std::string> decodeArgs(const std::string& words) {
        return {BVRECOG_PROGRAM, "decode", "--models", models, "--words", words};
    }

    // Every held-out file over all the words, with the options.
    static RunResult decodeHeldOut(const std::vector<std::string>& options) {
        std::vector<std::string> argv = decodeArgs("yes,no,stop");
        argv.insert(argv.end(), options.begin(), options.end());
        for (const auto& [file, word] : heldOut)
            argv.push_back(file);
        return run(argv);
    }

    static testsupport::TempDir* dir;
    static std::string models;
    static std::string otherCodebook;
    static std::map<std::string, std::string> heldOut; // file -> the word spoken
};

testsupport::TempDir* BvrecogTest::dir = nullptr;
std::string BvrecogTest::models;
std::string BvrecogTest::otherCodebook;
std::map<std::string, std::string> BvrecogTest::heldOut;

TEST_F(BvrecogTest, HeldOutVariantsAreRecognised) {
    const RunResult r = decodeHeldOut({});
    ASSERT_EQ(0, r.exitCode) << r.output;
    const Parsed p = parse(r.output);
    for (const auto& [file, word] : heldOut) {
        ASSERT_EQ(1u, p.best.count(file)) << file << "\n" << r.output;
        EXPECT_EQ(word, p.best.at(file)) << file << "\n" << r.output;
    }
}

TEST_F(BvrecogTest, AWideBeamListsEveryWordBestFirst) {
    const RunResult r = decodeHeldOut({"--beam", "1000", "--nbest", "3"});
    ASSERT_EQ(0, r.exitCode) << r.output;
    const Parsed p = parse(r.output);
    for (const auto& [file, word] : heldOut) {
        ASSERT_EQ(1u, p.ranked.count(file)) << file << "\n" << r.output;
        const std::vector<std::string>& ranked = p.ranked.at(file);
        ASSERT_EQ(3u, ranked.size()) << file << "\n" << r.output;
        EXPECT_EQ(word, ranked[0]) << file << "\n" << r.output;
        EXPECT_EQ(3u, std::set<std::string>(ranked.begin(), ranked.end()).size()) << r.output;
        const std::vector<double>& scores = p.scores.at(file);
        const std::vector<double>& confidences = p.confidences.at(file);
        for (size_t i = 1; i < ranked.size(); ++i) {
            EXPECT_GE(scores[i - 1], scores[i]) << file << "\n" << r.output;
            EXPECT_GT(confidences[0], confidences[i]) << file << "\n" << r.output;
        }
    }
}

TEST_F(BvrecogTest, OnlyTheGivenWordsCanComeOut) {
    // "stop" spoken, but only "yes" and "no" offered.
    std::string stop;
    for (const auto& [file, word] : heldOut)
        if (word == "stop")
            stop = file;
    std::vector<std::string> argv = decodeArgs("yes,no");
    argv.push_back(stop);
    const RunResult r = run(argv);
    ASSERT_EQ(0, r.exitCode) << r.output;
    const Parsed p = parse(r.output);
    ASSERT_EQ(1u, p.best.count(stop)) << r.output;
    EXPECT_TRUE(p.best.at(stop) == "yes" || p.best.at(stop) == "no") << r.output;
}

TEST_F(BvrecogTest, BadInputAndUsageAreRefusedWithTheirExitCodes) {
    const std::string some = heldOut.begin()->first;
    const std::string notWav = dir->path() / "not.wav";
    std::ofstream(notWav) << "not audio";
    const std::string floatWav = dir->path() / "float.wav";
    ASSERT_EQ(0, run({"sox", some, "-e", "floating-point", "-b", "32", floatWav}).exitCode);
    const std::string missingFile = dir->path() / "missing.wav";
    const std::string missingDir = dir->path() / "no-such-models";
    const struct {
        std::vector<std::string> argv;
        int exitCode;
        std::string message;
    } cases[] = {
        {{BVRECOG_PROGRAM, "decode", "--models", missingDir, "--words", "yes", some},
         1,
         "models folder " + missingDir + " does not exist"},
        {{BVRECOG_PROGRAM, "decode", "--models", models, "--words", "yes,go", some},
         1,
         "no model for word \"go\""},
        {{BVRECOG_PROGRAM, "decode", "--models", otherCodebook, "--words", "yes", some},
         1,
         "the model file " + otherCodebook +
             "/yes.bt2 of \"yes\" does not load (status 1: made against another "
             "codebook, retrain)"},
        {{BVRECOG_PROGRAM, "decode", "--models", models, "--words", "yes,../no", some},
         1,
         "\"../no\" is not a plain word"},
        {{BVRECOG_PROGRAM, "decode", "--models", models, "--words", "yes,,no", some}, 1, "an empty word"},
        {{BVRECOG_PROGRAM, "decode", "--models", models, "--words", "yes", notWav},
         1,
         notWav + ": not a RIFF WAVE file"},
        {{BVRECOG_PROGRAM, "decode", "--models", models, "--words", "yes", floatWav},
         1,
         floatWav + ": not 16-bit PCM"},
        {{BVRECOG_PROGRAM, "decode", "--models", models, "--words", "yes", missingFile},
         1,
         missingFile + ": cannot be opened"},
        {{BVRECOG_PROGRAM, "decode", "--models", models, some}, 2, "--words is required"},
        {{BVRECOG_PROGRAM, "decode", "--words", "yes", some}, 2, "--models is required"},
        {{BVRECOG_PROGRAM, "decode", "--models", models, "--words", "yes"}, 2, "no WAV files given"},
        {{BVRECOG_PROGRAM, "decode", "--models", models, "--words"}, 2, "--words needs a value"},
        {{BVRECOG_PROGRAM, "decode", "--models", models, "--words", "yes", "--nbest", "0", some},
         2,
         "bad --nbest \"0\""},
        {{BVRECOG_PROGRAM, "decode", "--models", models, "--words", "yes", "--beam", "-5", some},
         2,
         "bad --beam \"-5\""},
        {{BVRECOG_PROGRAM, "train", some}, 2, "unknown command \"train\""},
        {{BVRECOG_PROGRAM}, 2, "no command given"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.argv);
        EXPECT_EQ(c.exitCode, r.exitCode) << c.message << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find("bvrecog: " + c.message)) << r.output;
        if (c.exitCode == 2)
            EXPECT_NE(std::string::npos, r.output.find("usage: bvrecog decode --models DIR")) << r.output;
    }
    // A bad file among good ones: the good one is still decoded, the exit status says one failed.
    const RunResult mixed =
        run({BVRECOG_PROGRAM, "decode", "--models", models, "--words", "yes,no,stop", notWav, some});
    EXPECT_EQ(1, mixed.exitCode) << mixed.output;
    EXPECT_EQ(1u, parse(mixed.output).best.count(some)) << mixed.output;

    const RunResult help = run({BVRECOG_PROGRAM, "--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("usage: bvrecog decode")) << help.output;
}

} // namespace
