// bvrecog over espeak-ng words. decode: models assembled by hand from training variants of the same
// voice (the test builder of recogtools) recognise held-out variants at other speeds and pitches,
// with the N-best list best first (all words with a wide beam). train and recognize: an operator
// enrolled from the training variants through the engine's training recognizes the held-out
// variants through the live recognizer. Bad input and usage get their messages and exit codes.
#include "tools/recogtools/RecogTools.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "tools/recogtools/Audio.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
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
        {{BVRECOG_PROGRAM, "demo", "--operator-name", "x"}, 2, "--operator-name needs --train-only"},
        {{BVRECOG_PROGRAM, "demo", "--words", "yes,,no"}, 2, "--words holds an empty word"},
        {{BVRECOG_PROGRAM, "frobnicate", some}, 2, "unknown command \"frobnicate\""},
        {{BVRECOG_PROGRAM}, 2, "no command given"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.argv);
        EXPECT_EQ(c.exitCode, r.exitCode) << c.message << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find("bvrecog: " + c.message)) << r.output;
        if (c.exitCode == 2) {
            EXPECT_NE(std::string::npos, r.output.find("\nTry 'bvrecog --help'.\n")) << r.output;
        }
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

// ---- train and recognize through the engine ---------------------------------------------------

// One line of recognize: the tab-separated fields.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

// The lines of the output with a tab (the results; messages have none).
std::vector<std::vector<std::string>> resultLines(const std::string& output) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.find('\t') != std::string::npos)
            lines.push_back(fields(line));
    return lines;
}

// A number printed with exactly that many decimals.
bool decimals(const std::string& text, size_t places) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || text.size() - dot - 1 != places)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != dot && !(isdigit(static_cast<unsigned char>(text[i])) || (i == 0 && text[i] == '-')))
            return false;
    return true;
}

class BvrecogEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir("bvrecog-engine");
        operatorDir = dir->path() / "operator";
        std::filesystem::create_directories(operatorDir);
        std::vector<std::string> argv = {BVRECOG_PROGRAM, "train", "--operator", operatorDir};
        for (const std::string& word : WORDS) {
            std::string files;
            for (const Variant& v : TRAINING)
                files += (files.empty() ? "" : ",") + recogtoolstest::speakWord(dir->path(), word, v, 11025);
            argv.push_back(word + "=" + files);
            for (const Variant& v : HELD_OUT)
                unseen.emplace_back(recogtoolstest::speakWord(dir->path(), word, v, 11025), word);
        }
        // Unseen files at other rates, lowered and raised on the way in.
        unseen.emplace_back(recogtoolstest::speakWord(dir->path(), "stop", HELD_OUT[1], 16000), "stop");
        unseen.emplace_back(recogtoolstest::speakWord(dir->path(), "no", HELD_OUT[0], 8000), "no");
        trained = run(argv);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
        unseen.clear();
    }

    static RunResult recognize(const std::vector<std::string>& options,
                               const std::vector<std::string>& files) {
        std::vector<std::string> argv = {BVRECOG_PROGRAM, "recognize", "--operator", operatorDir};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), files.begin(), files.end());
        return run(argv);
    }

    static std::string path(const std::string& name) { return dir->path() / name; }

    static testsupport::TempDir* dir;
    static std::string operatorDir;
    static RunResult trained;
    static std::vector<std::pair<std::string, std::string>> unseen; // file, the word spoken
};

testsupport::TempDir* BvrecogEngineTest::dir = nullptr;
std::string BvrecogEngineTest::operatorDir;
RunResult BvrecogEngineTest::trained;
std::vector<std::pair<std::string, std::string>> BvrecogEngineTest::unseen;

