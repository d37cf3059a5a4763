// The built-in garbage model: an instance without a garbage model file has "&GARBAGE00" from the
// compiled-in image, a file of that name wins over it, and with word models trained from espeak-ng
// speech the garbage model takes words outside the vocabulary from the words while the held-out
// words of the vocabulary are still recognised.
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "lib_vextrel/recognit/training/TRTRAINER.h"
#include "lib_vextrel/recognit/training/tests/TrainingTestSupport.h"
#include "lib_vextrel/recognit/vocab/RECOGGARBAGE.h"
#include "tools/recogtools/RecogTools.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include <string.h>

#include <algorithm>
#include <map>

namespace {

using traintest::TrainingTest;

constexpr const char* GARBAGE = "&GARBAGE00";

// The built-in image's models, loaded against the instance's codebook.
MODEL_LIST* loadBuiltin(RECOG_HANDLE recog) {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    RECOG_getBuiltinGarbageModel(&bytes, &size);
    const uint32_t timestamp = FEVQ_getCodebookTimestamp(&recog->frontend->codebook);
    MODEL_LIST* list = nullptr;
    EXPECT_EQ(MODEL_loadModelFileBuffer(bytes, uint32_t(size), &timestamp, &list, true), RECOG_SUCCESS);
    return list;
}

std::string garbageFileName() {
    char name[RECOG_MAX_MODEL_NAME_LENGTH] = {};
    uint32_t size = sizeof name;
    EXPECT_EQ(RECOG_buildModelFileName(name, nullptr, GARBAGE, "gsz", &size), RECOG_SUCCESS);
    return name;
}

class BuiltinGarbageModelTest : public TrainingTest {};

TEST_F(BuiltinGarbageModelTest, WithoutAFileTheInstanceHasTheBuiltinModel) {
    ASSERT_EQ(env->createInstance(), RECOG_SUCCESS);
    ASSERT_FALSE(std::filesystem::exists(env->flashPath(garbageFileName())));
    MODEL_LIST* builtin = loadBuiltin(env->recog);
    ASSERT_NE(builtin, nullptr);
    ASSERT_EQ(MODEL_getListCount(builtin), 1u);
    EXPECT_STREQ(builtin->items[0]->utf8PhoneticUnit, GARBAGE);

    const MODEL_WORD_MODEL* loaded = MODEL_findModel(env->recog->nonContentModelPool, GARBAGE);
    ASSERT_NE(loaded, nullptr) << "the non-content pool has the garbage model";
    EXPECT_GT(loaded->dwNumStates, 1u);
    EXPECT_EQ(loaded->dwNumStates, builtin->items[0]->dwNumStates);
    EXPECT_EQ(loaded->sCombinedStatistics.u32Count, builtin->items[0]->sCombinedStatistics.u32Count);
    EXPECT_EQ(loaded->sCombinedStatistics.fMeanScore, builtin->items[0]->sCombinedStatistics.fMeanScore);
    MODEL_destroyList(builtin);
}

// A file of the garbage model (the built-in one with other statistics, so that the two differ)
// is loaded in its place.
TEST_F(BuiltinGarbageModelTest, AFileOfTheGarbageModelWins) {
    ASSERT_EQ(env->createInstance(), RECOG_SUCCESS);
    MODEL_LIST* builtin = loadBuiltin(env->recog);
    ASSERT_NE(builtin, nullptr);
    MODEL_WORD_MODEL* model = builtin->items[0];
    const uint32_t count = model->sCombinedStatistics.u32Count + 1000;
    model->sCombinedStatistics.u32Count = count;
    const uint32_t timestamp = FEVQ_getCodebookTimestamp(&env->recog->frontend->codebook);
    ASSERT_EQ(MODEL_writeModelFile(garbageFileName().c_str(), &timestamp, model, !MODEL_isAdaptable(model)),
              RECOG_SUCCESS);
    MODEL_destroyList(builtin);
    ASSERT_TRUE(std::filesystem::exists(env->flashPath(garbageFileName())));
    ASSERT_EQ(env->destroyInstance(), RECOG_SUCCESS);

    ASSERT_EQ(env->createInstance(), RECOG_SUCCESS);
    const MODEL_WORD_MODEL* loaded = MODEL_findModel(env->recog->nonContentModelPool, GARBAGE);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->sCombinedStatistics.u32Count, count) << "the file's model, not the built-in one";
}

