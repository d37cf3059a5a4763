// The word-model trainer over stored VQ utterances of spoken words (espeak-ng through the offline
// feature chain): trained models recognise held-out clips, repeat runs give the same model files,
// the training scores equal the decoder's own, and the failures leave the operator's models as
// they were. The abort check on the helper queue and the statistics accumulators.
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/frontend/utterances/VQUtteranceBuilder.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODELSET.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "lib_vextrel/recognit/training/TRAINHELPER.h"
#include "lib_vextrel/recognit/training/TRSCORE.h"
#include "lib_vextrel/recognit/training/TRTRAINER.h"
#include "lib_vextrel/recognit/training/TRVOCAB.h"
#include "lib_vextrel/recognit/training/tests/TrainingTestSupport.h"
#include "tools/recogtools/RecogTools.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <fstream>
#include <iterator>
#include <map>

namespace traintest {
namespace {

// Each word here is spoken in the TRAINING and HELD_OUT variants, 3 x 4 and 3 x 2 clips, and a
// test may use a subset. A word used with storeWord must be in this list, because the lookup is
// with at().
const std::vector<std::string> WORDS = {"yes", "no", "stop"};
// The four entries fix the repetition count of a word. The prompts added with 4, the decoded
// counts of 4u and the means checked after storeWord all depend on it, so a fifth variant would
// change those expectations.
const recogtoolstest::Variant TRAINING[] = {{140, 40}, {160, 50}, {180, 60}, {200, 45}};
const recogtoolstest::Variant HELD_OUT[] = {{150, 55}, {190, 35}};
// Frames of silence kept either side of the speech, as the training thread keeps them.
constexpr uint32_t MARGIN = 15;

// Both maps go from a word to its clips, in the order of the variant arrays, so clip r is also
// repetition r when it is stored.
struct Spoken {
    std::map<std::string, std::vector<std::vector<FEVQ_FRAME>>> training;
    std::map<std::string, std::vector<std::vector<FEVQ_FRAME>>> heldOut;
};
// Filled once and then read by the tests of both fixtures, which keeps the slow speech synthesis
// to a single pass. A test that wants altered frames must change a copy.
Spoken* g_spoken = nullptr;

// Cuts the utterance to its speech plus MARGIN on both sides, clamped to the frames there are. A
// speech start of 40 gives first = 25, a start of 10 gives 0. The last frame is inclusive, hence
// the + 1 in the end iterator.
std::vector<FEVQ_FRAME> speechOf(const recogtools::Utterance& u) {
    const uint32_t first = u.speechStart > MARGIN ? u.speechStart - MARGIN : 0;
    const uint32_t last = std::min<uint32_t>(u.speechEnd + MARGIN, uint32_t(u.frames.size() - 1));
    return {u.frames.begin() + first, u.frames.begin() + last + 1};
}

// A file that cannot be opened gives an empty vector, not an error, so a comparison of two reads
// proves something only when the file is known to exist.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TrainerTest : public TrainingTest {
protected:
    static void SetUpTestSuite() {
        // The derived live fixture inherits this set-up, so it runs once more for that suite; the
        // check makes the second run return at once.
        if (g_spoken != nullptr)
            return;
        testsupport::TempDir folder("trainer-words");
        // The feature chain reports the silent padding's zero LPC gain; nothing to see here.
        recogtest::AssertionCatcher asserts;
        recogtools::UtteranceAnalyser analyser;
        g_spoken = new Spoken;
        for (const std::string& word : WORDS) {
            for (const auto& v : TRAINING)
                g_spoken->training[word].push_back(speechOf(analyser.analyse(
                    recogtools::readWav(recogtoolstest::speakWord(folder.path(), word, v, 11025)))));
            for (const auto& v : HELD_OUT)
                g_spoken->heldOut[word].push_back(speechOf(analyser.analyse(
                    recogtools::readWav(recogtoolstest::speakWord(folder.path(), word, v, 11025)))));
        }
    }

    // No audio reaches the front end unless a test queues it: the recognizer's silence model
    // scores with the front end's silence distributions, which the bed would rebuild meanwhile.
    void SetUp() override { makeEnvironment(recogtest::EngineTestEnvironment::Options{}); }
    // Shared by both fixtures' SetUp, so the two settings made here hold for the live tests too.
    // With the trainer's randomising left on, the comparison of two runs in
    // RepeatRunsWriteTheSameModels would have no fixed result to rely on.
    void makeEnvironment(recogtest::EngineTestEnvironment::Options options) {
        options.feeder.deliverBedWhenIdle = false;
        env = std::make_unique<recogtest::EngineTestEnvironment>(options);
        env->setParameter("GreyFalcon_Train_RandomizeEnable", "0");
    }

    void TearDown() override {
        // The saved queue id goes back into the training before the test's queue is disconnected,
        // so the instance is not shut down with the id of a queue that is gone. ownQueue itself is
        // not reset here: a test that calls TearDown in its body must set it to TRAIN_NO_QUEUE, or
        // the next TearDown without a begin would do this a second time.
        if (ownQueue != TRAIN_NO_QUEUE) {
            training->helperQueueId = savedQueue;
            SYSMSG_disconnect(ownQueue);
        }
        TrainingTest::TearDown();
    }

    // The instance with the words and operator "OP1"; the trainer's abort checks look at a queue
    // of the test's own.
    void begin(const std::vector<std::string>& words) {
        // The instance has to be started first, because the queue id is swapped inside its
        // training record. An ASSERT that fails in here leaves only begin, not the test that
        // called it.
        start(words);
        ASSERT_EQ(SYSMSG_connect("TRAINER_TEST", TRAIN_HELPER_QUEUE_MESSAGE_SIZE, &ownQueue), PMS_SUCCESS);
        // Kept for TearDown. From the next line on, a message in ownQueue is what the trainer's
        // abort check sees, so a test can place an abort before the run starts.
        savedQueue = training->helperQueueId;
        training->helperQueueId = ownQueue;
    }

    // Stores the training repetitions of the word under the prompt text.
    void storeWord(const std::string& word, const std::string& text) {
        const auto& clips = g_spoken->training.at(word);
        // The trailer values move by a fixed step per repetition so that their averages are known.
        // For four clips the peaks 70 to 73 average 71.5, the backgrounds 40 to 37 average 38.5,
        // the gains 0, 1.5, 3 and 4.5 average 2.25, and the clipped counts 0 to 3 add up to 6.
        for (uint32_t r = 0; r < clips.size(); ++r)
            storeVq(text, r, clips[r], 70.0f + float(r), 40.0f - float(r), 1.5f * float(r), uint16_t(r));
    }

    // Storing under a text and repetition number that were used before replaces that recording,
    // which is how the damaged case of AnUnreadableRepetitionEndsTheTraining gets its bad file.
    void storeVq(const std::string& text, uint32_t r, const std::vector<FEVQ_FRAME>& frames, float peak,
                 float background, float gain, uint16_t clipped, bool adapting = false) {
        storeVqRepetition(text, r, frames.data(), frames.size(),
                          UTTERANCE_TRAILER_STRUCT{peak, background, gain, clipped}, adapting);
    }