TEST_F(BvrecogEngineTest, TheEnrolledOperatorRecognizesUnseenVariants) {
    ASSERT_EQ(0, trained.exitCode) << trained.output;
    // Each word's model, in the folder under the engine's name for it.
    const auto lines = resultLines(trained.output);
    ASSERT_EQ(WORDS.size(), lines.size()) << trained.output;
    for (size_t i = 0; i < WORDS.size(); ++i) {
        ASSERT_EQ(2u, lines[i].size()) << trained.output;
        EXPECT_EQ(WORDS[i], lines[i][0]);
        EXPECT_EQ(operatorDir + "/bvrecog_" + WORDS[i] + ".bt2", lines[i][1]);
        EXPECT_TRUE(std::filesystem::is_regular_file(lines[i][1])) << lines[i][1];
    }

    std::vector<std::string> files;
    for (const auto& [file, word] : unseen)
        files.push_back(file);
    const RunResult r = recognize({}, files);
    ASSERT_EQ(0, r.exitCode) << r.output;
    const auto results = resultLines(r.output);
    ASSERT_EQ(unseen.size(), results.size()) << r.output;
    for (size_t i = 0; i < unseen.size(); ++i) {
        const std::vector<std::string>& f = results[i];
        ASSERT_EQ(4u, f.size()) << r.output;
        EXPECT_EQ(unseen[i].first, f[0]) << "one line per file, in order\n" << r.output;
        EXPECT_EQ(unseen[i].second, f[1]) << f[0] << "\n" << r.output;
        EXPECT_GT(std::stod(f[2]), 0.0) << r.output;
        EXPECT_TRUE(decimals(f[3], 6)) << f[3];
        EXPECT_GE(std::stod(f[3]), 0.0) << r.output;
    }
}

// Speech outside the words given, an untrained word, and noise: a reject or another word, each as a
// well-formed line, and no failure.
TEST_F(BvrecogEngineTest, OtherSpeechAndNoiseGiveAWellFormedLine) {
    ASSERT_EQ(0, trained.exitCode) << trained.output;
    const std::string stop = unseen.back().first;
    const RunResult restricted = recognize({"--words", "yes,no"}, {stop});
    ASSERT_EQ(0, restricted.exitCode) << restricted.output;
    const auto lines = resultLines(restricted.output);
    ASSERT_EQ(1u, lines.size()) << restricted.output;
    ASSERT_EQ(4u, lines[0].size()) << restricted.output;
    EXPECT_TRUE(lines[0][1] == "yes" || lines[0][1] == "no" || lines[0][1] == "<reject>")
        << restricted.output;

    const std::string untrained = recogtoolstest::speakWord(dir->path(), "banana", HELD_OUT[0], 11025);
    const std::string noise = path("noise.wav");
    ASSERT_EQ(0, run({"sox", "-n", "-r", "11025", "-b", "16", "-c", "1", noise, "synth", "1.5", "whitenoise",
                      "vol", "0.3", "pad", "0.5", "1.0"})
                     .exitCode);
    const RunResult other = recognize({}, {untrained, noise});
    ASSERT_EQ(0, other.exitCode) << other.output;
    const auto results = resultLines(other.output);
    ASSERT_EQ(2u, results.size()) << other.output;
    for (const auto& f : results) {
        ASSERT_EQ(4u, f.size()) << other.output;
        EXPECT_TRUE(f[1] == "<reject>" || std::find(WORDS.begin(), WORDS.end(), f[1]) != WORDS.end())
            << other.output;
        EXPECT_TRUE(decimals(f[3], 6)) << f[3];
    }
}

