// Test support of the training role: an engine instance in the engine test environment with a
// vocabulary of given words, an operator, the training record, and readers of the prompt list and
// the training queue; for the live training thread, tone-burst clips and a fixture that follows a
// training through its events and answers its prompts.
#pragma once

#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "lib_vextrel/recognit/training/TRAIN.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "testing/support/Files.h"
#include "testing/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace traintest {

// Data root, registry and configuration of this process only.
inline const auto& g_root = testsupport::processDataRoot();
inline testsupport::TempRegistry g_registry("training-registry");

struct PromptView {
    std::string text;
    int repetitions = 0;
    bool embedded = false;
    bool inEmbedded = false;
    bool doNotTrain = false;
    bool operator==(const PromptView&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PromptView& p) {
    return out << "{\"" << p.text << "\", " << p.repetitions << (p.embedded ? ", embedded" : "")
               << (p.inEmbedded ? ", in-embedded" : "") << (p.doNotTrain ? ", do-not-train" : "") << "}";
}

// Tab-enclosed phrase text of the words.
inline std::string phrase(const std::vector<std::string>& words) {
    std::string text = "\t";
    for (const std::string& word : words)
        text += word + "\t";
    return text;
}

// The VQ file name of a repetition of operator OP1.
inline std::string vqName(const std::string& text, uint8_t repetition, bool adapting = false) {
    char name[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
    uint32_t length = sizeof name;
    EXPECT_EQ(TRAIN_buildVqFileName(name, "OP1", text.c_str(), repetition, &length, adapting), RECOG_SUCCESS);
    return name;
}

// Writes a VQ file of one frame for each of the repetitions of the text of operator OP1.
// The VQ file of operator "OP1"'s repetition r of the prompt: the frames, then the trailer.
inline void storeVqRepetition(const std::string& text, uint32_t r, const UTTERANCE_VQ_FRAME* frames,
                              size_t count, const UTTERANCE_TRAILER_STRUCT& trailer, bool adapting = false) {
    char name[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
    uint32_t length = sizeof name;
    ASSERT_EQ(TRAIN_buildVqFileName(name, "OP1", text.c_str(), uint8_t(r), &length, adapting), RECOG_SUCCESS);
    std::unique_ptr<Recognizer::RecognizerIncomingFile> file;
    ASSERT_EQ(TRAIN_createVqUtteranceFile(name, &file), RECOG_SUCCESS);
    ASSERT_TRUE(file->write(frames, uint32_t(count * sizeof *frames)));
    ASSERT_EQ(TRAIN_writeVqUtteranceTrailer(file.get(), &trailer), RECOG_SUCCESS);
    ASSERT_TRUE(file->commit());
}

inline void storeRepetitions(const std::string& text, uint32_t repetitions, uint32_t first = 0) {
    const UTTERANCE_VQ_FRAME frame{};
    for (uint32_t r = first; r < first + repetitions; ++r)
        ASSERT_NO_FATAL_FAILURE(storeVqRepetition(text, r, &frame, 1, UTTERANCE_TRAILER_STRUCT{}));
}

class TrainingTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = std::make_unique<recogtest::EngineTestEnvironment>(environmentOptions());
        // Order tests read the list as built; shuffling has tests of its own.
        env->setParameter("GreyFalcon_Train_RandomizeEnable", "0");
    }
    void TearDown() override { env.reset(); }
    virtual recogtest::EngineTestEnvironment::Options environmentOptions() const { return {}; }

    // The instance, the training record without its training thread (see holdTrainingThread), a
    // vocabulary of the words and the operator "OP1", set as the training's operator.
    void start(const std::vector<std::string>& words) {
        ASSERT_NO_FATAL_FAILURE(startWithThreads(words));
        holdTrainingThread();
        training->user = user;
    }

    // The same with the training thread running: the operator is given with a training start.
    void startWithThreads(const std::vector<std::string>& words) {
        ASSERT_EQ(env->createInstance(), RECOG_SUCCESS);
        recog = env->recog;
        training = recog->training;
        ASSERT_NE(training, nullptr) << "the instance makes the training record";
        ASSERT_EQ(BUILDGRAMMAR_createVocab(recog, &vocab), RECOG_SUCCESS);
        uint32_t id = 1;
        for (const std::string& text : words) {
            RECOG_WORD word = nullptr;
            ASSERT_EQ(RECOG_addTaskWord(vocab, text.c_str(), id++, &word), RECOG_SUCCESS) << text;
        }
        user = RECOGDAT_createUser(recog, "OP1", -1);
        ASSERT_NE(user, nullptr);
    }

    // The training API and the prompt list are looked at without the training thread: it is
    // stopped, and the training queue connected again so that the test reads what is sent to it.
    void holdTrainingThread() {
        ASSERT_NE(training->thread, nullptr);
        ASSERT_EQ(SYSMSG_send(TRAIN_NO_QUEUE, training->queueId, RECOG_TRAIN_SYSMSG_EXIT, nullptr, 0, 2),
                  PMS_SUCCESS);
        ASSERT_TRUE(Recognizer::RecognizerThread_stopAndDelete(training->thread));
        training->thread = nullptr;
        // The helper thread reads the id under the lock.
        DidaruzuDovodoro::OSIL::Guard guard(training->lock);
        ASSERT_EQ(SYSMSG_connect(RECOG_TRAIN_QUEUE_NAME, sizeof(FRONTEND_FRAME), &training->queueId),
                  PMS_SUCCESS);
    }

    RECOG_WORD word(const std::string& text) { return RECOGDAT_findWordNode(vocab, text.c_str()); }

    // The offline decode of the frames over the grammar.
    DECODER_RESULT_LIST decode(RECOG_GRAMMAR grammar, const std::vector<FEVQ_FRAME>& frames) {
        DECODER_initOffline(recog, grammar);
        std::vector<const FEVQ_FRAME*> pointers;
        for (const FEVQ_FRAME& f : frames)
            pointers.push_back(&f);
        const DECODER_OBSERVATION_LIST observations{uint16_t(pointers.size()), pointers.data()};
        DECODER_RESULT_LIST results{};
        EXPECT_EQ(DECODER_decodeOffline(recog, &observations, &results), RECOG_SUCCESS);
        DECODER_cleanup(recog, &recog->decoder->recogDecoderStruct[RECOGDAT_OFFLINE_DECODER]);
        return results;
    }

    // The content words of the offline decode of the frames over a grammar of one word out of the
    // words.
    std::string recognise(const std::vector<std::string>& words, const std::vector<FEVQ_FRAME>& frames) {
        RECOG_GRAMMAR grammar = nullptr;
        EXPECT_EQ(RECOG_createGrammar(recog, vocab, &grammar), RECOG_SUCCESS);
        RECOG_GRAMMAR_NODE_HANDLE startNode = nullptr;
        EXPECT_EQ(RECOG_addGrammarNode(grammar, 0, RECOG_START_NODE_NAME, &startNode), RECOG_SUCCESS);
        for (const std::string& w : words)
            EXPECT_EQ(RECOG_addGrammarLink(grammar, word(w), startNode, nullptr, nullptr), RECOG_SUCCESS);
        EXPECT_EQ(RECOG_compileGrammar(grammar, false), RECOG_SUCCESS);
        const DECODER_RESULT_LIST results = decode(grammar, frames);
        RECOG_freeGrammar(grammar);
        std::string text;
        for (uint32_t i = 0; i < results.u32Count; ++i)
            if (results.aWords[i].hVocabWord != nullptr && results.aWords[i].hVocabWord->isContent)
                text += (text.empty() ? "" : " ") + std::string(results.aWords[i].hVocabWord->text);
        return text;
    }

    void writeFlash(const std::string& name, const std::string& content) {
        testsupport::writeFile(env->flashPath(name), content);
    }

    std::vector<PromptView> prompts() const {
        std::vector<PromptView> out;
        for (LIST_NODE* node = LIST_getFirst(&training->prompts); node != nullptr;
             node = LIST_getNext(node)) {
            auto* p = reinterpret_cast<TRAIN_PROMPT*>(node);
            out.push_back(
                {p->text, p->repetitions, p->embedded != 0, p->inEmbedded != 0, p->doNotTrain != 0});
        }
        return out;
    }

    std::optional<PromptView> prompt(const std::string& text) const {
        for (const PromptView& p : prompts())
            if (p.text == text)
                return p;
        return std::nullopt;
    }

    // The next message of the training queue within the bound.
    std::optional<PMS_MSG_HEADER> receive(uint32_t timeoutMs = 5000) {
        PMS_MSG_HEADER header{};
        std::vector<uint8_t> data(sizeof(FRONTEND_FRAME));
        if (SYSMSG_receive(training->queueId, &header, data.data(), timeoutMs) != PMS_SUCCESS)
            return std::nullopt;
        return header;
    }

    std::unique_ptr<recogtest::EngineTestEnvironment> env;
    RECOG_HANDLE recog = nullptr;
    TRAIN_SYSTEM* training = nullptr;
    RECOG_VOCAB vocab = nullptr;
    RECOG_USER user = nullptr;
};

// ---- Live training over the clip feeder ----------------------------------------------------------

// Bound of the waits of the live training tests; the feeder's rate.
inline constexpr uint32_t BOUND_MS = 20000;
inline constexpr uint32_t RATE = 11025;

// Half a second of quiet, a 0.4-s tone, a second of quiet: one utterance for the energy detector.
inline recogtest::Clip burst() {
    return recogtest::toneBurstClip(700.0, 8000.0, RATE / 2, RATE * 4 / 10, RATE);
}

// Two bursts with a gap: the first one's padded speech ends within the gap, the second starts
// again before the end silence (1.5 s) is over.
inline recogtest::Clip twoBursts() {
    recogtest::Clip clip = recogtest::toneBurstClip(700.0, 8000.0, RATE / 2, RATE * 4 / 10, RATE);
    clip.samples.resize(RATE / 2 + RATE * 4 / 10 + RATE * 11 / 10);
    const std::vector<int16_t> second = recogtest::toneSamples(700.0, 8000.0, RATE * 4 / 10);
    clip.samples.insert(clip.samples.end(), second.begin(), second.end());
    clip.samples.resize(clip.samples.size() + 3 * RATE);
    return clip;
}

inline std::string textAt(const recogtest::PolledEvent& event, size_t offset) {
    return std::string(reinterpret_cast<const char*>(event.data.data() + offset));
}

inline uint32_t wordAt(const recogtest::PolledEvent& event, size_t offset) {
    uint32_t value = 0;
    memcpy(&value, event.data.data() + offset, sizeof value);
    return value;
}

// An instance with its training thread running over the clip feeder; prompts answered by the test.
class TrainingThreadTest : public TrainingTest {
protected:
    recogtest::EngineTestEnvironment::Options environmentOptions() const override {
        recogtest::EngineTestEnvironment::Options options;
        // Paced while idle, so the front end does not run a ring ahead of a held-up thread.
        options.feeder.idleBedSpeedup = 16;
        return options;
    }
    void SetUp() override {
        TrainingTest::SetUp();
        cursor = 0;
        env->setParameter("GreyFalcon_SpeechDetect_DetectorType", "1");
        env->setParameter("GreyFalcon_Train_EmbeddedRepetitions", "0");
        env->setParameter("GreyFalcon_Train_DiscreteRepetitions", "2");
        env->setParameter("GreyFalcon_Train_DeleteVqFilesEnable", "0");
    }
    void TearDown() override {
        if (HasFailure() && env)
            for (const std::wstring& line : env->log().texts(DidaruzuDovodoro::LOG_LEVEL_INFO))
                if (line.find(L"TRAIN") != std::wstring::npos ||
                    line.find(L"SPCHDET") != std::wstring::npos ||
                    line.find(L"AUDIO_COLLECTION") != std::wstring::npos ||
                    line.find(L"ASSERT") != std::wstring::npos)
                    printf("%ls\n", line.c_str());
        TrainingTest::TearDown();
    }