    TRAIN_PROMPT* addPrompt(const std::string& text, uint32_t repetitions, bool embedded) {
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(TRAIN_addPrompt(recog, text.c_str(), repetitions, embedded, false, false, true),
                  RECOG_SUCCESS);
        // The new prompt is taken from the end of the training's list, so it stays the list's and
        // must not be used after TRAIN_freePrompts. The cast relies on the list node being the
        // first thing in TRAIN_PROMPT.
        return reinterpret_cast<TRAIN_PROMPT*>(LIST_getLast(&training->prompts));
    }

    // The trainer gets a first prompt and a count, so a test passes the list's head and the number
    // of prompts it added. After an earlier run the old prompts must be freed first, or the head
    // would still be one of them.
    TRAIN_PROMPT* firstPrompt() { return reinterpret_cast<TRAIN_PROMPT*>(LIST_getFirst(&training->prompts)); }

    // Discrete prompts of the words, their repetitions stored, trained in one call.
    RECOG_STATUS trainWords(const std::vector<std::string>& words, MODEL_WORD_MODEL* silence = nullptr) {
        // The repetition count of a prompt is the number of clips stored for the word, so no
        // repetition the prompt names is missing.
        for (const std::string& w : words) {
            storeWord(w, w);
            addPrompt(w, uint32_t(g_spoken->training.at(w).size()), false);
        }
        return trainAndCommit(firstPrompt(), uint16_t(words.size()), silence);
    }

    // A trainer run, then the end of its training: the files of a run that succeeded go in place.
    RECOG_STATUS trainAndCommit(TRAIN_PROMPT* first, uint16_t count, MODEL_WORD_MODEL* silence = nullptr) {
        // The commit is made after a failed run as well and must itself succeed; only the
        // trainer's status is returned. The failure tests can therefore show that a run that went
        // wrong leaves nothing for the commit to put in place.
        const RECOG_STATUS status = TRTRAINER_trainModels(recog, "OP1", first, count, silence);
        EXPECT_EQ(TRAIN_helperCommitModels(recog), RECOG_SUCCESS);
        return status;
    }

    // Builds the name the engine itself would use, with the extension last in RECOGEXT's order,
    // and gives its place in the flash folder. It needs the user, so it is valid only after begin.
    std::string modelPath(const std::string& word) {
        char extension[RECOGEXT_BUFFER_SIZE] = {};
        EXPECT_EQ(RECOGEXT_queryLast(extension, nullptr), RECOG_SUCCESS);
        char name[RECOG_MAX_MODEL_NAME_LENGTH] = {};
        // Goes in as the capacity of the buffer.
        uint32_t size = sizeof name;
        EXPECT_EQ(RECOG_buildModelFileName(name, user, word.c_str(), extension, &size), RECOG_SUCCESS);
        return env->flashPath(name);
    }

    // Null when the operator has no model of the word. The pointer belongs to the operator's list,
    // and a later training may put another model in its place, so it is looked up again after each
    // run.
    MODEL_WORD_MODEL* operatorModel(const std::string& word) {
        return MODEL_findModel(&user->models, word.c_str());
    }

    // The events of that number reported so far.
    std::vector<recogtest::PolledEvent> events(uint32_t number) {
        // Draining takes the events out of the environment, so they are added to env->polled and
        // searched there. A second call, for another number or the same one, still finds what an
        // earlier call drained.
        const std::vector<recogtest::PolledEvent> drained = env->drainEvents();
        env->polled.insert(env->polled.end(), drained.begin(), drained.end());
        std::vector<recogtest::PolledEvent> found;
        for (const recogtest::PolledEvent& event : env->polled)
            if (event.number == number)
                found.push_back(event);
        return found;
    }

    // The error numbers of the error events reported so far.
    std::vector<int32_t> errorNumbers() {
        std::vector<int32_t> numbers;
        for (const recogtest::PolledEvent& event : events(RECOG_EVENT_ERROR)) {
            RECOG_ERROR_EVENT_DATA error{};
            // The event carries its data as bytes, so the structure is copied out and not read
            // through a cast pointer.
            memcpy(&error, event.data.data(), sizeof error);
            numbers.push_back(error.errorNumber);
        }
        return numbers;
    }