// A file that ends in loud noise: the noise is an utterance of its own, which stops only after the
// next file began. Each line carries its own file's word or a reject, and the files after it are
// heard: matched to the order of the events, the next file got the noise's stop and the file
// after it the word before.
TEST_F(BvrecogEngineTest, AnUtteranceThatStopsLateEndsNoOtherFile) {
    ASSERT_EQ(0, trained.exitCode) << trained.output;
    const std::string noise = path("loud-tail.wav");
    ASSERT_EQ(0, run({"sox", "-n", "-r", "11025", "-b", "16", "-c", "1", noise, "synth", "1.5", "whitenoise",
                      "vol", "0.5"})
                     .exitCode);
    // unseen: yes, yes, no, no, stop, stop at the enrolment's rate first.
    const std::string noisyNo = path("no-then-loud-noise.wav");
    ASSERT_EQ(0, run({"sox", unseen[3].first, noise, noisyNo}).exitCode);
    const std::vector<std::pair<std::string, std::string>> spoken = {
        unseen[0], {noisyNo, "no"}, unseen[4], unseen[1]};
    std::vector<std::string> files;
    for (const auto& [file, word] : spoken)
        files.push_back(file);
    const RunResult r = recognize({}, files);
    ASSERT_EQ(0, r.exitCode) << r.output;
    const auto lines = resultLines(r.output);
    ASSERT_EQ(spoken.size(), lines.size()) << r.output;
    for (size_t i = 0; i < spoken.size(); ++i) {
        ASSERT_EQ(4u, lines[i].size()) << r.output;
        EXPECT_EQ(spoken[i].first, lines[i][0]) << r.output;
        EXPECT_TRUE(lines[i][1] == spoken[i].second || lines[i][1] == "<reject>") << r.output;
        if (i > 1) {
            EXPECT_EQ(spoken[i].second, lines[i][1]) << "a file after the noise\n" << r.output;
        }
    }
}

// The held-out words of the enrolment's rate recorded in Gaussian noise snrDb below their mean
// level: the files and the words spoken, and the noise's deviation.
struct NoisyPlace {
    std::vector<std::string> files;
    std::vector<std::string> words;
    double sigma = 0.0;
};

NoisyPlace recordInNoise(const std::vector<std::pair<std::string, std::string>>& unseen,
                         const std::filesystem::path& folder, double snrDb = 20.0) {
    NoisyPlace place;
    std::vector<recogtools::Audio> clips;
    double meanRms = 0.0;
    for (const auto& [file, word] : unseen) {
        recogtools::Audio clip = recogtools::readWavFile(file);
        if (clip.sampleRate != 11025)
            continue;
        // The word's level: over the samples above a thirtieth of the peak, not the padding.
        int peak = 1;
        for (int16_t v : clip.samples)
            peak = std::max(peak, std::abs(int(v)));
        double sum = 0.0;
        size_t loud = 0;
        for (int16_t v : clip.samples)
            if (std::abs(int(v)) * 30 >= peak) {
                sum += double(v) * v;
                ++loud;
            }
        meanRms += std::sqrt(sum / double(loud));
        clips.push_back(std::move(clip));
        place.words.push_back(word);
    }
    if (clips.empty())
        return place;
    meanRms /= double(clips.size());
    place.sigma = meanRms / std::pow(10.0, snrDb / 20.0);
    std::mt19937 generator(17);
    std::normal_distribution<double> gauss(0.0, place.sigma);
    for (size_t i = 0; i < clips.size(); ++i) {
        recogtools::Audio noisy = clips[i];
        for (int16_t& v : noisy.samples)
            v = int16_t(std::clamp<long>(std::lround(v + gauss(generator)), INT16_MIN, INT16_MAX));
        place.files.push_back(folder /
                              ("noisy-" + std::to_string(int(snrDb)) + "-" + std::to_string(i) + ".wav"));
        recogtools::writeWavFile(place.files.back(), noisy);
    }
    return place;
}

// Heard over the same noise in between, most words come through and none is taken for another;
// now and then a word is still rejected (live decoding differs a little from run to run).
void expectMostWordsHeard(const NoisyPlace& place, const RunResult& r) {
    ASSERT_EQ(0, r.exitCode) << r.output;
    const auto lines = resultLines(r.output);
    ASSERT_EQ(place.files.size(), lines.size()) << r.output;
    size_t right = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(4u, lines[i].size()) << r.output;
        EXPECT_TRUE(lines[i][1] == place.words[i] || lines[i][1] == "<reject>")
            << "sigma " << place.sigma << "\n"
            << r.output;
        right += lines[i][1] == place.words[i] ? 1 : 0;
    }
    EXPECT_GE(2 * right, lines.size()) << "sigma " << place.sigma << "\n" << r.output;
}