    // The instance (parameters set before) with the front end at its initial gain.
    void start(const std::vector<std::string>& words) {
        ASSERT_NO_FATAL_FAILURE(startWithThreads(words));
        FRONTEND_resetSignalState(recog, 0.0f);
    }

    // The next event of that number after those already taken; nothing within the bound.
    std::optional<recogtest::PolledEvent> next(uint32_t number, uint32_t timeoutMs = BOUND_MS) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (; cursor < env->polled.size(); ++cursor)
                if (env->polled[cursor].number == number)
                    return env->polled[cursor++];
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            recogtest::PolledEvent event;
            event.data.resize(RECOG_EVENT_DATA_SIZE);
            if (RECOG_pollEvent(recog, uint32_t(left.count()), event.number, event.data.data()) ==
                RECOG_SUCCESS)
                env->polled.push_back(event);
        }
    }

    // The numbers of the events so far (those still queued drained first).
    std::vector<uint32_t> numbers() {
        for (const recogtest::PolledEvent& e : env->drainEvents())
            env->polled.push_back(e);
        std::vector<uint32_t> out;
        for (const recogtest::PolledEvent& e : env->polled)
            out.push_back(e.number);
        return out;
    }

    size_t countOf(uint32_t number) {
        const std::vector<uint32_t> all = numbers();
        return size_t(std::count(all.begin(), all.end(), number));
    }

    // Takes the next prompt (event 14) and returns its prompt name; empty when none came.
    std::string takePrompt() {
        const auto prompt = next(RECOG_EVENT_TRAIN_PROMPT);
        EXPECT_TRUE(prompt.has_value()) << "no prompt";
        return prompt ? textAt(*prompt, TRAIN_MAX_PATH + 1) : std::string();
    }

    // The application has spoken the prompt; returns once the training thread has taken that in.
    void promptDone() {
        const size_t seen = env->events->events(0x108).size();
        ASSERT_EQ(RECOG_trainPromptDone(recog), RECOG_SUCCESS);
        ASSERT_TRUE(env->events->waitFor(0x108, seen + 1, BOUND_MS));
    }

    // Prompt, prompt done, then the clip: the next prompt name.
    std::string answer(const recogtest::Clip& clip) {
        const std::string name = takePrompt();
        promptDone();
        env->feeder->queueClip(clip);
        return name;
    }

    // After the prompt was taken: the clip heard as the same audio whatever the threads' timing
    // (with a feeder that plays only what is queued): the rest of the last repetition is heard
    // before the prompt ends, and the clip goes in one piece with bed before and after it once the
    // training listens for it.
    void speakInBed(const recogtest::Clip& clip, uint32_t leadSamples, uint32_t tailSamples) {
        EXPECT_TRUE(env->feeder->waitUntilDelivered(BOUND_MS) && env->feeder->waitUntilReturned(BOUND_MS));
        promptDone();
        env->feeder->queueClipInBed(clip, leadSamples, tailSamples);
    }

    bool waitForLog(const std::wstring& fragment, size_t times = 1) {
        return env->log().waitFor(fragment, times, std::chrono::milliseconds(BOUND_MS));
    }

    // The training gave the front end up: its reset is done on the front end's thread.
    void expectFrontEndReleased() {
        EXPECT_TRUE(waitForLog(L"FRONTEND:  Resetting and cleaning Frontend Ring buffers"));
        EXPECT_EQ(recog->frontend->sysmsgCustomerID.load(), PMS_INVALID_ID_NUM);
        EXPECT_EQ(recog->frontend->frontendState.load(), uint32_t(FRONTEND_IDLE));
    }

    // Waits for the end of the training (event 26) and for the recognizer to be idle again.
    void expectDone() {
        ASSERT_TRUE(next(RECOG_EVENT_TRAIN_DONE).has_value());
        EXPECT_EQ(recog->mode.load(), RECOG_MODE_IDLE);
    }

    // Speech of the repetition began (event 17 with 0), then it was accepted (17 with 1).
    void expectAccepted() {
        const auto started = next(RECOG_EVENT_TRAIN_UTTERANCE);
        ASSERT_TRUE(started.has_value());
        EXPECT_EQ(wordAt(*started, 0), 0u);
        const auto accepted = next(RECOG_EVENT_TRAIN_UTTERANCE);
        ASSERT_TRUE(accepted.has_value());
        EXPECT_EQ(wordAt(*accepted, 0), 1u);
    }

    size_t cursor = 0;
};

} // namespace traintest
