// A training killed as a power cut would end it: the real bvrecog train is killed (SIGKILL) at the
// n-th change of the operator's model folder, then the next start, the real bvrecog recognize,
// finds the operator's whole old set of models or the whole new one, never a mix, and removes the
// temporary files the cut left (the set file's, a model file's); a first training leaves no
// operator or a complete one. Killed while it records into an utterance folder, it leaves whole
// utterance files only, and run again it gives the utterances and models of a run never killed.
#include "tools/recogtools/tests/SpokenWords.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/KillOnChange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> WORDS = {"yes", "no", "stop"};
const recogtoolstest::Variant TRAINING[] = {{140, 40}, {160, 50}, {180, 60}};
const recogtoolstest::Variant HELD_OUT = {150, 55};
constexpr const char* OLD_TIME = "2024/01/01 08:00:00";
constexpr const char* NEW_TIME = "2024/06/01 17:30:00";
// Changes of the folder to kill at: the set file's writing, each model file's temporary, writing
// and rename, the set file's removal. A retraining of three words makes 24 changes.
const unsigned KILL_AT[] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 19, 22, 24, 40};
// Changes of the utterance folder to kill at: each of the nine repetitions' files is created
// under a temporary name, written, closed and renamed (about seven changes each); the last point
// comes after the run's end.
const unsigned UTTERANCE_KILL_AT[] = {1, 2, 4, 7, 8, 11, 17, 25, 32, 40, 47, 55, 61, 500};

using Files = std::map<std::string, std::string>;

// The files of the folder under their names (a temporary a cut left, named with a leading dot, is
// none).
Files modelFiles(const std::filesystem::path& folder) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] != '.')
            files[name] = testsupport::readFile(entry.path());
    }
    return files;
}

// The temporary files of the folder: ".<name>.<pid>.<n>.tmp".
std::vector<std::string> temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.' && name.ends_with(".tmp"))
            names.push_back(name);
    }
    return names;
}

class BvrecogKillTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir("bvrecog-kill");
        for (const std::string& word : WORDS) {
            std::string files;
            for (const recogtoolstest::Variant& v : TRAINING)
                files += (files.empty() ? "" : ",") + recogtoolstest::speakWord(dir->path(), word, v, 11025);
            words.push_back(word + "=" + files);
        }
        clip = recogtoolstest::speakWord(dir->path(), "yes", HELD_OUT, 11025);
        oldSet = trainInto("old", OLD_TIME);
        newSet = trainInto("new", NEW_TIME);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
        words.clear();
    }

    static std::vector<std::string> trainArgs(const std::filesystem::path& folder, const char* time) {
        std::vector<std::string> argv = {BVRECOG_PROGRAM, "train",        "--operator",
                                         folder,          "--model-time", time};
        argv.insert(argv.end(), words.begin(), words.end());
        return argv;
    }
    // Into <folder>/operator, keeping the utterance files in <folder>/utterances.
    static std::vector<std::string> recordingArgs(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder / "operator");
        std::filesystem::create_directories(folder / "utterances");
        std::vector<std::string> argv = trainArgs(folder / "operator", NEW_TIME);
        argv.insert(argv.begin() + 4, {"--utterances", folder / "utterances"});
        return argv;
    }
    static Files trainInto(const std::string& name, const char* time) {
        const std::filesystem::path folder = dir->path() / name;
        std::filesystem::create_directories(folder);
        const testsupport::RunResult r =
            testsupport::run(trainArgs(folder, time), {}, std::chrono::seconds(120));
        EXPECT_EQ(0, r.exitCode) << r.output;
        return modelFiles(folder);
    }

    // Each kill point on a folder holding the given files before the retraining: the next start
    // finds the old files or the new ones, and recognizes with them (no files: no operator).
    void killAtEachPoint(const Files& before) {
        ASSERT_EQ(WORDS.size(), newSet.size());
        bool finished = false;
        unsigned journalCuts = 0; // cuts that left the set file's temporary
        for (unsigned n : KILL_AT) {
            SCOPED_TRACE(testing::Message() << "killed at change " << n);
            const std::filesystem::path folder =
                dir->path() / ("cut-" + std::to_string(before.size()) + "-" + std::to_string(n));
            std::filesystem::create_directories(folder);
            for (const auto& [name, bytes] : before)
                testsupport::writeFile(folder / name, bytes);
            testsupport::ChildOptions options;
            options.output = testsupport::Redirect::capture();
            options.error = testsupport::Redirect::sameAsOutput();
            const testsupport::KillOnChangeResult cut = testsupport::runAndKillOnChange(
                trainArgs(folder, NEW_TIME), options, {{folder, true}}, n, std::chrono::seconds(120));
            ASSERT_TRUE(cut.started);
            if (!cut.killed) {
                // The training ended before that many changes: its models are the new set.
                EXPECT_EQ(0, cut.exitCode) << cut.output;
                EXPECT_TRUE(modelFiles(folder) == newSet);
                finished = true;
                break;
            }
            for (const std::string& name : temporaries(folder))
                journalCuts += name.starts_with(".MODELSET.NEW.") ? 1 : 0;
            const testsupport::RunResult next = testsupport::run(
                {BVRECOG_PROGRAM, "recognize", "--operator", folder, clip}, {}, std::chrono::seconds(120));
            EXPECT_EQ(temporaries(folder), std::vector<std::string>{}) << "left by the cut";
            const Files after = modelFiles(folder);
            if (after.empty()) {
                EXPECT_TRUE(before.empty()) << "the old models are gone";
                EXPECT_NE(0, next.exitCode);
                EXPECT_NE(std::string::npos, next.output.find("holds no trained word")) << next.output;
                continue;
            }
            EXPECT_TRUE(after == before || after == newSet)
                << "neither the old models nor the new ones: " << after.size() << " files";
            ASSERT_EQ(0, next.exitCode) << next.output;
            EXPECT_NE(std::string::npos, next.output.find(clip + "\t")) << next.output;
        }
        EXPECT_TRUE(finished) << "every kill point came before the training's end";
        EXPECT_GT(journalCuts, 0u) << "no cut left the set file's temporary";
    }

    static testsupport::TempDir* dir;
    static std::vector<std::string> words;
    static std::string clip;
    static Files oldSet;
    static Files newSet;
};

testsupport::TempDir* BvrecogKillTest::dir = nullptr;
std::vector<std::string> BvrecogKillTest::words;
std::string BvrecogKillTest::clip;
Files BvrecogKillTest::oldSet;
Files BvrecogKillTest::newSet;

TEST_F(BvrecogKillTest, ARetrainingKilledAtAnyChangeLeavesTheOldModelsOrTheNew) {
    ASSERT_EQ(WORDS.size(), oldSet.size());
    for (const auto& [name, bytes] : oldSet)
        ASSERT_NE(bytes, newSet.at(name)) << name << ": the two trainings must differ";
    killAtEachPoint(oldSet);
}

TEST_F(BvrecogKillTest, AFirstTrainingKilledAtAnyChangeLeavesNoOperatorOrAWholeOne) {
    killAtEachPoint({});
}