// A place that is always loud: the words recorded there, heard with the same noise before and
// between them, are the words spoken, 20 dB and 10 dB below them.
TEST_F(BvrecogEngineTest, InAConstantNoisyPlaceTheWordsAreHeard) {
    ASSERT_EQ(0, trained.exitCode) << trained.output;
    for (const double snr : {20.0, 10.0}) {
        SCOPED_TRACE(snr);
        const NoisyPlace place = recordInNoise(unseen, dir->path(), snr);
        ASSERT_FALSE(place.files.empty());
        expectMostWordsHeard(
            place, recognize({"--bed-noise", std::to_string(place.sigma), "--bed-seed", "3"}, place.files));
    }
}

// The operator's noise sample first, in the place's noise, through the engine's sampling: it runs
// to its end (the background, then every speech prompt answered by a word spoken in the noise) and
// the words are heard after it without a lead-in to settle on.
TEST_F(BvrecogEngineTest, ANoiseSampleInTheNoisyPlaceEndsDoneAndTheWordsAreHeardAfterIt) {
    ASSERT_EQ(0, trained.exitCode) << trained.output;
    const NoisyPlace place = recordInNoise(unseen, dir->path());
    ASSERT_FALSE(place.files.empty());
    std::string speech;
    for (const Variant& v : TRAINING)
        speech += (speech.empty() ? "" : ",") + recogtoolstest::speakWord(dir->path(), WORDS[0], v, 11025);
    const RunResult r = recognize({"--bed-noise", std::to_string(place.sigma), "--bed-seed", "3", "--lead-in",
                                   "0", "--noise-sample", "3", "--noise-sample-speech", speech, "--verbose"},
                                  place.files);
    EXPECT_NE(std::string::npos, r.output.find("bvrecog: the noise sample ended with event 39 (done)"))
        << r.output;
    // The background and the three prompts' utterances went through the sampler.
    EXPECT_NE(std::string::npos, r.output.find("NOISESAMP: Frame ")) << r.output;
    size_t evaluated = 0;
    for (size_t at = r.output.find("NOISESAMP: Utterance peak energy (raw)"); at != std::string::npos;
         at = r.output.find("NOISESAMP: Utterance peak energy (raw)", at + 1))
        ++evaluated;
    EXPECT_EQ(3u, evaluated) << r.output;
    expectMostWordsHeard(place, r);
}

TEST_F(BvrecogEngineTest, RealTimeFeedingAddsTheLatency) {
    ASSERT_EQ(0, trained.exitCode) << trained.output;
    const RunResult r = recognize({"--realtime"}, {unseen.front().first});
    ASSERT_EQ(0, r.exitCode) << r.output;
    const auto lines = resultLines(r.output);
    ASSERT_EQ(1u, lines.size()) << r.output;
    ASSERT_EQ(5u, lines[0].size()) << r.output;
    EXPECT_EQ(unseen.front().second, lines[0][1]) << r.output;
    EXPECT_TRUE(decimals(lines[0][4], 6)) << lines[0][4];
    // Measured from the hand-over of the word's last loud sample, so the result comes after it.
    EXPECT_GT(std::stod(lines[0][4]), 0.0) << r.output;
}

// The peak resident memory (KiB) of recognize over the files with the options, with its result:
// run from a forked copy of the test, whose only child it is, so the children's peak is that run's.
long peakKibOfRecognizing(const std::string& operatorDir, const std::vector<std::string>& options,
                          const std::vector<std::string>& files, const std::string& report,
                          RunResult& result) {
    std::vector<std::string> argv = {BVRECOG_PROGRAM, "recognize", "--operator", operatorDir};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), files.begin(), files.end());
    testsupport::ChildProcess measuring = testsupport::ChildProcess::fork([&] {
        const RunResult r = testsupport::run(argv, {}, std::chrono::seconds(240));
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        testsupport::writeFile(report, std::to_string(usage.ru_maxrss) + "\n" + r.output);
        return r.exitCode;
    });
    result.exitCode = measuring.exitCode(std::chrono::seconds(300));
    const std::string text = testsupport::readFile(report);
    const size_t newline = text.find('\n');
    if (newline == std::string::npos)
        return -1;
    result.output = text.substr(newline + 1);
    return std::stol(text.substr(0, newline));
}