    // TRAIN_NO_QUEUE means that begin has not connected a queue, and TearDown then leaves the
    // training's queue id alone.
    uint16_t ownQueue = TRAIN_NO_QUEUE;
    uint16_t savedQueue = TRAIN_NO_QUEUE;
};

// Two trainer runs of one training (the batches of an enrolment): neither writes a model file;
// the end of the training puts both runs' files in place together.
TEST_F(TrainerTest, TheRunsOfATrainingWriteTheirModelsTogetherAtItsEnd) {
    begin(WORDS);
    for (const std::string& w : WORDS) {
        storeWord(w, w);
        addPrompt(w, uint32_t(g_spoken->training.at(w).size()), false);
    }
    // The pointers are collected before the first run so that each prompt can be given to a run of
    // its own, with a count of 1.
    std::vector<TRAIN_PROMPT*> prompts;
    for (LIST_NODE* node = LIST_getFirst(&training->prompts); node != nullptr; node = LIST_getNext(node))
        prompts.push_back(reinterpret_cast<TRAIN_PROMPT*>(node));
    ASSERT_EQ(prompts.size(), WORDS.size());
    for (TRAIN_PROMPT* prompt : prompts) {
        ASSERT_EQ(TRTRAINER_trainModels(recog, "OP1", prompt, 1, nullptr), RECOG_SUCCESS) << prompt->text;
        // After each run the files of all the words are looked for, not just that of the word
        // trained: the second run must not bring out the file of the first either.
        for (const std::string& w : WORDS)
            EXPECT_FALSE(std::filesystem::exists(modelPath(w))) << w << " after the run of " << prompt->text;
    }
    ASSERT_EQ(TRAIN_helperCommitModels(recog), RECOG_SUCCESS);
    for (const std::string& w : WORDS)
        EXPECT_TRUE(std::filesystem::exists(modelPath(w))) << w;
    // The commit must also leave no file set behind in the flash folder, only the models
    // themselves.
    EXPECT_FALSE(std::filesystem::exists(env->flashPath(MODEL_FILE_SET_NAME)));
}

TEST_F(TrainerTest, TrainedWordsRecogniseHeldOutClips) {
    begin(WORDS);
    ASSERT_EQ(trainWords(WORDS), RECOG_SUCCESS);
    for (const std::string& w : WORDS) {
        MODEL_WORD_MODEL* model = operatorModel(w);
        ASSERT_NE(model, nullptr) << w;
        EXPECT_GE(model->dwNumStates, 22u) << w << ": at least the minimum of states";
        EXPECT_EQ(model->eModelCreationType, uint32_t(TRAIN_TRAINER_MODE_ENROL)) << w;
        EXPECT_TRUE(std::filesystem::exists(modelPath(w))) << modelPath(w);
        // These counts follow from the four repetitions stored per word. There is no embedded
        // prompt, so the embedded count stays 0 and the combined count equals the discrete one.
        EXPECT_EQ(model->sDiscreteStatistics.u32Count, 4u) << w << ": every repetition decoded to its word";
        EXPECT_EQ(model->sEmbeddedStatistics.u32Count, 0u) << w;
        EXPECT_EQ(model->sCombinedStatistics.u32Count, 4u) << w;
        EXPECT_EQ(model->sEnergyStatistics.u32Count, 4u) << w;
        // The averages and the sum that storeWord's stepped trailer values give for four clips.
        EXPECT_FLOAT_EQ(model->sEnergyStatistics.fMeanSpeech, 71.5f) << w;
        EXPECT_FLOAT_EQ(model->sEnergyStatistics.fMeanNoise, 38.5f) << w;
        EXPECT_FLOAT_EQ(model->fMeanSoftwareGain, 2.25f) << w;
        EXPECT_EQ(model->u16ClippedSampleSum, 6u) << w;
    }
    EXPECT_EQ(MODEL_getListCount(&user->models), WORDS.size()) << "silence is not the operator's";
    size_t files = 0;
    // rfind with position 0 can match only at the start of the name, so this counts the files with
    // the operator's prefix.
    for (const auto& entry : std::filesystem::directory_iterator(env->flash.path()))
        files += entry.path().filename().string().rfind("OP1_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, WORDS.size()) << "a model file per word, none for the silence";
    // Six decodes, two unseen clips of each of three words, each against a choice of all the
    // words.
    for (const std::string& w : WORDS)
        for (const auto& clip : g_spoken->heldOut.at(w))
            EXPECT_EQ(recognise(WORDS, clip), w);

    // The computation's progress: 0 and 7 before the iterations, rising to 97 and 100.
    std::vector<uint32_t> percents;
    // The event data starts with two 32-bit values, a kind and a percentage. Events of other kinds
    // share the event number and are passed over, since their percentages would break the rising
    // order.
    for (const recogtest::PolledEvent& event : events(RECOG_EVENT_TRAIN_PROGRESS)) {
        uint32_t kind = 0, percent = 0;
        memcpy(&kind, event.data.data(), sizeof kind);
        memcpy(&percent, event.data.data() + sizeof kind, sizeof percent);
        if (kind == 1)
            percents.push_back(percent);
    }
    // Two values come before the iterations and two at the end, so five means at least one report
    // from the iterations. It also keeps the indexed reads below in range.
    ASSERT_GE(percents.size(), 5u);
    EXPECT_EQ(percents[0], 0u);
    EXPECT_EQ(percents[1], 7u);
    // Equal neighbours pass, so a percentage may be reported twice but must never fall.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents[percents.size() - 2], 97u);
    EXPECT_EQ(percents.back(), 100u);
}

TEST_F(TrainerTest, RepeatRunsWriteTheSameModels) {
    std::map<std::string, std::vector<uint8_t>> first;
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            // The second run gets an environment of its own; in the first one the operator would
            // already have models of these words.
            TearDown();
            ownQueue = TRAIN_NO_QUEUE;
            SetUp();
        }
        // Both runs store the same clips in the same order, so the input is equal too.
        begin(WORDS);
        ASSERT_EQ(trainWords(WORDS), RECOG_SUCCESS);
        for (const std::string& w : WORDS) {
            // The model's creation time differs between runs; everything else must not.
            MODEL_LIST* loaded = nullptr;
            const std::vector<uint8_t> bytes = fileBytes(modelPath(w));
            const uint32_t timestamp = FEVQ_getCodebookTimestamp(&recog->frontend->codebook);
            ASSERT_EQ(
                MODEL_loadModelFileBuffer(bytes.data(), uint32_t(bytes.size()), &timestamp, &loaded, false),
                RECOG_SUCCESS);
            ASSERT_EQ(MODEL_getListCount(loaded), 1u);
            MODEL_WORD_MODEL* model = loaded->items[0];
            // The text is overwritten in place up to its last byte, which keeps its length, so the
            // serialized records of the two runs stay comparable byte by byte.
            memset(model->pTimestamp, '0', model->u8TimestampLen - 1);
            uint8_t* serialized = nullptr;
            uint32_t size = 0;
            // Written back in the file type the model was loaded with. The buffer is the caller's,
            // so its bytes are copied into record before SYSMEM_free.
            ASSERT_EQ(MODEL_serializeModel(model, model->dwFileType, &serialized, &size), RECOG_SUCCESS);
            std::vector<uint8_t> record(serialized, serialized + size);
            SYSMEM_free(serialized);
            MODEL_destroyList(loaded);
            // Run 0 keeps the records, run 1 compares with them. EXPECT_TRUE over == names just
            // the word on a failure, where EXPECT_EQ would print the bytes of both vectors.
            if (run == 0)
                first[w] = record;
            else
                EXPECT_TRUE(record == first[w]) << w;
        }
    }
}

TEST_F(TrainerTest, ScoresAreTheDecodersOwn) {
    begin(WORDS);
    // With the recognizer's silence model given, the scoring decodes with the silence model the
    // words have afterwards.
    MODEL_WORD_MODEL* silence = MODEL_findModel(recog->nonContentModelPool, MODEL_SILENCE_NAME);
    ASSERT_NE(silence, nullptr);
    ASSERT_EQ(trainWords(WORDS, silence), RECOG_SUCCESS);
    for (const std::string& w : WORDS) {
        // The word sequence ends with a null. The grammar allows just this one word, so the
        // decoder scores each clip as that word, as the expected figures need.
        RECOG_WORD sequence[] = {word(w), nullptr};
        RECOG_GRAMMAR grammar = nullptr;
        ASSERT_EQ(RECOG_createWordSequenceGrammar(recog, vocab, sequence, &grammar), RECOG_SUCCESS);
        ASSERT_EQ(RECOG_compileGrammar(grammar, false), RECOG_SUCCESS);
        std::vector<TRTRAINER_DECODER_RESULT> pairs;
        for (const auto& clip : g_spoken->training.at(w)) {
            const DECODER_RESULT_LIST results = decode(grammar, clip);
            // The results also hold entries for other models, such as silence. Only those of the
            // operator's model of the word count towards its statistics.
            for (uint32_t i = 0; i < results.u32Count; ++i)
                if (results.aWords[i].pModel == operatorModel(w))
                    pairs.push_back({results.aWords[i].u32Length, results.aWords[i].fScorePerFrame});
        }
        RECOG_freeGrammar(grammar);
        // The trainer keeps discrete results from the last position down and folds them in at
        // once; the same order gives the same single-precision sums.
        std::reverse(pairs.begin(), pairs.end());
        // Starts from zero, as the record of a freshly trained model does. The test runs the
        // trainer's own accumulator over the decoder's pairs, so any difference lies in the pairs
        // and not in the arithmetic.
        MODEL_STATISTICS expected{};
        TRTRAINER_accumulateStatistics(pairs.data(), uint32_t(pairs.size()), &expected);
        const MODEL_STATISTICS& got = operatorModel(w)->sDiscreteStatistics;
        EXPECT_EQ(got.u32Count, expected.u32Count) << w;
        EXPECT_EQ(got.u32SumFrames, expected.u32SumFrames) << w;
        EXPECT_EQ(got.u32MinFrames, expected.u32MinFrames) << w;
        EXPECT_EQ(got.u32StdFrames, expected.u32StdFrames) << w;
        EXPECT_FLOAT_EQ(got.fSumScore, expected.fSumScore) << w;
        EXPECT_FLOAT_EQ(got.fSumSqScore, expected.fSumSqScore) << w;
        EXPECT_FLOAT_EQ(got.fStdScore, expected.fStdScore) << w;
        // No phrase took part, so the combined record must be the discrete one, byte for byte.
        EXPECT_EQ(0, memcmp(&got, &operatorModel(w)->sCombinedStatistics, sizeof got)) << w;
    }
}

