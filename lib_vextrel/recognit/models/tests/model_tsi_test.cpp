// Transcribed word models over a fake text-to-phoneme service with synthetic phoneme images, and
// the platform's service, which is missing here.
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace modeltest;

namespace {

constexpr uint32_t SILENCE_UNIT = 0;
constexpr uint32_t TIMESTAMP = 0x3CEAA369;

// Units 1 ... 3 have unit + 1 states; unit 0 is silence. A phoneme's model name carries its
// context, so one unit in two contexts is two models.
class FakePhonemes {
public:
    // Maps a word to its transcriptions, in the order the service hands them out; a word without
    // an entry makes getTranscriptions return false.
    std::map<std::string, std::vector<std::vector<uint32_t>>> transcriptions;
    std::map<uint32_t, std::string> images;
    // Counts getData calls alone; getDataSize leaves it as it is, so a rise of two means two
    // images were fetched.
    int dataCalls = 0;

    // The callbacks are lambdas without captures so that they convert to plain function pointers.
    // They reach this object through context, so the fake must outlive the use of the service.
    MODEL_PHONEME_SERVICE service() {
        MODEL_PHONEME_SERVICE s{};
        s.context = this;
        s.getTranscriptions = [](void* c, const char* word, uint32_t maxCount, MODEL_TRANSCRIPTION** out,
                                 uint32_t* count) {
            auto& self = *static_cast<FakePhonemes*>(c);
            const auto found = self.transcriptions.find(word);
            if (found == self.transcriptions.end())
                return false;
            // The caller's limit cuts the list from its end: with four transcriptions and a limit
            // of three, the fourth is not returned.
            const uint32_t n = std::min<uint32_t>(maxCount, static_cast<uint32_t>(found->second.size()));
            *out = new MODEL_TRANSCRIPTION[n];
            for (uint32_t i = 0; i < n; ++i) {
                const auto& units = found->second[i];
                (*out)[i].u32Count = static_cast<uint32_t>(units.size());
                (*out)[i].pUnits = new uint32_t[units.size()];
                std::copy(units.begin(), units.end(), (*out)[i].pUnits);
            }
            *count = n;
            return true;
        };
        // Mirrors the allocations of getTranscriptions: one array of units for each entry, then
        // the array of entries, all with delete[].
        s.freeTranscriptions = [](void*, MODEL_TRANSCRIPTION* t, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i)
                delete[] t[i].pUnits;
            delete[] t;
        };
        s.isSilenceUnit = [](void*, uint32_t unit) { return unit == SILENCE_UNIT; };
        s.getModelName = [](void*, uint32_t l, uint32_t u, uint32_t r, char* name, uint32_t size) {
            // The units are printed as signed numbers, so MODEL_NO_UNIT at the edge of a word
            // appears as -1, as in p1(-1,0).
            snprintf(name, size, "p%d(%d,%d)", static_cast<int>(u), static_cast<int>(l), static_cast<int>(r));
            return true;
        };
        s.getDataSize = [](void* c, uint32_t, uint32_t u, uint32_t, uint32_t* size) {
            auto& self = *static_cast<FakePhonemes*>(c);
            // Images are looked up by the middle unit alone. Two contexts of one unit therefore
            // get the same bytes, and tell apart only by the model name.
            const auto found = self.images.find(u);
            if (found == self.images.end())
                return false;
            *size = static_cast<uint32_t>(found->second.size());
            return true;
        };
        s.getData = [](void* c, uint32_t, uint32_t u, uint32_t, void* buffer, uint32_t size) {
            auto& self = *static_cast<FakePhonemes*>(c);
            ++self.dataCalls;
            const std::string& image = self.images.at(u);
            memcpy(buffer, image.data(), std::min<size_t>(size, image.size()));
            return true;
        };
        return s;
    }
};