// Memory stays flat with the number of files, in a loud place too, where the bed that resumes
// after each clip is an utterance of its own: nothing is kept per file (no bed drawn ahead for
// every file, no events, no results). Ten times the files may add at most 3 MiB: their names take
// about 0.2 KiB a file, and the peak of the same run varies by up to 1 MiB; the events kept took
// over 30 KiB a file here (and the bed drawn ahead for all files about 260 KiB). Each line
// carries its own file's word or a reject.
TEST_F(BvrecogEngineTest, PeakMemoryDoesNotGrowWithTheNumberOfFiles) {
    ASSERT_EQ(0, trained.exitCode) << trained.output;
    std::vector<std::pair<std::string, std::string>> clips;
    for (const auto& clip : unseen)
        if (recogtools::readWavFile(clip.first).sampleRate == 11025)
            clips.push_back(clip);
    ASSERT_FALSE(clips.empty());
    const std::vector<std::string> loudPlace = {"--bed-noise", "300", "--bed-seed", "5"};
    long peak[2] = {};
    const size_t counts[2] = {200, 2000};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> files;
        for (size_t n = 0; n < counts[i]; ++n)
            files.push_back(clips[n % clips.size()].first);
        RunResult r;
        peak[i] = peakKibOfRecognizing(operatorDir, loudPlace, files, path("peak.txt"), r);
        ASSERT_EQ(0, r.exitCode) << r.output.substr(0, 4000);
        const auto lines = resultLines(r.output);
        ASSERT_EQ(counts[i], lines.size());
        size_t heard = 0;
        size_t others = 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            const std::string& word = clips[n % clips.size()].second;
            ASSERT_EQ(4u, lines[n].size()) << r.output.substr(0, 4000);
            heard += lines[n][1] == word ? 1 : 0;
            others += lines[n][1] != word && lines[n][1] != "<reject>" ? 1 : 0;
        }
        EXPECT_EQ(0u, others) << "lines with another file's word\n" << r.output.substr(0, 4000);
        // Each file went through the recognizer (live decoding differs a little from run to run).
        EXPECT_GE(2 * heard, counts[i]) << r.output.substr(0, 4000);
        ASSERT_GT(peak[i], 0);
    }
    EXPECT_LE(peak[1], peak[0] + 3 * 1024)
        << counts[0] << " files: " << peak[0] << " KiB, " << counts[1] << " files: " << peak[1] << " KiB";
}

// A word the engine's file names encode (a space) is found in the folder again without --words.
TEST_F(BvrecogEngineTest, AnEncodedWordNameIsListedAsTheWord) {
    const std::string phraseOperator = path("phrase-operator");
    std::filesystem::create_directories(phraseOperator);
    std::string goOn, stop;
    for (const Variant& v : TRAINING) {
        goOn += (goOn.empty() ? "" : ",") + recogtoolstest::speakWord(dir->path(), "go on", v, 11025);
        stop += (stop.empty() ? "" : ",") + recogtoolstest::speakWord(dir->path(), "stop", v, 11025);
    }
    const RunResult t =
        run({BVRECOG_PROGRAM, "train", "--operator", phraseOperator, "go on=" + goOn, "stop=" + stop});
    ASSERT_EQ(0, t.exitCode) << t.output;
    const RunResult listed = run({BVRECOG_PROGRAM, "recognize", "--operator", phraseOperator,
                                  recogtoolstest::speakWord(dir->path(), "go on", HELD_OUT[0], 11025)});
    ASSERT_EQ(0, listed.exitCode) << listed.output;
    const auto lines = resultLines(listed.output);
    ASSERT_EQ(1u, lines.size()) << listed.output;
    ASSERT_EQ(4u, lines[0].size()) << listed.output;
    EXPECT_EQ("go on", lines[0][1]) << listed.output;
}

// Every file of the folder by name, with its bytes.
std::map<std::string, std::string> folderFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename()] = testsupport::readFile(entry.path());
    return files;
}