// A site's own codebook (the built-in one under another timestamp): the built-in garbage model was
// not made against it, so the instance starts without a garbage model.
TEST_F(BuiltinGarbageModelTest, AnotherCodebookLeavesTheBuiltinModelOut) {
    const uint8_t* builtin = nullptr;
    size_t size = 0;
    FEVQ_getBuiltinCodebook(&builtin, &size);
    std::vector<uint8_t> bytes(builtin, builtin + size);
    FEVQ_LOAD_OPTIONS options;
    FEVQ_readLoadOptions(&options);
    FEVQ_CODEBOOK codebook{};
    ASSERT_EQ(FEVQ_parseCodebook(&codebook, bytes.data(), bytes.size(), &options), RECOG_SUCCESS);
    const uint32_t timestamp = FEVQ_getCodebookTimestamp(&codebook);
    FEVQ_freeCodebook(&codebook);
    uint8_t pattern[4];
    memcpy(pattern, &timestamp, sizeof pattern);
    const auto at = std::search(bytes.begin(), bytes.end(), pattern, pattern + 4);
    ASSERT_NE(at, bytes.end());
    const uint32_t other = timestamp + 1;
    memcpy(&*at, &other, sizeof other);
    ASSERT_EQ(FEVQ_parseCodebook(&codebook, bytes.data(), bytes.size(), &options), RECOG_SUCCESS);
    ASSERT_EQ(FEVQ_getCodebookTimestamp(&codebook), other) << "the site codebook differs in its timestamp";
    FEVQ_freeCodebook(&codebook);
    testsupport::writeFile(env->ramPath("site.cb"), std::string(bytes.begin(), bytes.end()));
    env->setParameter("GreyFalcon_Codebook_FileName", "site.cb");

    ASSERT_EQ(env->createInstance(), RECOG_SUCCESS);
    ASSERT_EQ(FEVQ_getCodebookTimestamp(&env->recog->frontend->codebook), other);
    EXPECT_EQ(MODEL_findModel(env->recog->nonContentModelPool, GARBAGE), nullptr);
    EXPECT_NE(MODEL_findModel(env->recog->nonContentModelPool, "&SIL"), nullptr);
}

// ---- the garbage model at work ------------------------------------------------------------------

const std::vector<std::string> WORDS = {"yes", "no", "stop"};
const recogtoolstest::Variant TRAINING[] = {{140, 40}, {160, 50}, {180, 60}, {200, 45}};
const recogtoolstest::Variant HELD_OUT[] = {{150, 55}, {190, 35}};
// Words outside the vocabulary and unlike its words, none of them among the garbage model's training
// texts. (Words close to a word, such as "yet" or "top", are the confidence's to reject: the
// garbage model does not take them from the word's model.)
const std::vector<std::string> OUTSIDE = {"pepper", "monkey", "lantern", "umbrella", "kitchen",
                                          "circle", "rocket", "silver",  "banana",   "elephant"};
const recogtoolstest::Variant OUTSIDE_VARIANTS[] = {{150, 55}, {185, 40}};
constexpr uint32_t MARGIN = 15;

struct Clips {
    std::map<std::string, std::vector<std::vector<FEVQ_FRAME>>> training, heldOut;
    std::vector<std::vector<FEVQ_FRAME>> outside;
};
Clips* g_clips = nullptr;

std::vector<FEVQ_FRAME> speechOf(const recogtools::Utterance& u) {
    const uint32_t first = u.speechStart > MARGIN ? u.speechStart - MARGIN : 0;
    const uint32_t last = std::min<uint32_t>(u.speechEnd + MARGIN, uint32_t(u.frames.size() - 1));
    return {u.frames.begin() + first, u.frames.begin() + last + 1};
}

