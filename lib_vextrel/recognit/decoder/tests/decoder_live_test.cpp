// Live recognition: espeak-ng words played by the clip feeder over a noise bed into the instance's
// audio input, the front-end thread finding the speech and the decoder thread decoding it against
// word models assembled from other espeak-ng variants of the same words (the tools' builder), with
// the results as event 3 records and then event 8; utterance after utterance in one run.
#include "lib_vextrel/recognit/decoder/tests/DecoderTestSupport.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "testing/support/Files.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"
#include "tools/recogtools/RecogTools.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using recogtest::EngineTestEnvironment;
using recogtest::PolledEvent;

const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("decoder-live-registry");

constexpr uint32_t BOUND_MS = 20000;
constexpr uint32_t STATES = 8;
constexpr int16_t NOISE_AMPLITUDE = 40;
const std::vector<std::string> WORDS = {"yes", "no", "stop"};

// Below this confidence the engine counts a word as of low confidence.
float lowConfidence() {
    float value = 0.0f;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Decode_LowConfidenceSensitivityThreshForAgc, &value, false);
    return value;
}

using recogtoolstest::Variant;
const Variant TRAINING[] = {{140, 40}, {160, 50}, {180, 60}, {200, 45}};
const Variant HELD_OUT[] = {{150, 55}, {190, 35}};

// One utterance as the decoder thread reported it: the records before event 8 and event 8's range.
struct Utterance {
    std::vector<RECOG_WORD_RESULT> words;
    uint32_t first = 0;
    uint32_t last = 0;
};

class DecoderLiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir("decoder-live");
        for (const std::string& word : WORDS) {
            for (const Variant& v : TRAINING)
                training[word].push_back(speak(word, v));
            for (const Variant& v : HELD_OUT)
                heldOut[word].push_back(speak(word, v));
        }
    }
    static void TearDownTestSuite() {
        training.clear();
        heldOut.clear();
        delete dir;
        dir = nullptr;
    }

    static std::string speak(const std::string& word, const Variant& v) {
        return recogtoolstest::speakWord(dir->path(), word, v, 11025);
    }

    // The clips are analysed before the instance's threads run: the offline chain shares the front
    // end's tables.
    void SetUp() override {
        const recogtools::Audio noise = noiseBed();
        for (const auto& [word, files] : training)
            for (const std::string& file : files)
                examples[word].push_back(analyser.analyse(overNoise(recogtools::readWav(file), noise)));
        recogtest::EngineTestEnvironment::Options options;
        options.feeder.noiseBed.samples = noise.samples;
        // Only what is queued is played, so the frame ring still holds a queued utterance when the
        // decoder is started again.
        options.feeder.deliverBedWhenIdle = false;
        env = std::make_unique<EngineTestEnvironment>(options);
        // Each new silence PDF of the front end is logged.
        env->setParameter("GreyFalcon_Frontend_PrintUpdateSilenceHistogramEnable", "1");
        ASSERT_EQ(RECOG_SUCCESS, env->createInstance());
        recog = env->recog;
        ASSERT_NE(nullptr, recog->decoder);
        vocab = RECOGDAT_createVocab(recog);
        ASSERT_NE(vocab, nullptr);
    }
    void TearDown() override {
        if (HasFailure() && env)
            for (const std::wstring& line : env->log().texts(DidaruzuDovodoro::LOG_LEVEL_INFO))
                if (line.find(L"DECODER") != std::wstring::npos ||
                    line.find(L"Recognition") != std::wstring::npos ||
                    line.find(L"Reject") != std::wstring::npos)
                    printf("%ls\n", line.c_str());
        env.reset();
    }

    // The word, with its sensitivity from the parameters as the vocabulary gives it, and a model from
    // the tools' builder over the training variants; the log tables are the instance's.
    void addWord(const std::string& text) {
        add(text, RECOG_WORD_TYPE_CONTENT,
            recogtools::buildWordModel(text, examples.at(text), STATES, analyser),
            static_cast<uint32_t>(words.size() + 1));
    }
    // "&SIL" with the recognizer's silence model, which scores with the front end's silence PDFs.
    void addSilence() {
        ASSERT_NE(nullptr, recog->silenceModel);
        add(RECOG_SILENCE_WORD, RECOG_WORD_TYPE_SILENCE, recog->silenceModel, RECOG_WORD_ID_SILENCE);
    }
    void add(const std::string& text, uint32_t type, MODEL_WORD_MODEL* model, uint32_t id) {
        RECOG_WORD word = nullptr;
        ASSERT_EQ(RECOG_SUCCESS,
                  RECOG_addVocabWord(vocab, text.c_str(), static_cast<int32_t>(type), false, id, &word));
        ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&word->models, model));
        ASSERT_EQ(RECOG_SUCCESS, MODEL_addReference(model));
        words[text] = word;
    }
    // The feeder's bed, looped: three seconds of seeded white noise.
    static recogtools::Audio noiseBed() {
        recogtools::Audio audio;
        audio.sampleRate = 11025;
        uint32_t state = 7;
        for (int i = 0; i < 3 * 11025; ++i) {
            state = state * 1664525u + 1013904223u;
            audio.samples.push_back(static_cast<int16_t>(
                static_cast<int32_t>((state >> 16) % (2 * NOISE_AMPLITUDE + 1)) - NOISE_AMPLITUDE));
        }
        return audio;
    }

    // The clip as the feeder plays it from the start of the bed.
    static recogtools::Audio overNoise(recogtools::Audio audio, const recogtools::Audio& noise) {
        for (size_t i = 0; i < audio.samples.size(); ++i)
            audio.samples[i] = static_cast<int16_t>(
                std::clamp(audio.samples[i] + noise.samples[i % noise.samples.size()], -32768, 32767));
        return audio;
    }

    // Silence, one of the words, silence.
    RECOG_GRAMMAR grammarOf(const std::vector<std::string>& choice) {
        return decodertest::makeSlotGrammar(recog, vocab, words,
                                            {{RECOG_SILENCE_WORD}, choice, {RECOG_SILENCE_WORD}});
    }

    // Silence and all the words in the vocabulary, the grammar of silence, one of choice and
    // silence, the decoder started on it and a silence PDF built; null when a step failed.
    RECOG_GRAMMAR listen(const std::vector<std::string>& choice) {
        addSilence();
        for (const std::string& word : WORDS)
            addWord(word);
        RECOG_GRAMMAR grammar = grammarOf(choice);
        start(grammar);
        awaitSilencePdf();
        return HasFatalFailure() ? nullptr : grammar;
    }

    void start(RECOG_GRAMMAR grammar) {
        env->polled.clear();
        const DECODER_HINT_LIST hints;
        ASSERT_EQ(RECOG_SUCCESS, DECODER_sendStart(recog, grammar, grammar->firstNode, nullptr, 0,
                                                   RECOG_START_MODE_START, 0, 0, &hints));
        ASSERT_TRUE(env->waitForEvent(RECOG_EVENT_RECOGNITION_STARTED, BOUND_MS));
        env->polled.clear();
    }
    // The decoder scores silence with the front end's silence PDF, which is uniform until the front
    // end has built one from background frames: the bed alone until then.
    void awaitSilencePdf() {
        env->feeder->queueSilence(8 * 11025);
        ASSERT_TRUE(env->log().waitFor(L"Stream = 3, PDF", 1, std::chrono::milliseconds(BOUND_MS)));
    }

    // Plays the file and waits for its utterance's end.
    Utterance say(const std::string& file) {
        env->feeder->queueClipFile(file);
        return result(file);
    }
    // The next utterance's end and its records.
    Utterance result(const std::string& file) {
        Utterance u;
        const auto stopped = env->waitForEvent(RECOG_EVENT_RECOGNITION_STOPPED, BOUND_MS);
        EXPECT_TRUE(stopped.has_value()) << file;
        if (!stopped)
            return u;
        memcpy(&u.first, stopped->data.data(), 4);
        memcpy(&u.last, stopped->data.data() + 4, 4);
        for (const PolledEvent& e : env->polled) {
            if (e.number == RECOG_EVENT_RECOGNITION_STOPPED)
                break;
            if (e.number != RECOG_EVENT_RECOGNITION)
                continue;
            RECOG_WORD_RESULT w{};
            memcpy(&w, e.data.data(), RECOG_WORD_RESULT_EVENT_SIZE);
            u.words.push_back(w);
        }
        env->polled.clear();
        return u;
    }

    // The vocabulary words of the utterance.
    static std::vector<RECOG_WORD_RESULT> spoken(const Utterance& u) {
        std::vector<RECOG_WORD_RESULT> out;
        for (const RECOG_WORD_RESULT& w : u.words)
            if (w.bRealWord)
                out.push_back(w);
        return out;
    }
    static std::string textOf(const RECOG_WORD_RESULT& w) { return w.hVocabWord ? w.hVocabWord->text : "?"; }

    static testsupport::TempDir* dir;
    static std::map<std::string, std::vector<std::string>> training;
    static std::map<std::string, std::vector<std::string>> heldOut;

    std::unique_ptr<EngineTestEnvironment> env;
    RECOG_HANDLE recog = nullptr;
    RECOG_VOCAB vocab = nullptr;
    std::map<std::string, RECOG_WORD> words;
    recogtools::UtteranceAnalyser analyser;
    std::map<std::string, std::vector<recogtools::Utterance>> examples;
};