// Two enrolments from the same files: the same utterance files and the same models, byte for byte,
// whatever the threads' timing (the machine is loaded by the second run's neighbour, a third
// training at the same time).
TEST_F(BvrecogEngineTest, TheSameFilesGiveTheSameUtterancesAndModels) {
    const std::string modelTime = "2024/02/29 23:59:58";
    // The suite's training files, spoken once.
    std::vector<std::string> words;
    for (const std::string word : {"yes", "no"}) {
        std::string files;
        for (const Variant& v : TRAINING)
            files += (files.empty() ? "" : ",") + path(word + "-" + std::to_string(v.speed) + "-" +
                                                       std::to_string(v.pitch) + "-11025.wav");
        words.push_back(word + "=" + files);
    }
    const auto train = [&](const std::string& name) {
        const std::filesystem::path folder = dir->path() / name;
        std::filesystem::create_directories(folder / "operator");
        std::filesystem::create_directories(folder / "utterances");
        std::vector<std::string> argv = {BVRECOG_PROGRAM,     "train",        "--operator",
                                         folder / "operator", "--utterances", folder / "utterances",
                                         "--model-time",      modelTime};
        argv.insert(argv.end(), words.begin(), words.end());
        testsupport::ChildOptions options;
        options.output = testsupport::Redirect::capture();
        options.error = testsupport::Redirect::sameAsOutput();
        return testsupport::ChildProcess::start(argv, options);
    };
    testsupport::ChildProcess children[] = {train("repeat-1"), train("repeat-2"), train("repeat-3")};
    for (testsupport::ChildProcess& child : children)
        ASSERT_EQ(0, child.exitCode(std::chrono::seconds(120))) << child.output();
    for (const char* kind : {"utterances", "operator"}) {
        const auto one = folderFiles(dir->path() / "repeat-1" / kind);
        ASSERT_EQ(std::string(kind) == "utterances" ? 2 * std::size(TRAINING) : 2u, one.size()) << kind;
        for (const char* other : {"repeat-2", "repeat-3"}) {
            const auto files = folderFiles(dir->path() / other / kind);
            ASSERT_EQ(one.size(), files.size()) << other << "/" << kind;
            for (const auto& [name, bytes] : one) {
                ASSERT_TRUE(files.count(name)) << other << "/" << kind << "/" << name;
                EXPECT_TRUE(bytes == files.at(name)) << other << "/" << kind << "/" << name << " differs";
            }
        }
    }
    // The models carry the time given, not the clock's.
    for (const auto& [name, bytes] : folderFiles(dir->path() / "repeat-1" / "operator"))
        EXPECT_NE(std::string::npos, bytes.find(modelTime)) << name;
}

