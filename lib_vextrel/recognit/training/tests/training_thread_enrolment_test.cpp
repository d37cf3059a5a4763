// A whole enrolment over a live instance: two espeak-ng words, two repetitions each, recorded from
// the first prompt to the trained models; two such enrolments from the same audio give the same
// files.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/training/tests/TrainingTestSupport.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace traintest {
namespace {

using recogtest::Clip;
using recogtest::PolledEvent;

// The enrolment of two spoken words, two repetitions each, from the first prompt to the models.
class EnrolmentTest : public TrainingThreadTest {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir("training-thread-words");
        for (const char* word : {"yes", "stop"})
            for (const recogtoolstest::Variant& v : {recogtoolstest::Variant{150, 45}, {180, 55}})
                clips[word].push_back(
                    recogtest::readWavClip(recogtoolstest::speakWord(dir->path(), word, v, RATE)));
    }
    static void TearDownTestSuite() {
        clips.clear();
        delete dir;
        dir = nullptr;
    }
    static testsupport::TempDir* dir;
    static std::map<std::string, std::vector<Clip>> clips;
};
testsupport::TempDir* EnrolmentTest::dir = nullptr;
std::map<std::string, std::vector<Clip>> EnrolmentTest::clips;

TEST_F(EnrolmentTest, TwoWordsOfTwoRepetitionsAreRecordedAndTrained) {
    ::umask(022);
    // Cepstra files as well: every completed prompt is reported.
    env->setParameter("GreyFalcon_Train_FileTypesWanted", "2");
    start({"yes", "stop"});
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    ASSERT_EQ(recog->mode.load(), RECOG_MODE_TRAINING);

    std::map<std::string, int> spoken;
    std::vector<std::string> names;
    for (int n = 0; n < 4; ++n) {
        const std::string name = takePrompt();
        ASSERT_FALSE(name.empty());
        names.push_back(name);
        const std::string word = name.substr(0, name.rfind('_'));
        ASSERT_TRUE(clips.count(word)) << name;
        promptDone();
        env->feeder->queueClip(clips[word][spoken[word]++ % 2]);
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(expectAccepted());
    }
    expectDone();
    const std::vector<std::string> promptOrder = names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"stop_0", "stop_1", "yes_0", "yes_1"}));

    // The events in their order: the initial prompt, then per repetition a prompt, speech,
    // acceptance and progress, each completed prompt's repetitions, the computation, the end.
    std::vector<uint32_t> order;
    for (uint32_t number : numbers())
        if (number >= RECOG_EVENT_TRAIN_INITIAL_PROMPT && number <= RECOG_EVENT_TRAIN_DONE &&
            number != RECOG_EVENT_TRAIN_PROGRESS)
            order.push_back(number);
    std::vector<uint32_t> expected = {13};
    std::map<std::string, int> recorded;
    for (const std::string& name : promptOrder) {
        expected.insert(expected.end(), {14, 17, 17});
        // The repetition that completes a word reports both of its repetitions.
        if (++recorded[name.substr(0, name.rfind('_'))] == 2)
            expected.insert(expected.end(), {25, 25});
    }
    expected.insert(expected.end(), {20, 21, 26});
    EXPECT_EQ(order, expected);

    // Progress of the utterances: 0 at the start, then a quarter per repetition.
    std::vector<uint32_t> percents;
    for (const PolledEvent& e : env->polled)
        if (e.number == RECOG_EVENT_TRAIN_PROGRESS && wordAt(e, 0) == 0)
            percents.push_back(wordAt(e, 4));
    EXPECT_EQ(percents, (std::vector<uint32_t>{0, 25, 50, 75, 100}));

    // Each repetition's VQ file, readable by the operator only.
    for (const char* word : {"yes", "stop"})
        for (uint8_t r = 0; r < 2; ++r) {
            const std::string path = env->ramPath(vqName(word, r));
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
            EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
            uint32_t frames = 0;
            EXPECT_EQ(TRAIN_getVqUtteranceFrameCount(vqName(word, r).c_str(), &frames), RECOG_SUCCESS);
            EXPECT_GT(frames, 20u);
        }
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_FAILURE), 0u);
    EXPECT_EQ(countOf(RECOG_EVENT_USER_NEW_MODEL), 2u) << "a model for each word";
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_DONE), 1u);
    expectFrontEndReleased();
}

// Enrolments whose feeder plays only what is queued.
class RepeatableEnrolmentTest : public EnrolmentTest {
protected:
    recogtest::EngineTestEnvironment::Options environmentOptions() const override {
        recogtest::EngineTestEnvironment::Options options;
        options.feeder.deliverBedWhenIdle = false;
        options.feeder.noiseAmplitude = 40;
        return options;
    }

    // One enrolment of the two words in a fresh instance: the files of its RAM and flash folders by
    // name, with their bytes.
    std::map<std::string, std::string> enrol() {
        std::map<std::string, std::string> files;
        start({"yes", "stop"});
        EXPECT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
        std::map<std::string, int> spoken;
        for (int n = 0; n < 4; ++n) {
            const std::string name = takePrompt();
            const std::string word = name.substr(0, name.rfind('_'));
            if (!clips.count(word)) {
                ADD_FAILURE() << name;
                return files;
            }
            speakInBed(clips[word][spoken[word]++ % 2], RATE / 2, RATE);
            expectAccepted();
        }
        expectDone();
        for (const std::filesystem::path& folder : {env->ram.path(), env->flash.path()})
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.is_regular_file())
                    files[entry.path().filename()] = testsupport::readFile(entry.path());
        return files;
    }
};

// Two instances, one after the other, fed the same audio: byte-identical utterance and model
// files (no state of the first instance or of the threads' timing reaches the second).
TEST_F(RepeatableEnrolmentTest, TheSameAudioGivesTheSameUtteranceAndModelFiles) {
    DidaruzuDovodoro::OSIL::SystemTime created{};
    created.year = 2024;
    created.month = 2;
    created.day = 29;
    created.hour = 12;
    MODEL_setCreationTime(&created);
    const std::map<std::string, std::string> first = enrol();
    TrainingThreadTest::TearDown();
    SetUp();
    const std::map<std::string, std::string> second = enrol();
    MODEL_setCreationTime(nullptr);

    size_t vqFiles = 0, models = 0;
    for (const auto& [name, bytes] : first) {
        vqFiles += name.size() > 3 && name.compare(name.size() - 3, 3, ".vq") == 0;
        models += name.size() > 4 && name.compare(name.size() - 4, 4, ".bt2") == 0;
        ASSERT_TRUE(second.count(name)) << name;
        EXPECT_TRUE(bytes == second.at(name)) << name << " differs";
    }
    EXPECT_EQ(first.size(), second.size());
    EXPECT_EQ(vqFiles, 4u);
    EXPECT_EQ(models, 2u);
}

} // namespace
} // namespace traintest