testsupport::TempDir* DecoderLiveTest::dir = nullptr;
std::map<std::string, std::vector<std::string>> DecoderLiveTest::training;
std::map<std::string, std::vector<std::string>> DecoderLiveTest::heldOut;

TEST_F(DecoderLiveTest, HeldOutVariantsAreRecognisedOneUtteranceAfterAnother) {
    RECOG_GRAMMAR grammar = listen(WORDS);
    ASSERT_NE(nullptr, grammar);
    for (size_t variant = 0; variant < std::size(HELD_OUT); ++variant)
        for (const std::string& word : WORDS) {
            const std::string file = heldOut.at(word)[variant];
            const Utterance u = say(file);
            ASSERT_FALSE(u.words.empty()) << file;
            // The records tile the utterance: the first starts at its first frame, each follows the
            // one before, and together they end at its last frame; silence either side of the word
            // shows that neither end of the speech was cut off.
            uint32_t next = u.first;
            for (const RECOG_WORD_RESULT& w : u.words) {
                EXPECT_EQ(next, w.u32AbsoluteStartFrame) << file << " " << textOf(w);
                next = w.u32AbsoluteStartFrame + w.u32Length;
            }
            EXPECT_EQ(u.last + 1, next) << file;
            EXPECT_EQ(RECOG_SILENCE_WORD, textOf(u.words.front())) << file;
            EXPECT_EQ(RECOG_SILENCE_WORD, textOf(u.words.back())) << file;
            const std::vector<RECOG_WORD_RESULT> vocabulary = spoken(u);
            ASSERT_EQ(1u, vocabulary.size()) << file;
            EXPECT_EQ(word, textOf(vocabulary[0])) << file;
            EXPECT_EQ(RECOG_WORD_STATUS_ACCEPT, vocabulary[0].i32Status) << file;
            EXPECT_GE(vocabulary[0].fConfidence, lowConfidence()) << file;
            // The next utterance is decoded once the decoder is started again from idle.
            start(grammar);
        }
}

// Speech that starts while the decoder is busy with the utterance before it is queued, and decoded
// from its queued start once the decoder is started again.
TEST_F(DecoderLiveTest, AStartOfSpeechBeforeTheNextStartIsQueuedAndDecodedFromThere) {
    RECOG_GRAMMAR grammar = listen(WORDS);
    ASSERT_NE(nullptr, grammar);
    const std::string first = heldOut.at("yes")[1], second = heldOut.at("stop")[1];
    env->feeder->queueClipFile(first);
    env->feeder->queueClipFile(second);
    const Utterance u1 = result(first);
    ASSERT_TRUE(env->log().waitFor(L"DECODER: Enqueueing Start of speech at frame", 1,
                                   std::chrono::milliseconds(BOUND_MS)));
    start(grammar);
    const Utterance u2 = result(second);
    EXPECT_TRUE(
        env->log().waitFor(L"Starting from queued start of speech frame", 1, std::chrono::milliseconds(0)));

    const std::vector<RECOG_WORD_RESULT> w1 = spoken(u1), w2 = spoken(u2);
    ASSERT_EQ(1u, w1.size());
    ASSERT_EQ(1u, w2.size());
    EXPECT_EQ("yes", textOf(w1[0]));
    EXPECT_EQ("stop", textOf(w2[0]));
    EXPECT_EQ(RECOG_WORD_STATUS_ACCEPT, w2[0].i32Status);
    EXPECT_GT(u2.first, u1.last);
    EXPECT_EQ(u2.first, u2.words.front().u32AbsoluteStartFrame);
}