TEST_F(BvrecogEngineTest, BadInputIsRefusedWithItsMessage) {
    ASSERT_EQ(0, trained.exitCode) << trained.output;
    const std::string good = unseen.front().first;
    const std::string missing = path("missing.wav");
    const std::string notWav = path("not.wav");
    std::ofstream(notWav) << "not audio";
    const std::string empty = path("empty.wav");
    recogtools::writeWavFile(empty, recogtools::Audio{});
    const std::string stereo = path("stereo.wav"), eightBit = path("eight.wav"), odd = path("96000.wav");
    ASSERT_EQ(0, run({"sox", good, "-c", "2", stereo}).exitCode);
    ASSERT_EQ(0, run({"sox", good, "-b", "8", eightBit}).exitCode);
    ASSERT_EQ(0, run({"sox", good, "-r", "96000", odd}).exitCode);
    const std::string fresh = path("fresh-operator");
    std::filesystem::create_directories(fresh);
    const std::string noFolder = path("no-such-operator");
    const std::string fileNotFolder = notWav;

    const auto train = [&](const std::string& folder, const std::string& file) {
        return std::vector<std::string>{BVRECOG_PROGRAM, "train", "--operator", folder,
                                        "yes=" + good + "," + file};
    };
    const auto recognizeIn = [&](const std::string& folder, const std::vector<std::string>& more) {
        std::vector<std::string> argv = {BVRECOG_PROGRAM, "recognize", "--operator", folder};
        argv.insert(argv.end(), more.begin(), more.end());
        return argv;
    };
    const struct {
        std::vector<std::string> argv;
        int exitCode;
        std::string message;
    } cases[] = {
        {train(fresh, missing), 1, missing + ": cannot be opened"},
        {train(fresh, notWav), 1, notWav + ": not a RIFF WAVE file"},
        {train(fresh, empty), 1, empty + ": no audio (the data chunk is empty)"},
        {train(fresh, stereo), 1, stereo + ": 2 channels (mono needed"},
        {train(fresh, eightBit), 1, eightBit + ": not 16-bit PCM (8-bit samples"},
        {train(fresh, odd), 1, odd + ": sample rate 96000 Hz is not one of"},
        {train(noFolder, good), 1, "operator folder " + noFolder + " does not exist"},
        {train(fileNotFolder, good), 1, "operator folder " + fileNotFolder + " is not a folder"},
        {{BVRECOG_PROGRAM, "train", "--operator", fresh, "--utterances", noFolder, "yes=" + good},
         1,
         "operator folder " + noFolder + " does not exist"},
        {{BVRECOG_PROGRAM, "train", "--operator", fresh, "--model-time", "2024/02/30 00:00:00",
          "yes=" + good},
         2,
         "bad --model-time \"2024/02/30 00:00:00\" (YYYY/MM/DD hh:mm:ss)"},
        {{BVRECOG_PROGRAM, "train", "--operator", fresh, "--model-time", "2024/01/01 00:00", "yes=" + good},
         2,
         "bad --model-time \"2024/01/01 00:00\""},
        {{BVRECOG_PROGRAM, "train", "--operator", fresh, "yes=" + good, "--utterances"},
         2,
         "--utterances needs a value"},
        {{BVRECOG_PROGRAM, "train", "--operator", fresh, "yes=" + good + "," + good, "no=" + good},
         1,
         "every word needs the same number of files"},
        {recognizeIn(operatorDir, {missing}), 1, missing + ": cannot be opened"},
        {recognizeIn(operatorDir, {notWav}), 1, notWav + ": not a RIFF WAVE file"},
        {recognizeIn(operatorDir, {empty}), 1, empty + ": no audio (the data chunk is empty)"},
        {recognizeIn(operatorDir, {stereo}), 1, stereo + ": 2 channels (mono needed"},
        {recognizeIn(operatorDir, {eightBit}), 1, eightBit + ": not 16-bit PCM (8-bit samples"},
        {recognizeIn(operatorDir, {"--words", "yes,banana", good}), 1, "word \"banana\" is not trained"},
        {recognizeIn(operatorDir, {"--words", "yes,../no", good}), 1, "\"../no\" is not a plain word"},
        {recognizeIn(noFolder, {good}), 1, "operator folder " + noFolder + " does not exist"},
        {recognizeIn(fresh, {good}), 1, "operator folder " + fresh + " holds no trained word"},
        {{BVRECOG_PROGRAM, "train", "yes=" + good}, 2, "--operator is required"},
        {{BVRECOG_PROGRAM, "train", "--operator", fresh, good}, 2, "\"" + good + "\" is not WORD=FILE.wav"},
        {{BVRECOG_PROGRAM, "train", "--operator", fresh, "yes=" + good, "yes=" + good},
         2,
         "word \"yes\" is given twice"},
        {recognizeIn(operatorDir, {}), 2, "no WAV files given"},
        {recognizeIn(operatorDir, {"--speed", good}), 2, "unknown option --speed"},
        {recognizeIn(operatorDir, {"--bed-noise", "0", good}), 2, "bad --bed-noise \"0\" (above 0"},
        {recognizeIn(operatorDir, {"--bed-noise", "8001", good}), 2, "bad --bed-noise \"8001\""},
        {recognizeIn(operatorDir, {"--bed-noise", "loud", good}), 2, "bad --bed-noise \"loud\""},
        {recognizeIn(operatorDir, {"--bed-seed", "-1", good}), 2, "bad --bed-seed \"-1\""},
        {recognizeIn(operatorDir, {"--bed-seed", "4294967296", good}), 2, "bad --bed-seed \"4294967296\""},
        {recognizeIn(operatorDir, {"--lead-in", "600.5", good}), 2, "bad --lead-in \"600.5\" (0 .. 600"},
        {recognizeIn(operatorDir, {"--lead-in", "-1", good}), 2, "bad --lead-in \"-1\""},
        {recognizeIn(operatorDir, {good, "--bed-noise"}), 2, "--bed-noise needs a value"},
        {recognizeIn(operatorDir, {"--parameter", "=1", good}), 2, "bad --parameter \"=1\" (NAME=VALUE)"},
        {recognizeIn(operatorDir, {"--noise-sample", "2", "--noise-sample-speech", good, good}), 2,
         "bad --noise-sample \"2\" (3 .. 60 seconds)"},
        {recognizeIn(operatorDir, {"--noise-sample", "61", "--noise-sample-speech", good, good}), 2,
         "bad --noise-sample \"61\""},
        {recognizeIn(operatorDir, {"--noise-sample", "3", good}), 2,
         "--noise-sample and --noise-sample-speech go together"},
        {recognizeIn(operatorDir, {"--noise-sample-speech", good, good}), 2,
         "--noise-sample and --noise-sample-speech go together"},
        {recognizeIn(operatorDir, {"--noise-sample", "3", "--noise-sample-speech", missing, good}), 1,
         missing + ": cannot be opened"},
        {recognizeIn(operatorDir, {"--parameter", "GreyFalcon_Recog_NumGarbageModels", good}), 2,
         "bad --parameter \"GreyFalcon_Recog_NumGarbageModels\""},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.argv);
        EXPECT_EQ(c.exitCode, r.exitCode) << c.message << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find("bvrecog: " + c.message)) << r.output;
        EXPECT_TRUE(resultLines(r.output).empty()) << r.output;
    }
    // Refused before anything was written.
    EXPECT_TRUE(std::filesystem::is_empty(fresh));

    // A bad file among good ones: the good one still gets its line, the exit status says one failed.
    const RunResult mixed = run(recognizeIn(operatorDir, {notWav, good}));
    EXPECT_EQ(1, mixed.exitCode) << mixed.output;
    const auto lines = resultLines(mixed.output);
    ASSERT_EQ(1u, lines.size()) << mixed.output;
    EXPECT_EQ(good, lines[0][0]);
    EXPECT_EQ(unseen.front().second, lines[0][1]) << mixed.output;
}