class GarbageModelAtWorkTest : public TrainingTest {
protected:
    // No audio reaches the front end: the recognizer's silence model scores with the front end's
    // silence distributions, which the bed would rebuild meanwhile.
    recogtest::EngineTestEnvironment::Options environmentOptions() const override {
        recogtest::EngineTestEnvironment::Options options;
        options.feeder.deliverBedWhenIdle = false;
        return options;
    }
    static void SetUpTestSuite() {
        if (g_clips != nullptr)
            return;
        testsupport::TempDir folder("garbage-words");
        recogtest::AssertionCatcher asserts;
        recogtools::UtteranceAnalyser analyser;
        g_clips = new Clips;
        const auto spoken = [&](const std::string& word, const recogtoolstest::Variant& v) {
            return speechOf(analyser.analyse(
                recogtools::readWav(recogtoolstest::speakWord(folder.path(), word, v, 11025))));
        };
        for (const std::string& word : WORDS) {
            for (const auto& v : TRAINING)
                g_clips->training[word].push_back(spoken(word, v));
            for (const auto& v : HELD_OUT)
                g_clips->heldOut[word].push_back(spoken(word, v));
        }
        for (const std::string& word : OUTSIDE)
            for (const auto& v : OUTSIDE_VARIANTS)
                g_clips->outside.push_back(spoken(word, v));
    }

    // The words trained on the instance (made with the parameters set before).
    void trainWords() {
        ASSERT_NO_FATAL_FAILURE(start(WORDS));
        for (const std::string& w : WORDS) {
            const auto& clips = g_clips->training.at(w);
            for (uint32_t r = 0; r < clips.size(); ++r)
                ASSERT_NO_FATAL_FAILURE(traintest::storeVqRepetition(
                    w, r, clips[r].data(), clips[r].size(), UTTERANCE_TRAILER_STRUCT{70.0f, 40.0f, 0.0f, 0}));
            ASSERT_EQ(TRAIN_addPrompt(recog, w.c_str(), uint32_t(clips.size()), false, false, false, true),
                      RECOG_SUCCESS);
        }
        ASSERT_EQ(TRTRAINER_trainModels(recog, "OP1",
                                        reinterpret_cast<TRAIN_PROMPT*>(LIST_getFirst(&training->prompts)),
                                        uint16_t(WORDS.size()), nullptr),
                  RECOG_SUCCESS);
    }

    std::string recognise(const std::vector<FEVQ_FRAME>& frames) {
        return TrainingTest::recognise(WORDS, frames);
    }

    struct Outcome {
        size_t outsideTaken = 0; // clips outside the vocabulary decoded without a content word
        size_t heldOutRight = 0;
    };

    Outcome measure() {
        Outcome outcome;
        for (const auto& clip : g_clips->outside)
            outcome.outsideTaken += recognise(clip).empty() ? 1 : 0;
        for (const std::string& w : WORDS)
            for (const auto& clip : g_clips->heldOut.at(w))
                outcome.heldOutRight += recognise(clip) == w ? 1 : 0;
        return outcome;
    }
};

TEST_F(GarbageModelAtWorkTest, TakesWordsOutsideTheVocabularyAndLeavesTheWords) {
    Outcome with, without;
    {
        SCOPED_TRACE("with the built-in garbage model");
        ASSERT_NO_FATAL_FAILURE(trainWords());
        ASSERT_NE(MODEL_findModel(recog->nonContentModelPool, GARBAGE), nullptr);
        with = measure();
    }
    TearDown();
    SetUp();
    {
        SCOPED_TRACE("without a garbage model");
        env->setParameter("GreyFalcon_Recog_NumGarbageModels", "0");
        ASSERT_NO_FATAL_FAILURE(trainWords());
        ASSERT_EQ(MODEL_findModel(recog->nonContentModelPool, GARBAGE), nullptr);
        without = measure();
    }
    const size_t outside = g_clips->outside.size();
    const size_t heldOut = WORDS.size() * std::size(HELD_OUT);
    printf("outside the vocabulary taken: %zu of %zu with the garbage model, %zu without; held-out words "
           "right: %zu of %zu with, %zu without\n",
           with.outsideTaken, outside, without.outsideTaken, with.heldOutRight, heldOut,
           without.heldOutRight);
    // Nearly all outside clips are taken with the garbage model, clearly more than without, and it
    // costs at most one held-out word.
    EXPECT_GE(with.outsideTaken * 10, outside * 8);
    EXPECT_GE(with.outsideTaken, without.outsideTaken + outside / 10);
    EXPECT_GE(with.heldOutRight + 1, without.heldOutRight);
    EXPECT_GE(with.heldOutRight, heldOut - 1);
}

} // namespace