// The silence word scores with the front end's silence PDF itself: after the utterance the
// recognizer's silence model points at the ring entry its last frame was made with, one the front
// end built from the bed, and a change to that entry changes the decoder's silence score.
TEST_F(DecoderLiveTest, SilenceIsScoredWithTheRingEntryOfTheFrameNotACopy) {
    RECOG_GRAMMAR grammar = listen(WORDS);
    ASSERT_NE(nullptr, grammar);
    ASSERT_FALSE(say(heldOut.at("no")[0]).words.empty());

    RECOG_DECODER_STRUCT* pds = &recog->decoder->recogDecoderStruct[RECOGDAT_ONLINE_DECODER];
    FEVQ_SILENCE_PDF_RING& ring = recog->frontend->sSilencePDFRingBuffer;
    // The frame lock orders this against the front end's frames, the ring lock against its PDFs.
    struct FrameLock {
        RECOG_HANDLE recog;
        explicit FrameLock(RECOG_HANDLE r) : recog(r) { FRONTEND_lockFrames(recog); }
        ~FrameLock() { FRONTEND_unlockFrames(recog); }
    };
    {
        const FrameLock frames(recog);
        DidaruzuDovodoro::OSIL::Guard guard(ring.lock);
        auto* pdf = const_cast<FEVQ_SILENCE_PDF*>(pds->currentFrame.pSilencePdf);
        ASSERT_NE(nullptr, pdf);
        ASSERT_NE(&ring.aPdf[0], pdf) << "still the uniform PDF of the reset";
        ASSERT_EQ(recog->silenceModel, pds->pSilenceModel);
        ASSERT_NE(nullptr, recog->silenceModel->paDistributions);
        for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
            EXPECT_EQ(pdf->au16Cost[k], recog->silenceModel->paDistributions[0]->apStream[k]) << k;

        // The best codeword of stream 0 costs 1000 more per unit of its weight.
        const FEVQ_PAIR& best = pds->currentFrame.vqFrame.aStream[0][0];
        ASSERT_GT(best.u8Weight, 0);
        uint16_t& cost = pdf->au16Cost[0][static_cast<uint8_t>(best.s8Codeword)];
        const uint16_t kept = cost;
        ASSERT_LT(kept, 60000);
        const int32_t before = DECODER_silenceFrameScore(pds);
        cost = static_cast<uint16_t>(kept + 1000);
        const int32_t after = DECODER_silenceFrameScore(pds);
        cost = kept;
        EXPECT_NEAR(before - (1000 * best.u8Weight >> 8), after, 1) << before;
    }
}

// A site's sensitivity between the confidences of spoken words (about 8 to 12 here) and of a word
// outside the grammar (its nearest word in it, about 1 to 3): the word outside is rejected for its
// score, a word of the grammar is accepted.
constexpr float SENSITIVITY = 5.0f;
TEST_F(DecoderLiveTest, AWordOutsideTheGrammarIsRejectedBelowTheSensitivity) {
    env->setParameter("GreyFalcon_Decode_Sensitivity", std::to_string(SENSITIVITY));
    RECOG_GRAMMAR grammar = listen({"yes", "no"});
    ASSERT_NE(nullptr, grammar);
    const std::vector<RECOG_WORD_RESULT> inGrammar = spoken(say(heldOut.at("yes")[0]));
    ASSERT_EQ(1u, inGrammar.size());
    EXPECT_EQ("yes", textOf(inGrammar[0]));
    EXPECT_EQ(RECOG_WORD_STATUS_ACCEPT, inGrammar[0].i32Status);

    start(grammar);
    const std::vector<RECOG_WORD_RESULT> outside = spoken(say(heldOut.at("stop")[0]));
    ASSERT_EQ(1u, outside.size());
    const RECOG_WORD_RESULT& w = outside[0];
    EXPECT_TRUE(textOf(w) == "yes" || textOf(w) == "no") << textOf(w);
    EXPECT_EQ(SENSITIVITY, w.fThreshold);
    EXPECT_LT(w.fConfidence, w.fThreshold);
    EXPECT_EQ(RECOG_WORD_STATUS_REJECT, w.i32Status);
    EXPECT_EQ(1, w.bRejected);
}

} // namespace