TEST_F(TrainerTest, APromptWordOutsideTheDictionaryEndsTheTraining) {
    // "no" is in the vocabulary, but it gets neither a prompt of its own nor an operator model,
    // and the phrase below needs it. Being a vocabulary word is not enough for the trainer.
    begin({"yes", "no"});
    storeWord("yes", "yes");
    addPrompt("yes", 4, false);
    const std::string phrase = traintest::phrase({"yes", "no"});
    // The phrase is stored with clips of "yes" alone. What they say does not matter, as the run is
    // expected to end on the missing word.
    for (uint32_t r = 0; r < 2; ++r)
        storeVq(phrase, r, g_spoken->training.at("yes")[r], 70, 40, 0, 0);
    addPrompt(phrase, 2, true);
    EXPECT_EQ(trainAndCommit(firstPrompt(), 2), RECOG_WORD_NOT_FOUND);
    EXPECT_TRUE(env->log().contains(L"TRAIN: ERROR: Word from prompt not in dictionary: no."));
    EXPECT_EQ(MODEL_getListCount(&user->models), 0u) << "nothing handed over";
    EXPECT_FALSE(std::filesystem::exists(modelPath("yes")));
}

TEST_F(TrainerTest, AWaitingAbortEndsTheTrainingAndKeepsTheModels) {
    begin({"yes", "no"});
    ASSERT_EQ(trainWords({"yes"}), RECOG_SUCCESS);
    MODEL_WORD_MODEL* before = operatorModel("yes");
    ASSERT_NE(before, nullptr);
    // The file and the statistics are copied before the second run, so that they can be compared
    // with what is there afterwards.
    const std::vector<uint8_t> file = fileBytes(modelPath("yes"));
    const MODEL_STATISTICS statistics = before->sDiscreteStatistics;

    // Without this the list would still start with the prompt of the first training, and
    // firstPrompt would hand that one to the trainer.
    TRAIN_freePrompts(recog);
    storeWord("no", "no");
    addPrompt("yes", 4, false);
    addPrompt("no", 4, false);
    // The abort is queued before the trainer is called, so the outcome does not depend on timing
    // between two threads.
    ASSERT_EQ(
        SYSMSG_send(ownQueue, ownQueue, RECOG_TRAIN_HELPER_SYSMSG_ABORT, nullptr, 0, PMS_PRIORITY_MEDIUM),
        PMS_SUCCESS);
    EXPECT_EQ(trainAndCommit(firstPrompt(), 2), RECOG_TRAINING_ABORTED);

    EXPECT_EQ(TRTRAINER_checkAbort(ownQueue, RECOG_TRAIN_HELPER_SYSMSG_ABORT), RECOG_TRAINING_ABORTED)
        << "the abort stays queued for the helper";
    EXPECT_EQ(MODEL_getListCount(&user->models), 1u);
    // The same pointer as before: the model was neither replaced by an equal one nor taken out and
    // put back.
    EXPECT_EQ(operatorModel("yes"), before);
    EXPECT_EQ(0, memcmp(&statistics, &before->sDiscreteStatistics, sizeof statistics));
    EXPECT_EQ(fileBytes(modelPath("yes")), file);
    EXPECT_FALSE(std::filesystem::exists(modelPath("no")));
    // The word's own model array is checked besides the operator's list, since the recognizer
    // reaches models through both.
    EXPECT_EQ(word("yes")->models.u32Count, 1u);
    EXPECT_EQ(word("yes")->models.items[0], before) << "the word keeps the operator's model";
}

TEST_F(TrainerTest, StateCountsFollowTheSettings) {
    struct Case {
        const char* parameter;
        const char* value;
        uint32_t states;
    };
    // Fixed counts apply even below the minimum; a larger minimum lifts every model.
    const Case cases[] = {{"GreyFalcon_Train_FixedNumberStates", "10", 10},
                          {"GreyFalcon_Train_MinimumStates", "60", 60}};
    for (const Case& c : cases) {
        // Each case has its own environment. If the fixed count of 10 were still in force, the
        // second case could not show the minimum of 60.
        env->setParameter(c.parameter, c.value);
        begin({"yes", "no"});
        ASSERT_EQ(trainWords({"yes", "no"}), RECOG_SUCCESS) << c.parameter;
        for (const char* w : {"yes", "no"}) {
            ASSERT_NE(operatorModel(w), nullptr) << c.parameter;
            EXPECT_EQ(operatorModel(w)->dwNumStates, c.states) << c.parameter << " " << w;
        }
        TearDown();
        // TearDown has already disconnected the queue. After the last case gtest calls TearDown
        // again with no begin in between, and this value makes it skip the queue.
        ownQueue = TRAIN_NO_QUEUE;
        SetUp();
    }
}