class TranscribedModels : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        for (const uint32_t unit : {SILENCE_UNIT, 1u, 2u, 3u, MODEL_NO_UNIT}) {
            // MODEL_NO_UNIT needs its own case, because it prints as -1 and adding one to it would
            // wrap to 0 states.
            const uint32_t states = unit == MODEL_NO_UNIT ? 1 : unit + 1;
            ModelPtr model = makeModel(("unit" + std::to_string(static_cast<int>(unit))).c_str(), states);
            // The frame counts grow with the states so that sums can be predicted: unit 1 has 2
            // states and a mean of 16 frames, unit 2 has 3 states and a mean of 24.
            model->sCombinedStatistics = {2, 2 * 8u * states, 8u * states, 6u * states, 0,
                                          0, -3.0f,           -1.5f,       5.0f,        0};
            // The speech level differs by unit, 91 for unit 1 and 92 for unit 2, so a test can
            // tell which phoneme a word took it from.
            model->sEnergyStatistics = {2, 120.0f, 60.0f, 180.0f, 90.0f + unit};
            fake.images[unit] = fileImage(MODEL_FILE_TYPE_QUANTIZED, TIMESTAMP, 1,
                                          record(model.get(), MODEL_FILE_TYPE_QUANTIZED));
        }
        const MODEL_PHONEME_SERVICE service = fake.service();
        MODEL_setPhonemeService(&service);
        phonemes.reset(MODEL_createList(0));
    }
    void TearDown() override {
        // The list gives up its references while it still exists; the service is taken away after
        // that.
        MODEL_releaseListReferences(phonemes.get());
        phonemes.reset();
        MODEL_setPhonemeService(nullptr);
        ModelTest::TearDown();
    }

    ModelPtr build(const std::vector<uint32_t>& units, const char* name = "word") {
        // The transcription takes a pointer to mutable units, so the constant argument is copied
        // first.
        std::vector<uint32_t> copy = units;
        const MODEL_TRANSCRIPTION transcription{static_cast<uint32_t>(copy.size()), copy.data()};
        MODEL_WORD_MODEL* model = nullptr;
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value. After
        // a failure the caller may get a null model and has to check for it.
        EXPECT_EQ(RECOG_SUCCESS,
                  MODEL_buildTranscribedModel(phonemes.get(), &transcription, name, CODEWORDS_32, &model));
        return ModelPtr(model);
    }
    std::vector<std::string> phonemeNames(const MODEL_WORD_MODEL* model) const {
        std::vector<std::string> names;
        for (uint32_t i = 0; model && model->pPhonemeModels && i < model->pPhonemeModels->u32Count; ++i)
            names.push_back(model->pPhonemeModels->items[i]->utf8PhoneticUnit);
        return names;
    }

    FakePhonemes fake;
    ListPtr phonemes;
};

TEST_F(TranscribedModels, EdgeSilenceGoesAndTheStatesArePointersIntoThePhonemes) {
    // Silence at the edges adds no model of its own but still counts as context, hence p1(0,2) and
    // p2(1,0).
    ModelPtr word = build({SILENCE_UNIT, 1, 2, SILENCE_UNIT});
    ASSERT_NE(nullptr, word);
    EXPECT_EQ((std::vector<std::string>{"p1(0,2)", "p2(1,0)"}), phonemeNames(word.get()));
    // Two states of p1 and three of p2.
    ASSERT_EQ(5u, word->dwNumStates);
    EXPECT_EQ(MODEL_CREATION_PSI, word->eModelCreationType);
    EXPECT_EQ(1u, word->bDerived);
    EXPECT_EQ(1u, word->bOwnsDistributionArray);
    EXPECT_EQ(0u, word->bOwnsDistributionData);
    const MODEL_WORD_MODEL* p1 = word->pPhonemeModels->items[0];
    const MODEL_WORD_MODEL* p2 = word->pPhonemeModels->items[1];
    EXPECT_EQ(p1->paDistributions[0], word->paDistributions[0]);
    EXPECT_EQ(p1->paDistributions[1], word->paDistributions[1]);
    // The states of p1 take places 0 and 1 of the word, so state 2 of p2 is found at place 4.
    EXPECT_EQ(p2->paDistributions[2], word->paDistributions[4]);
    EXPECT_EQ(p2->pas32StateLogCounts[0], word->pas32StateLogCounts[2]);
    EXPECT_EQ(p1->dwFileType, word->dwFileType);
    EXPECT_EQ(p1->s32SilenceLogCount, word->s32SilenceLogCount);
    // Durations add up: 16 + 24 frames mean, 12 + 18 minimum; the speech level is the larger.
    EXPECT_EQ(4u, word->sCombinedStatistics.u32Count);
    EXPECT_EQ(40u, word->sCombinedStatistics.u32MeanFrames);
    EXPECT_EQ(30u, word->sDiscreteStatistics.u32MinFrames);
    EXPECT_FLOAT_EQ(-1.5f, word->sCombinedStatistics.fMeanScore);
    EXPECT_FLOAT_EQ(92.0f, word->sEnergyStatistics.fMeanSpeech);
    EXPECT_FLOAT_EQ(60.0f, word->sEnergyStatistics.fMeanNoise);

    // The word goes; its phoneme models stay with the list, their costs untouched.
    const uint16_t cost = p1->paDistributions[1]->apStream[2][5];
    // One reference belongs to the list and one to the word.
    EXPECT_EQ(2u, p1->dwReferenceCount);
    word.reset();
    EXPECT_EQ(1u, p1->dwReferenceCount);
    EXPECT_EQ(cost, p1->paDistributions[1]->apStream[2][5]);
}

TEST_F(TranscribedModels, InnerSilenceBecomesTheSharedOneStateModel) {
    ModelPtr word = build({1, SILENCE_UNIT, 2});
    ModelPtr other = build({3, SILENCE_UNIT, 3}, "other");
    ASSERT_NE(nullptr, word);
    EXPECT_EQ((std::vector<std::string>{"p1(-1,0)", "_", "p2(0,-1)"}), phonemeNames(word.get()));
    EXPECT_EQ(2u + 1u + 3u, word->dwNumStates);
    const MODEL_WORD_MODEL* silence = word->pPhonemeModels->items[1];
    EXPECT_EQ(silence, other->pPhonemeModels->items[1]);
    EXPECT_EQ(1u, silence->dwNumStates);
    EXPECT_EQ(silence->pSilenceDistribution, silence->paDistributions[0]);
    // The silence follows the two states of p1, so it is state 2 of the word.
    EXPECT_EQ(silence->pSilenceDistribution, word->paDistributions[2]);
    EXPECT_EQ(1000, silence->pSilenceDistribution->apStream[0][0]);
    // The list, the first word and the second word hold one reference each.
    EXPECT_EQ(3u, silence->dwReferenceCount);
}

