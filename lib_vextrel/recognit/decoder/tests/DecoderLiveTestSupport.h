// Live recognition fixture: espeak-ng words played by the clip feeder over a noise bed into the
// instance's audio input, the front-end thread finding the speech and the decoder thread decoding it
// against word models assembled from other espeak-ng variants of the same words (the tools'
// builder), with each utterance's event 3 records and event 8 range.
#pragma once

#include "lib_vextrel/recognit/decoder/tests/DecoderTestSupport.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "testing/support/Files.h"
#include "tools/recogtools/RecogTools.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace decodertest {

using recogtest::EngineTestEnvironment;
using recogtest::PolledEvent;

inline constexpr uint32_t LIVE_BOUND_MS = 20000;
inline constexpr uint32_t LIVE_STATES = 8;
inline constexpr int16_t LIVE_NOISE_AMPLITUDE = 40;
inline const std::vector<std::string> WORDS = {"yes", "no", "stop"};

using recogtoolstest::Variant;
inline const Variant TRAINING[] = {{140, 40}, {160, 50}, {180, 60}, {200, 45}};
inline const Variant HELD_OUT[] = {{150, 55}, {190, 35}};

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
        configure();
        if (HasFatalFailure())
            return;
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
                    line.find(L"Reject") != std::wstring::npos ||
                    line.find(L"AUTOTRAIN") != std::wstring::npos)
                    printf("%ls\n", line.c_str());
        env.reset();
    }

    // The word, with its sensitivity from the parameters as the vocabulary gives it, and a model from
    // the tools' builder over the training variants; the log tables are the instance's.
    void addWord(const std::string& text) {
        add(text, RECOG_WORD_TYPE_CONTENT,
            recogtools::buildWordModel(text, examples.at(text), LIVE_STATES, analyser),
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
                static_cast<int32_t>((state >> 16) % (2 * LIVE_NOISE_AMPLITUDE + 1)) - LIVE_NOISE_AMPLITUDE));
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
    RECOG_GRAMMAR listen(const std::vector<std::string>& choice, uint8_t collect = 0) {
        addSilence();
        for (const std::string& word : WORDS)
            addWord(word);
        RECOG_GRAMMAR grammar = grammarOf(choice);
        start(grammar, collect);
        awaitSilencePdf();
        return HasFatalFailure() ? nullptr : grammar;
    }

    // A start request (mode 0) with the collect flag.
    void start(RECOG_GRAMMAR grammar, uint8_t collect = 0) {
        env->polled.clear();
        const DECODER_HINT_LIST hints;
        ASSERT_EQ(RECOG_SUCCESS, DECODER_sendStart(recog, grammar, grammar->firstNode, nullptr, 0,
                                                   RECOG_START_MODE_START, 0, collect, &hints));
        ASSERT_TRUE(env->waitForEvent(RECOG_EVENT_RECOGNITION_STARTED, LIVE_BOUND_MS));
        env->polled.clear();
    }
    // The decoder scores silence with the front end's silence PDF, which is uniform until the front
    // end has built one from background frames: the bed alone until then.
    void awaitSilencePdf() {
        env->feeder->queueSilence(8 * 11025);
        ASSERT_TRUE(env->log().waitFor(L"Stream = 3, PDF", 1, std::chrono::milliseconds(LIVE_BOUND_MS)));
    }

    // Plays the file and waits for its utterance's end.
    Utterance say(const std::string& file) {
        env->feeder->queueClipFile(file);
        return result(file);
    }
    // The next utterance's end and its records.
    Utterance result(const std::string& file) {
        Utterance u;
        const auto stopped = env->waitForEvent(RECOG_EVENT_RECOGNITION_STOPPED, LIVE_BOUND_MS);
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

    // Parameters read at the instance's creation.
    virtual void configure() {}

    inline static testsupport::TempDir* dir = nullptr;
    inline static std::map<std::string, std::vector<std::string>> training;
    inline static std::map<std::string, std::vector<std::string>> heldOut;

    std::unique_ptr<EngineTestEnvironment> env;
    RECOG_HANDLE recog = nullptr;
    RECOG_VOCAB vocab = nullptr;
    std::map<std::string, RECOG_WORD> words;
    recogtools::UtteranceAnalyser analyser;
    std::map<std::string, std::vector<recogtools::Utterance>> examples;
};

} // namespace decodertest