// A repetition that cannot be read ends the training with the reader's status; a damaged one is
// deleted so that it is recorded again, a missing one makes the last prompt the current one.
TEST_F(TrainerTest, AnUnreadableRepetitionEndsTheTraining) {
    struct Case {
        const char* name;
        bool damaged;
        RECOG_STATUS status;
        int32_t error;
    };
    const Case cases[] = {{"missing", false, RECOG_FILE_OPEN_ERROR, 0x20011},
                          {"damaged", true, RECOG_FILE_READ_ERROR, 0x20012}};
    for (const Case& c : cases) {
        // Fixed state counts: the files are first read by the iterations.
        env->setParameter("GreyFalcon_Train_FixedNumberStates", "10");
        begin({"yes", "no"});
        storeWord("yes", "yes");
        storeWord("no", "no");
        char name[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
        uint32_t length = sizeof name;
        // The third of the four repetitions of "no", the second prompt. The run thus has good
        // files before it meets the bad one, and still must not hand over a model of "yes".
        ASSERT_EQ(TRAIN_buildVqFileName(name, "OP1", "no", 2, &length, false), RECOG_SUCCESS);
        if (c.damaged) {
            // A copy, because g_spoken is shared with the other tests. One frame is overwritten
            // and the result is stored over the good repetition 2.
            std::vector<FEVQ_FRAME> frames = g_spoken->training.at("no")[2];
            memset(&frames[3], 0x7F, sizeof frames[3]);
            storeVq("no", 2, frames, 70, 40, 0, 0);
        } else {
            std::filesystem::remove(env->ramPath(name));
        }
        addPrompt("yes", 4, false);
        TRAIN_PROMPT* last = addPrompt("no", 4, false);
        // Cleared so that the value checked after the run can only come from the run.
        training->currentPrompt = nullptr;
        EXPECT_EQ(trainAndCommit(firstPrompt(), 2), c.status) << c.name;
        const std::vector<int32_t> errors = errorNumbers();
        EXPECT_NE(std::find(errors.begin(), errors.end(), c.error), errors.end()) << c.name;
        // Gone in both cases, but for different reasons: the test removed the missing one, while
        // the damaged one was still there when the run began.
        EXPECT_FALSE(std::filesystem::exists(env->ramPath(name))) << c.name;
        EXPECT_EQ(training->currentPrompt, c.damaged ? nullptr : last) << c.name;
        EXPECT_EQ(MODEL_getListCount(&user->models), 0u) << c.name;
        EXPECT_FALSE(std::filesystem::exists(modelPath("yes"))) << c.name;
        TearDown();
        ownQueue = TRAIN_NO_QUEUE;
        SetUp();
    }
}

// An embedded phrase whose word has a model without states cannot get a network: each iteration
// it takes part in reports the failure and goes on without it.
TEST_F(TrainerTest, AFailedNetworkBuildSkipsItsPrompt) {
    struct Case {
        const char* embeddedIterations;
        size_t failures;
    };
    // The second number is how many 0x2000D errors the run must report. The training succeeds in
    // each case, also where errors are reported.
    const Case cases[] = {{"1", 1}, {"2", 2}, {"5", 0}};
    // The decoder reports the target of the stateless model when the phrase is scored.
    recogtest::AssertionCatcher asserts;
    for (const Case& c : cases) {
        env->setParameter("GreyFalcon_Train_NumEmbeddedIterations", c.embeddedIterations);
        begin({"yes", "bad"});
        // The iteration count is set in the training record as well as in the parameter, and the
        // two must agree.
        training->embeddedIterations = atoi(c.embeddedIterations);
        uint32_t counts[MODEL_NUM_STREAMS] = {};
        // A model needs its number of codewords per stream, and these must match the codebook the
        // front end uses, so they are asked from it.
        for (uint32_t s = 0; s < MODEL_NUM_STREAMS; ++s)
            counts[s] = FEVQ_getCodewordCount(&recog->frontend->codebook, s);
        MODEL_WORD_MODEL* empty = nullptr;
        // Zero states make the model impossible to build a network from. It is put in the
        // operator's list by hand, so the phrase finds a model for "bad" although no prompt trains
        // that word.
        ASSERT_EQ(MODEL_createModel("bad", counts, 0, &empty, false), RECOG_SUCCESS);
        MODEL_addReference(empty);
        ASSERT_EQ(MODEL_appendToArray(&user->models, empty), RECOG_SUCCESS);

        storeWord("yes", "yes");
        addPrompt("yes", 4, false);
        const std::string text = phrase({"yes", "bad"});
        for (uint32_t r = 0; r < 2; ++r)
            storeVq(text, r, g_spoken->training.at("yes")[r], 70, 40, 0, 0);
        addPrompt(text, 2, true);
        EXPECT_EQ(trainAndCommit(firstPrompt(), 2), RECOG_SUCCESS) << c.embeddedIterations;
        const std::vector<int32_t> errors = errorNumbers();
        EXPECT_EQ(size_t(std::count(errors.begin(), errors.end(), 0x2000D)), c.failures)
            << c.embeddedIterations;
        // The one failure expected is that of the network; this second error number must not
        // follow from leaving the prompt out.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), 0x20016), 0) << c.embeddedIterations;
        ASSERT_NE(operatorModel("yes"), nullptr) << c.embeddedIterations;
        // The pointer is compared, so a new model under the same name would fail here.
        EXPECT_EQ(operatorModel("bad"), empty) << "an untrained model stays the operator's";
        TearDown();
        ownQueue = TRAIN_NO_QUEUE;
        SetUp();
    }
}

// Garbage training: a unit "GGARBAGE" of varied speech is saved as the numbered garbage model and
// never joins the operator's models.
TEST_F(TrainerTest, GarbageModeSavesTheNumberedGarbageModel) {
    env->setParameter("GreyFalcon_Train_GarbageModelNum", "5");
    begin({"yes"});
    // Runs on across the words: two clips of each of three words give the repetitions 0 to 5, and
    // r ends at 6, the count the prompt is added with.
    uint32_t r = 0;
    for (const std::string& w : WORDS)
        for (uint32_t k = 0; k < 2; ++k, ++r)
            storeVq("GGARBAGE", r, g_spoken->training.at(w)[k], 70, 40, 0, 0);
    addPrompt("GGARBAGE", r, false);
    ASSERT_EQ(trainAndCommit(firstPrompt(), 1), RECOG_SUCCESS);

    EXPECT_EQ(MODEL_getListCount(&user->models), 0u);
    EXPECT_FALSE(std::filesystem::exists(modelPath("GGARBAGE"))) << "saved under its garbage name only";
    // The number from the parameter appears as two digits in the name, 5 as 05.
    const std::string garbage = modelPath("&GARBAGE05");
    ASSERT_TRUE(std::filesystem::exists(garbage)) << garbage;
    const std::vector<uint8_t> bytes = fileBytes(garbage);
    const uint32_t timestamp = FEVQ_getCodebookTimestamp(&recog->frontend->codebook);
    MODEL_LIST* loaded = nullptr;
    ASSERT_EQ(MODEL_loadModelFileBuffer(bytes.data(), uint32_t(bytes.size()), &timestamp, &loaded, true),
              RECOG_SUCCESS);
    ASSERT_EQ(MODEL_getListCount(loaded), 1u);
    // The name inside the file must be changed too, not only that of the file.
    EXPECT_STREQ(loaded->items[0]->utf8PhoneticUnit, "&GARBAGE05");
    EXPECT_GE(loaded->items[0]->dwNumStates, 22u);
    MODEL_destroyList(loaded);
}

// A merging training (smoothing 2; the silence trained anew, as adaptation sets it) blends with
// the operator's model: its state count, its examples added to the old ones, the old model
// replaced in the list and in its file.
TEST_F(TrainerTest, AnUpdateMergesWithTheExistingModel) {
    begin({"yes"});
    ASSERT_EQ(trainWords({"yes"}), RECOG_SUCCESS);
    MODEL_WORD_MODEL* old = operatorModel("yes");
    ASSERT_NE(old, nullptr);
    // The state count, the statistics and the file are copied now, since the second run takes the
    // old model out of the list and its pointer is not to be followed afterwards.
    const uint32_t states = old->dwNumStates;
    const MODEL_STATISTICS before = old->sDiscreteStatistics;
    const std::vector<uint8_t> oldFile = fileBytes(modelPath("yes"));

    TRAIN_freePrompts(recog);
    training->smooth = 2;
    training->adaptSilence = 3;
    training->trainerMode = TRAIN_TRAINER_MODE_UPDATE;
    // No storeWord here: the four repetitions stored for the first training are still there and
    // are used again.
    addPrompt("yes", 4, false);
    ASSERT_EQ(trainAndCommit(firstPrompt(), 1), RECOG_SUCCESS);
    MODEL_WORD_MODEL* merged = operatorModel("yes");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(MODEL_getListCount(&user->models), 1u) << "the old model left the list";
    EXPECT_EQ(merged->dwNumStates, states);
    // With four examples from the first run and the same four again, the count goes from 4 to 8.
    EXPECT_EQ(merged->sDiscreteStatistics.u32Count, before.u32Count + 4);
    EXPECT_NE(fileBytes(modelPath("yes")), oldFile);
    // The word must point to the merged model as well; otherwise recognition would go on with the
    // one that left the operator's list.
    EXPECT_EQ(word("yes")->models.items[0], merged);
}

// An adaptation trains from the ".vqa" files and leaves no gain or clipping figures.
TEST_F(TrainerTest, AnAdaptationClearsTheGainFigures) {
    begin({"yes"});
    ASSERT_EQ(trainWords({"yes"}), RECOG_SUCCESS);
    // The first training leaves a clipped sum of 6. Checking that it is not zero shows that the
    // zeros at the end come from the adaptation.
    ASSERT_NE(operatorModel("yes")->u16ClippedSampleSum, 0u);

    TRAIN_freePrompts(recog);
    recogtest::AssertionCatcher asserts;
    training->smooth = 2;
    training->adaptSilence = 3;
    training->adapting = 1;
    training->trainerMode = TRAIN_TRAINER_MODE_ADAPT;
    const auto& clips = g_spoken->training.at("yes");
    // The gain 3 and clipped count 7 are deliberately not zero, so figures taken over from these
    // recordings would be noticed too.
    for (uint32_t r = 0; r < clips.size(); ++r)
        storeVq("yes", r, clips[r], 70, 40, 3, 7, true);
    addPrompt("yes", uint32_t(clips.size()), false);
    ASSERT_EQ(trainAndCommit(firstPrompt(), 1), RECOG_SUCCESS);
    MODEL_WORD_MODEL* adapted = operatorModel("yes");
    ASSERT_NE(adapted, nullptr);
    EXPECT_EQ(adapted->fMeanSoftwareGain, 0.0f);
    EXPECT_EQ(adapted->u16ClippedSampleSum, 0u);
    EXPECT_EQ(recognise({"yes"}, g_spoken->heldOut.at("yes")[0]), "yes");
}

// A do-not-train phrase's "^dnu^" word takes a copy of the word's model for the phrase alone: the
// other word trains around it, the operator's model of the word and its file stay as they were.
TEST_F(TrainerTest, ADoNotUseWordTrainsAroundACopy) {
    begin({"yes", "no"});
    ASSERT_EQ(trainWords({"yes"}), RECOG_SUCCESS);
    MODEL_WORD_MODEL* yes = operatorModel("yes");
    const std::vector<uint8_t> yesFile = fileBytes(modelPath("yes"));

    TRAIN_freePrompts(recog);
    // Set in the record directly, so that the phrase has iterations to take part in.
    training->embeddedIterations = 4;
    storeWord("no", "no");
    addPrompt("no", 4, false);
    const std::string text = phrase({"^dnu^yes", "no"});
    for (uint32_t r = 0; r < 2; ++r) {
        // The utterance is put together from a clip of "yes" followed by one of "no", so that its
        // frames match the phrase word for word. The clip is copied before anything is appended.
        std::vector<FEVQ_FRAME> frames = g_spoken->training.at("yes")[r];
        const auto& no = g_spoken->training.at("no")[r];
        frames.insert(frames.end(), no.begin(), no.end());
        storeVq(text, r, frames, 70, 40, 0, 0);
    }
    // Calls TRAIN_addPrompt itself, because the addPrompt helper passes false for the sixth
    // argument, which has to be true for a do-not-train phrase.
    ASSERT_EQ(TRAIN_addPrompt(recog, text.c_str(), 2, true, false, true, true), RECOG_SUCCESS);
    ASSERT_EQ(trainAndCommit(firstPrompt(), 2), RECOG_SUCCESS);

    EXPECT_EQ(MODEL_getListCount(&user->models), 2u);
    EXPECT_EQ(operatorModel("yes"), yes);
    // The copy lives for the run only: it must show up neither in the list nor, as the loop at the
    // end checks, as a file.
    EXPECT_EQ(MODEL_findModel(&user->models, "^dnu^yes"), nullptr);
    EXPECT_EQ(fileBytes(modelPath("yes")), yesFile);
    ASSERT_NE(operatorModel("no"), nullptr);
    // Four from the word's own prompt. The two repetitions of the phrase are not discrete examples
    // and do not raise this count.
    EXPECT_EQ(operatorModel("no")->sDiscreteStatistics.u32Count, 4u);
    for (const auto& entry : std::filesystem::directory_iterator(env->flash.path()))
        EXPECT_EQ(entry.path().filename().string().find("dnu"), std::string::npos) << entry.path();
}

// A phrase's set-up: its transcription with a silence around every word, and one model slot per
// word, ended by a null. A do-not-use word has no vocabulary word but a pool model: its slot does
// not end the list before the words after it.
TEST_F(TrainerTest, APhraseGetsATranscriptionAndAModelSlotPerWord) {
    begin({"yes", "no"});
    uint32_t counts[MODEL_NUM_STREAMS] = {};
    for (uint32_t s = 0; s < MODEL_NUM_STREAMS; ++s)
        counts[s] = FEVQ_getCodewordCount(&recog->frontend->codebook, s);
    MODEL_LIST* pool = MODEL_createList(3);
    ASSERT_NE(pool, nullptr);
    std::vector<MODEL_WORD_MODEL*> models;
    // The order matters to the expectations below: models[0] is the silence, models[1] the
    // do-not-use word and models[2] "no".
    for (const char* name : {MODEL_SILENCE_NAME, "^dnu^yes", "no"}) {
        MODEL_WORD_MODEL* model = nullptr;
        ASSERT_EQ(MODEL_createModel(name, counts, 1, &model, false), RECOG_SUCCESS);
        ASSERT_EQ(MODEL_putModel(pool, model), RECOG_SUCCESS);
        models.push_back(model);
    }
    TRVOCAB_DICTIONARY dictionary{};
    ASSERT_EQ(TRVOCAB_allocDictionary(2, &dictionary), RECOG_SUCCESS);
    ASSERT_EQ(TRVOCAB_addEntry(&dictionary.paEntries[0], "^dnu^yes", "^dnu^yes"), RECOG_SUCCESS);
    ASSERT_EQ(TRVOCAB_addEntry(&dictionary.paEntries[1], "no", "no"), RECOG_SUCCESS);
    TRTRAINER_PHONETIC_UNIT_NODE* units = nullptr;
    // Only "no" gets a unit to train; the do-not-use word takes part through its pool model alone.
    ASSERT_EQ(TRTRAINER_addPhoneticUnit(&units, "no", 1, nullptr), RECOG_SUCCESS);
    // States the precondition of the test: without a vocabulary word, only the pool can supply the
    // model of "^dnu^yes".
    ASSERT_EQ(RECOGDAT_findWordNode(vocab, "^dnu^yes"), nullptr);

    TRAIN_PROMPT* prompt = addPrompt(phrase({"^dnu^yes", "no"}), 2, true);
    ASSERT_EQ(TRTRAINER_setupPromptNetworks(units, prompt, 1, pool, &dictionary, vocab), RECOG_SUCCESS);
    std::vector<MODEL_WORD_MODEL*> slots;
    // The bound includes TRAIN_MAX_PROMPT_MODELS because the slots have one place more than the
    // models, for the closing null of a full list.
    for (uint32_t k = 0; k <= TRAIN_MAX_PROMPT_MODELS && prompt->modelSlots[k] != nullptr; ++k)
        slots.push_back(prompt->modelSlots[k]);
    EXPECT_EQ(slots, (std::vector<MODEL_WORD_MODEL*>{models[1], models[2]}));
    const std::vector<MODEL_WORD_MODEL*> transcription(
        prompt->transcription.items, prompt->transcription.items + prompt->transcription.u32Count);
    EXPECT_EQ(transcription,
              (std::vector<MODEL_WORD_MODEL*>{models[0], models[1], models[0], models[2], models[0]}));
    // "no" occurs once in the phrase and the prompt has two repetitions, which makes two embedded
    // occurrences.
    EXPECT_EQ(units->dwEmbeddedOccurrences, 2u);
    EXPECT_EQ(units->pModel, models[2]);

    // Set up again, the prompt starts anew.
    ASSERT_EQ(TRTRAINER_setupPromptNetworks(units, prompt, 1, pool, &dictionary, vocab), RECOG_SUCCESS);
    // Five entries again, not ten: the earlier transcription is dropped and not added to.
    EXPECT_EQ(prompt->transcription.u32Count, 5u);
    EXPECT_EQ(prompt->modelSlots[2], nullptr);

    // The units point to models of the pool, so they are freed before the pool is.
    TRTRAINER_freePhoneticUnits(&units);
    TRVOCAB_freeDictionary(&dictionary);
    MODEL_destroyList(pool);
}

TEST_F(TrainerTest, AbortCheckPeeksTheHelperQueueAndLeavesTheMessage) {
    begin({"yes"});
    const uint16_t queue = ownQueue;
    // An empty queue gives success at once; the check does not wait for a message.
    EXPECT_EQ(TRTRAINER_checkAbort(queue, RECOG_TRAIN_HELPER_SYSMSG_ABORT), RECOG_SUCCESS) << "empty queue";

    ASSERT_EQ(SYSMSG_send(queue, queue, RECOG_TRAIN_HELPER_SYSMSG_ABORT, nullptr, 0, PMS_PRIORITY_MEDIUM),
              PMS_SUCCESS);
    EXPECT_EQ(TRTRAINER_checkAbort(queue, RECOG_TRAIN_HELPER_SYSMSG_ABORT), RECOG_TRAINING_ABORTED);
    // Asked twice, because a check that took the message out would find nothing the second time.
    EXPECT_EQ(TRTRAINER_checkAbort(queue, RECOG_TRAIN_HELPER_SYSMSG_ABORT), RECOG_TRAINING_ABORTED)
        << "the abort stays queued for the helper";
    PMS_MSG_HEADER header{};
    uint8_t data[TRAIN_HELPER_QUEUE_MESSAGE_SIZE] = {};
    // Takes the abort off the queue, so that the next message sent is the first one the check
    // sees.
    ASSERT_EQ(SYSMSG_receive(queue, &header, data, 1000), PMS_SUCCESS);
    EXPECT_EQ(header.msgType, RECOG_TRAIN_HELPER_SYSMSG_ABORT);

    ASSERT_EQ(
        SYSMSG_send(queue, queue, RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING, nullptr, 0, PMS_PRIORITY_MEDIUM),
        PMS_SUCCESS);
    EXPECT_EQ(TRTRAINER_checkAbort(queue, RECOG_TRAIN_HELPER_SYSMSG_ABORT), RECOG_SUCCESS)
        << "another message first is no abort";
    ASSERT_EQ(SYSMSG_receive(queue, &header, data, 1000), PMS_SUCCESS);

    recogtest::AssertionCatcher asserts;
    // A queue id that is not valid gives a failure of its own kind, not an abort, and exactly one
    // assertion.
    EXPECT_EQ(TRTRAINER_checkAbort(PMS_INVALID_ID_NUM, RECOG_TRAIN_HELPER_SYSMSG_ABORT), RECOG_FAILURE);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(TrainerTest, ACallWithoutPromptsFails) {
    begin({"yes"});
    TRAIN_PROMPT* prompt = addPrompt("yes", 4, false);
    // A null first prompt is reported as an error event, a count of zero as an assertion. Both
    // return the same status, so the tests look at the report as well.
    EXPECT_EQ(TRTRAINER_trainModels(recog, "OP1", nullptr, 1, nullptr), RECOG_FAILURE);
    // The whole list is compared, so the call must report this one error and no other.
    EXPECT_EQ(errorNumbers(), std::vector<int32_t>{0x20000});

    recogtest::AssertionCatcher asserts;
    EXPECT_EQ(TRTRAINER_trainModels(recog, "OP1", prompt, 0, nullptr), RECOG_FAILURE);
    EXPECT_TRUE(asserts.holds(L"s16NumPrompts > 0")) << asserts.joined();
}

// ---- utterances of the live front end -----------------------------------------------------------------

// The words spoken through the clip feeder into the running front end; each clip's frames copied
// out of the frame ring by the VQ builder and stored as the training thread stores an utterance.
class TrainerLiveTest : public TrainerTest {
protected:
    // Does not call the base SetUp, which would make an environment without these options; only
    // makeEnvironment is shared.
    void SetUp() override {
        recogtest::EngineTestEnvironment::Options options;
        options.feeder.noiseAmplitude = 100;
        makeEnvironment(options);
    }
    void TearDown() override {
        // The order is the reverse of listen. STOPPED is awaited while the queue is still
        // connected, and the base class takes the instance down only after the front end has let
        // go of this queue.
        if (frontEndQueue != TRAIN_NO_QUEUE) {
            FRONTEND_stopInput(recog, frontEndQueue);
            await(RECOG_FRONTEND_SYSMSG_STOPPED);
            FRONTEND_unregister(recog, frontEndQueue);
            SYSMSG_disconnect(frontEndQueue);
        }
        TrainerTest::TearDown();
    }

    // Each request to the front end is answered by a message, so each answer is awaited before the
    // next step. ASSERT_FALSE fits because the calls return zero on success.
    void listen() {
        ASSERT_EQ(SYSMSG_connect("TRAINER_LIVE", 64, &frontEndQueue), PMS_SUCCESS);
        const uint32_t flags = FRONTEND_CUSTOMER_NEW_FRAME;
        ASSERT_FALSE(FRONTEND_register(recog, frontEndQueue, flags, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH));
        ASSERT_TRUE(await(RECOG_FRONTEND_SYSMSG_REGISTERED));
        ASSERT_FALSE(FRONTEND_startInput(recog, frontEndQueue));
        ASSERT_TRUE(await(RECOG_FRONTEND_SYSMSG_STARTED));
    }

    // The next message of that type from the front end, its first word in *value.
    bool await(uint16_t type, uint32_t* value = nullptr) {
        // Messages of other types, the notices of new frames among them, are taken off the queue
        // and dropped. A caller must therefore await in the order the messages come, and the time
        // limit holds for each receive, not for the whole wait.
        for (;;) {
            PMS_MSG_HEADER header{};
            uint8_t data[64] = {};
            if (SYSMSG_receive(frontEndQueue, &header, data, 20000) != PMS_SUCCESS)
                return false;
            if (header.msgType == type) {
                if (value != nullptr)
                    memcpy(value, data, sizeof *value);
                return true;
            }
        }
    }

    // Plays the clip and copies its frames out of the frame ring: those after the previous clip's
    // up to the last one the end of its input completes.
    std::shared_ptr<RECOG::VQUtteranceBuilder> say(const std::string& file) {
        env->feeder->queueClipFile(file);
        env->feeder->queueEndOfInput();
        // The end-of-audio message brings the number of the last complete frame. If it is not
        // beyond nextFrame there is nothing new to copy, and the clip counts as failed.
        uint32_t last = 0;
        if (!await(RECOG_FRONTEND_SYSMSG_AUDIO_END, &last) || last <= nextFrame)
            return nullptr;
        auto builder = std::make_shared<RECOG::VQUtteranceBuilder>();
        // The lock covers both the search for the first frame and the copying, so the ring keeps
        // those frames while they are read. It is released before the result is looked at, so a
        // failed build does not leave it held.
        FRONTEND_lockFrames(recog);
        // The first frames of the input never reach the ring complete.
        FRONTEND_FRAME* frame = nullptr;
        while (nextFrame < last && FRONTEND_getFrame(recog, nextFrame, &frame) != FRONTEND_FRAME_SUCCESS)
            ++nextFrame;
        const bool built = builder->build(recog, nextFrame, last);
        FRONTEND_unlockFrames(recog);
        // Moves on even when the build failed, so the next clip does not begin with frames of this
        // one. If last is 120, the next search starts at 121.
        nextFrame = last + 1;
        return built ? builder : nullptr;
    }

    // The first frame number not yet used by a clip. It runs on over all the clips of a test,
    // since the front end is not restarted between them.
    uint32_t nextFrame = 0;
    uint16_t frontEndQueue = TRAIN_NO_QUEUE;
};

TEST_F(TrainerLiveTest, WordsRecordedLiveAreTrainedAndRecognised) {
    const std::vector<std::string> words = {"yes", "no"};
    begin(words);
    testsupport::TempDir folder("trainer-live");
    listen();
    for (const std::string& w : words) {
        for (uint32_t r = 0; r < std::size(TRAINING); ++r) {
            auto builder = say(recogtoolstest::speakWord(folder.path(), w, TRAINING[r], 11025));
            ASSERT_NE(builder, nullptr) << w << " " << r;
            // The file is written under the operator and word the prompt will name, and r is its
            // repetition number, so the trainer finds it without storeVq.
            ASSERT_TRUE(builder->writeNamedFile("OP1", w.c_str(), uint8_t(r))) << w << " " << r;
        }
        addPrompt(w, uint32_t(std::size(TRAINING)), false);
    }
    // The held-out clips are spoken before the training as well, and their frames are copied out
    // of the ring, so the decodes at the end need no further audio.
    std::map<std::string, std::vector<std::vector<FEVQ_FRAME>>> heldOut;
    for (const std::string& w : words)
        for (const auto& v : HELD_OUT) {
            auto builder = say(recogtoolstest::speakWord(folder.path(), w, v, 11025));
            ASSERT_NE(builder, nullptr) << w;
            heldOut[w].push_back(builder->frames());
        }

    ASSERT_EQ(trainAndCommit(firstPrompt(), uint16_t(words.size())), RECOG_SUCCESS);
    for (const std::string& w : words) {
        ASSERT_NE(operatorModel(w), nullptr) << w;
        EXPECT_EQ(operatorModel(w)->sDiscreteStatistics.u32Count, 4u) << w;
        // The builder measured these levels itself, so no exact value is known; speech must at
        // least lie above noise.
        EXPECT_GT(operatorModel(w)->sEnergyStatistics.fMeanSpeech,
                  operatorModel(w)->sEnergyStatistics.fMeanNoise)
            << w << ": the utterances' own levels";
        for (const auto& frames : heldOut.at(w))
            EXPECT_EQ(recognise(words, frames), w);
    }
}

// ---- statistics accumulators -----------------------------------------------------------------------

TEST(TrainerStatistics, OnePairOnAFreshRecord) {
    // A pair is a length in frames and a score per frame. With one example the squares are 40 x 40
    // = 1600 and 2.5 x 2.5 = 6.25, and both deviations must come out as 0, with no division by a
    // count less one.
    const TRTRAINER_DECODER_RESULT pair{40, -2.5f};
    MODEL_STATISTICS record{};
    TRTRAINER_accumulateStatistics(&pair, 1, &record);
    EXPECT_EQ(record.u32Count, 1u);
    EXPECT_EQ(record.u32SumFrames, 40u);
    EXPECT_EQ(record.u32MeanFrames, 40u);
    EXPECT_EQ(record.u32MinFrames, 40u);
    EXPECT_EQ(record.u32SumSqFrames, 1600u);
    EXPECT_EQ(record.u32StdFrames, 0u);
    EXPECT_FLOAT_EQ(record.fSumScore, -2.5f);
    EXPECT_FLOAT_EQ(record.fMeanScore, -2.5f);
    EXPECT_FLOAT_EQ(record.fSumSqScore, 6.25f);
    EXPECT_FLOAT_EQ(record.fStdScore, 0.0f);
}

TEST(TrainerStatistics, PairsAddToWhatTheRecordHeld) {
    // The pairs in before go in with an earlier call, those in pairs with the one under test; the
    // expected figures are for both together.
    struct Case {
        const char* name;
        std::vector<TRTRAINER_DECODER_RESULT> before, pairs;
        uint32_t count, mean, minimum, stdFrames;
        float meanScore, stdScore;
    };
    // The deviations divide by the count less one and the frame figure is rounded. Lengths 40 and
    // 44 have the mean 42 and squared distances 4 + 4 = 8, whose root 2.83 becomes 3; dividing by
    // 2 would give 2. Lengths 50 and 20 give 225 + 225 = 450 and a root of 21.2, stored as 21.
    const Case cases[] = {
        {"two durations", {}, {{40, -2.0f}, {44, -3.0f}}, 2, 42, 40, 3, -2.5f, 0.70710677f},
        {"equal values", {}, {{30, -1.0f}, {30, -1.0f}, {30, -1.0f}}, 3, 30, 30, 0, -1.0f, 0.0f},
        {"a smaller minimum later", {{50, -1.0f}}, {{20, -1.0f}}, 2, 35, 20, 21, -1.0f, 0.0f},
        {"a larger value keeps the old minimum",
         {{20, -1.0f}},
         {{50, -3.0f}},
         2,
         35,
         20,
         21,
         -2.0f,
         1.4142135f},
    };
    for (const Case& c : cases) {
        MODEL_STATISTICS record{};
        // A case without earlier pairs starts on the zeroed record, and its minimum must come from
        // the first pair, not from the zero.
        if (!c.before.empty())
            TRTRAINER_accumulateStatistics(c.before.data(), uint32_t(c.before.size()), &record);
        TRTRAINER_accumulateStatistics(c.pairs.data(), uint32_t(c.pairs.size()), &record);
        EXPECT_EQ(record.u32Count, c.count) << c.name;
        EXPECT_EQ(record.u32MeanFrames, c.mean) << c.name;
        EXPECT_EQ(record.u32MinFrames, c.minimum) << c.name;
        EXPECT_EQ(record.u32StdFrames, c.stdFrames) << c.name;
        EXPECT_FLOAT_EQ(record.fMeanScore, c.meanScore) << c.name;
        // An absolute tolerance, since the deviation comes from single-precision sums whose
        // rounding the root can enlarge.
        EXPECT_NEAR(record.fStdScore, c.stdScore, 1e-5f) << c.name;
    }
}

TEST(TrainerStatistics, EnergiesAverageOverEveryExample) {
    MODEL_ENERGY_STATISTICS record{};
    // Each entry is noise first, then speech. The second call must weigh every example alike: (70
    // + 74 + 72) / 3 = 72, whereas averaging the old mean 70 with the new mean 73 would give 71.5.
    const TRTRAINER_TRAINING_ENERGY first[] = {{40.0f, 70.0f}};
    const TRTRAINER_TRAINING_ENERGY more[] = {{42.0f, 74.0f}, {44.0f, 72.0f}};
    TRTRAINER_accumulateEnergies(first, 1, &record);
    TRTRAINER_accumulateEnergies(more, 2, &record);
    EXPECT_EQ(record.u32Count, 3u);
    EXPECT_FLOAT_EQ(record.fSumNoise, 126.0f);
    EXPECT_FLOAT_EQ(record.fMeanNoise, 42.0f);
    EXPECT_FLOAT_EQ(record.fSumSpeech, 216.0f);
    EXPECT_FLOAT_EQ(record.fMeanSpeech, 72.0f);
}

} // namespace
} // namespace traintest