// Killed at any change of its utterance folder, a training leaves there only whole files (the
// run never killed wrote the same ones), and done again into the same folders, it gives that run's
// utterance files and models byte for byte: it records every repetition again instead of going on
// from those files. A run that ended is done again over its whole set as well.
TEST_F(BvrecogKillTest, ATrainingKilledWhileItRecordsAndDoneAgainGivesTheUtterancesAndModelsOfOneRun) {
    const std::filesystem::path clean = dir->path() / "recorded";
    const testsupport::RunResult once = testsupport::run(recordingArgs(clean), {}, std::chrono::seconds(120));
    ASSERT_EQ(0, once.exitCode) << once.output;
    const Files utterances = modelFiles(clean / "utterances");
    const Files models = modelFiles(clean / "operator");
    ASSERT_EQ(WORDS.size() * std::size(TRAINING), utterances.size());
    ASSERT_EQ(newSet, models);

    unsigned partialCuts = 0; // cuts that left some of the utterance files, not all
    bool finished = false;
    for (unsigned n : UTTERANCE_KILL_AT) {
        SCOPED_TRACE(testing::Message() << "killed at change " << n);
        const std::filesystem::path folder = dir->path() / ("recording-cut-" + std::to_string(n));
        const std::vector<std::string> argv = recordingArgs(folder);
        testsupport::ChildOptions options;
        options.output = testsupport::Redirect::capture();
        options.error = testsupport::Redirect::sameAsOutput();
        const testsupport::KillOnChangeResult cut = testsupport::runAndKillOnChange(
            argv, options, {{folder / "utterances", true}}, n, std::chrono::seconds(120));
        ASSERT_TRUE(cut.started);
        const Files left = modelFiles(folder / "utterances");
        if (cut.killed) {
            partialCuts += !left.empty() && left.size() < utterances.size() ? 1 : 0;
        } else {
            EXPECT_EQ(0, cut.exitCode) << cut.output;
            EXPECT_TRUE(left == utterances);
            finished = true;
        }
        for (const auto& [name, bytes] : left) {
            ASSERT_TRUE(utterances.count(name)) << name;
            EXPECT_TRUE(bytes == utterances.at(name))
                << name << " is not whole: " << bytes.size() << " bytes";
        }

        const testsupport::RunResult again = testsupport::run(argv, {}, std::chrono::seconds(120));
        ASSERT_EQ(0, again.exitCode) << again.output;
        EXPECT_TRUE(modelFiles(folder / "utterances") == utterances) << "other utterance files";
        EXPECT_TRUE(modelFiles(folder / "operator") == models) << "other models";
        EXPECT_EQ(temporaries(folder / "utterances"), std::vector<std::string>{});
        EXPECT_EQ(temporaries(folder / "operator"), std::vector<std::string>{});
    }
    EXPECT_GT(partialCuts, 2u) << "too few cuts came while the repetitions were recorded";
    EXPECT_TRUE(finished) << "every kill point came before the training's end";
}

// A run killed while it works leaves its private folder, in $TMPDIR; the next run of the program
// removes it, and its own at its end.
TEST_F(BvrecogKillTest, AKilledRunsFolderInTmpdirIsRemovedByTheNextRun) {
    ASSERT_EQ(WORDS.size(), newSet.size());
    const testsupport::TempDir tmp("recognize-tmpdir");
    testsupport::ChildOptions options;
    options.environment = {"TMPDIR=" + tmp.str()};
    options.output = testsupport::Redirect::capture();
    options.error = testsupport::Redirect::sameAsOutput();
    const std::vector<std::string> argv = {BVRECOG_PROGRAM, "recognize", "--operator", dir->path() / "new",
                                           clip};
    // Killed as soon as its folder is made.
    const testsupport::KillOnChangeResult cut =
        testsupport::runAndKillOnChange(argv, options, {{tmp.path(), true}}, 1, std::chrono::seconds(120));
    ASSERT_TRUE(cut.started);
    ASSERT_TRUE(cut.killed) << "nothing made in $TMPDIR\n" << cut.output;
    const std::filesystem::path left = tmp.path() / cut.changedName;
    EXPECT_EQ(0u, cut.changedName.rfind("bvrecog-", 0)) << cut.changedName;
    ASSERT_TRUE(std::filesystem::is_directory(left)) << left;
    // What a run keeps there (its registry, its named events).
    testsupport::writeFile(left / "registry.db", "left by the killed run");

    const testsupport::RunResult next = testsupport::run(argv, options, std::chrono::seconds(120));
    ASSERT_EQ(0, next.exitCode) << next.output;
    EXPECT_NE(std::string::npos, next.output.find(clip + "\t")) << next.output;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()))
        << "left in $TMPDIR: " << std::filesystem::directory_iterator(tmp.path())->path();
}

} // namespace