TEST_F(TranscribedModels, APhonemeInOneContextIsLoadedOnceAndShared) {
    ModelPtr a = build({1, 2, 3}, "a");
    // Taken after the first word, so that the check below sees just the images the second word
    // adds.
    const int loaded = fake.dataCalls;
    ModelPtr b = build({3, 1, 2, 3}, "b");
    EXPECT_EQ(loaded + 2, fake.dataCalls); // p3(-1,1) and p1(3,2) are new
    EXPECT_EQ(a->pPhonemeModels->items[1], b->pPhonemeModels->items[2]);
    EXPECT_EQ(a->pPhonemeModels->items[2], b->pPhonemeModels->items[3]);
    EXPECT_EQ(3u, a->pPhonemeModels->items[1]->dwReferenceCount); // the list and two words
    // Unit 1 starts the first word but follows unit 3 in the second, which gives p1(-1,2) and
    // p1(3,2): two models.
    EXPECT_NE(a->pPhonemeModels->items[0], b->pPhonemeModels->items[1]);
    EXPECT_STREQ("p1(3,2)", b->pPhonemeModels->items[1]->utf8PhoneticUnit);
}

TEST_F(TranscribedModels, EveryTranscriptionOfAWordIsAModelInTheServicesOrder) {
    fake.transcriptions["seven"] = {{1, 2}, {2, 3}, {1, 3, 2}, {3}};
    MODEL_LIST* raw = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_transcribeWord(phonemes.get(), "seven", &raw));
    ListPtr words(raw);
    ASSERT_EQ(3u, words->u32Count); // at most GreyFalcon_Recog_MaxWordTsiModelCount
    // The sums of unit + 1 over the units: 2 + 3, 3 + 4 and 2 + 4 + 3. The fourth transcription,
    // {3}, would have 4 states and is cut off.
    const uint32_t states[] = {5, 7, 9};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ("seven", words->items[i]->utf8PhoneticUnit);
        EXPECT_EQ(states[i], words->items[i]->dwNumStates);
    }
    MODEL_WORD_MODEL* single = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_transcribeWordSingle(phonemes.get(), "seven", &single));
    // The single form gives the first transcription, {1, 2}. The test owns this model and destroys
    // it by hand.
    EXPECT_EQ(5u, single->dwNumStates);
    MODEL_destroyModel(single);

    EXPECT_EQ(RECOG_FAILURE, MODEL_transcribeWord(phonemes.get(), "unknown", &raw));
    // raw still held the list now owned by words, so this shows that a failure overwrites the
    // output with null.
    EXPECT_EQ(nullptr, raw);
    EXPECT_EQ(RECOG_FAILURE, MODEL_transcribeWordSingle(phonemes.get(), "unknown", &single));
    EXPECT_EQ(1u, debugLinesHolding("Model received NULL for pTranscription"));
}

TEST_F(TranscribedModels, ABadPhonemeImageFailsTheWordAndLeavesNothingBehind) {
    fake.transcriptions["seven"] = {{1, 2}};
    // Flips one bit 30 bytes before the end, so the image is damaged but keeps its size.
    fake.images[2][fake.images[2].size() - 30] ^= 0x10;
    MODEL_LIST* raw = nullptr;
    EXPECT_EQ(RECOG_BUFFER_OVERRUN, MODEL_transcribeWord(phonemes.get(), "seven", &raw));
    EXPECT_EQ(nullptr, raw);
    // The phoneme loaded first stays in the list with only the list's reference.
    ASSERT_EQ(2u, phonemes->u32Count); // the codeword-count model and p1
    EXPECT_EQ(1u, phonemes->items[1]->dwReferenceCount);
    // An image of two bytes fails with the same status as the damaged one.
    fake.images[2] = "\x01\x02";
    EXPECT_EQ(RECOG_BUFFER_OVERRUN, MODEL_transcribeWord(phonemes.get(), "seven", &raw));
}

TEST_F(TranscribedModels, ThePlatformServiceIsMissing) {
    MODEL_setPhonemeService(nullptr);
    MODEL_LIST* raw = nullptr;
    EXPECT_EQ(RECOG_FAILURE, MODEL_transcribeWord(phonemes.get(), "seven", &raw));
    EXPECT_EQ(nullptr, raw);
    MODEL_WORD_MODEL* model = nullptr;
    EXPECT_EQ(RECOG_FAILURE, MODEL_loadPhonemeModel(1, 2, 3, &model));
    EXPECT_EQ(nullptr, model);
    // Without a service nothing is added to the list, not even the codeword-count model.
    EXPECT_EQ(0u, phonemes->u32Count);
}

} // namespace