// The demo end to end: synthetic words trained and their unseen variants recognized.
TEST(BvrecogDemoTest, TrainsAndRecognizesSyntheticDigits) {
    testsupport::TempDir work("bvrecog-demo");
    const RunResult r = run({BVRECOG_PROGRAM, "demo", "--work", work.path()});
    ASSERT_EQ(0, r.exitCode) << r.output;
    for (const char* word : {"one", "two", "three", "four", "five"}) {
        EXPECT_TRUE(
            std::filesystem::exists(work.path() / "operator" / (std::string("bvrecog_") + word + ".bt2")))
            << word;
        EXPECT_NE(std::string::npos, r.output.find("said " + std::string(word))) << r.output;
    }
    EXPECT_NE(std::string::npos, r.output.find("of 5 recognized")) << r.output;
}

// The demo's training alone, of other words under an operator name of the caller's: only those
// models are made, and nothing is recognized.
TEST(BvrecogDemoTest, TrainOnlyMakesTheNamedOperatorsModelsOfTheGivenWords) {
    testsupport::TempDir work("bvrecog-demo");
    const RunResult r = run({BVRECOG_PROGRAM, "demo", "--work", work.path(), "--words", "done,ready",
                             "--train-only", "--operator-name", "4242"});
    ASSERT_EQ(0, r.exitCode) << r.output;
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(work.path() / "operator"))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"4242_done.bt2", "4242_ready.bt2"}));
    EXPECT_EQ(std::string::npos, r.output.find("recognized")) << r.output;
}

} // namespace
