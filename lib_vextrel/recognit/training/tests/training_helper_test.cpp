// The training helper: batch sizes and the order of repetitions, stored repetitions taken as
// recorded, the final hand-over, the helper thread's replies on the training queue (abort while
// the trainer runs), and what the hand-over of trained models reports and deletes.
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "lib_vextrel/recognit/training/TRAINHELPER.h"
#include "lib_vextrel/recognit/training/TRBW.h"
#include "lib_vextrel/recognit/training/tests/TrainingTestSupport.h"
#include "lib_vextrel/recognit/wer/WER.h"
#include "tools/recogtools/RecogTools.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace traintest {
namespace {

struct Sent {
    uint16_t type = 0;
    uint32_t firstPosition = 0;
    uint16_t count = 0;
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << "{" << s.type << ", " << s.firstPosition << ", " << s.count << "}";
}

struct Reply {
    uint16_t type = 0;
    std::optional<uint32_t> value; // the 32-bit data, when there is some
};

std::string fileName(RECOG_STATUS (*build)(char*, const char*, const char*, uint8_t, uint32_t*),
                     const std::string& text, uint8_t repetition) {
    char name[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
    uint32_t length = sizeof name;
    EXPECT_EQ(build(name, "OP1", text.c_str(), repetition, &length), RECOG_SUCCESS);
    return name;
}

std::string vqName(const std::string& text, uint8_t repetition) {
    return fileName([](char* out, const char* a, const char* b, uint8_t r,
                       uint32_t* length) { return TRAIN_buildVqFileName(out, a, b, r, length, false); },
                    text, repetition);
}

class TrainingHelperTest : public TrainingTest {
protected:
    void TearDown() override {
        stopHelper();
        TrainingTest::TearDown();
        // Cases of a table start over with SetUp; the records went with the instance.
        recog = nullptr;
        training = nullptr;
        vocab = nullptr;
        user = nullptr;
    }

    // The instance with the words and the operator, and the training and helper queues to this
    // test: the instance's own training and helper threads are stopped, so the test reads both
    // queues itself and runs a helper thread only where it wants one.
    void startWith(const std::vector<std::string>& words) {
        ASSERT_NO_FATAL_FAILURE(startWithThreads(words));
        // The helper first, as at shutdown: the training thread's end clears the queue it reads.
        stopThread(training->helperThread, training->helperQueueId, RECOG_TRAIN_HELPER_SYSMSG_EXIT);
        stopThread(training->thread, training->queueId, RECOG_TRAIN_SYSMSG_EXIT);
        ASSERT_TRUE(connectQueue(RECOG_TRAIN_HELPER_QUEUE_NAME, TRAIN_HELPER_QUEUE_MESSAGE_SIZE,
                                 &training->helperQueueId));
        ASSERT_TRUE(connectQueue(RECOG_TRAIN_QUEUE_NAME, sizeof(FRONTEND_FRAME), &training->queueId));
        training->user = user;
    }

    void stopThread(Recognizer::RecognizerThread*& thread, uint16_t queue, uint16_t exitType) {
        if (thread == nullptr)
            return;
        SYSMSG_send(TRAIN_NO_QUEUE, queue, exitType, nullptr, 0, 2);
        EXPECT_TRUE(Recognizer::RecognizerThread_stopAndDelete(thread));
        thread = nullptr;
    }

    // The queue of that name, connected now unless it is still connected.
    static bool connectQueue(const char* name, uint16_t size, uint16_t* id) {
        return SYSMSG_getIdFromName(name, id) == PMS_SUCCESS || SYSMSG_connect(name, size, id) == PMS_SUCCESS;
    }

    void addPrompt(const std::string& text, uint32_t repetitions, bool embedded = false,
                   bool reportNewModel = true) {
        ASSERT_EQ(TRAIN_addPrompt(recog, text.c_str(), repetitions, embedded, false, false, reportNewModel),
                  RECOG_SUCCESS)
            << text;
    }

    TRAIN_PROMPT* promptAt(uint16_t position) const {
        return reinterpret_cast<TRAIN_PROMPT*>(LIST_getAt(&training->prompts, position));
    }
    TRAIN_PROMPT* promptNamed(const std::string& text) const {
        for (LIST_NODE* node = LIST_getFirst(&training->prompts); node != nullptr; node = LIST_getNext(node))
            if (text == reinterpret_cast<TRAIN_PROMPT*>(node)->text)
                return reinterpret_cast<TRAIN_PROMPT*>(node);
        return nullptr;
    }

    // The helper queue's messages, without waiting.
    std::vector<Sent> sentToHelper() {
        std::vector<Sent> out;
        PMS_MSG_HEADER header{};
        TRAIN_HELPER_START_DATA data{};
        while (SYSMSG_receive(training->helperQueueId, &header, &data, 0) == PMS_SUCCESS) {
            Sent sent{header.msgType, 0, 0};
            if (header.msgType == RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING) {
                sent.firstPosition = data.firstPosition;
                sent.count = data.count;
            }
            out.push_back(sent);
        }
        return out;
    }

    void sendToHelper(uint16_t type, const TRAIN_HELPER_START_DATA* data = nullptr, uint16_t priority = 0) {
        ASSERT_EQ(SYSMSG_send(TRAIN_NO_QUEUE, training->helperQueueId, type, data,
                              data != nullptr ? uint16_t(sizeof *data) : uint16_t(0), priority),
                  PMS_SUCCESS);
    }

    std::optional<Reply> reply(uint32_t timeoutMs = 10000) {
        PMS_MSG_HEADER header{};
        std::vector<uint8_t> data(sizeof(FRONTEND_FRAME));
        if (SYSMSG_receive(training->queueId, &header, data.data(), timeoutMs) != PMS_SUCCESS)
            return std::nullopt;
        Reply r{header.msgType, std::nullopt};
        if (header.dataLen == sizeof(uint32_t)) {
            uint32_t value = 0;
            memcpy(&value, data.data(), sizeof value);
            r.value = value;
        }
        return r;
    }

    // Records every repetition the selection asks for, as the training thread would; the
    // (prompt, repetition) order and the batch sizes chosen.
    void recordAll(std::vector<std::string>* order, std::vector<uint16_t>* batches,
                   const std::function<void()>& afterEach = {}) {
        TRAIN_PROMPT* batchStart = nullptr;
        for (int guard = 0; guard < 1000; ++guard) {
            TRAIN_selectNextRepetition(recog);
            if (training->currentPrompt == nullptr)
                return;
            if (training->batch[0] != batchStart) {
                batchStart = training->batch[0];
                batches->push_back(training->batchCount);
            }
            const std::string text = training->currentPrompt->text;
            order->push_back(text + "_" + std::to_string(training->currentRepetition));
            ASSERT_NO_FATAL_FAILURE(storeRepetitions(text, 1, training->currentRepetition));
            if (afterEach)
                afterEach();
        }
        FAIL() << "the selection did not end";
    }

    void startHelper() {
        training->helperThread = Recognizer::RecognizerThread_create(
            TRAIN_helperMain, recog, "RECOG training helper", Recognizer::RECOG_THREAD_PRIORITY_LOWEST);
        ASSERT_NE(training->helperThread, nullptr);
    }
    // Ends a helper thread the test started; it disconnects the helper queue as it ends.
    void stopHelper() {
        if (training == nullptr || training->helperThread == nullptr)
            return;
        SYSMSG_send(TRAIN_NO_QUEUE, training->helperQueueId, RECOG_TRAIN_HELPER_SYSMSG_EXIT, nullptr, 0, 2);
        EXPECT_TRUE(Recognizer::RecognizerThread_stopAndDelete(training->helperThread));
        training->helperThread = nullptr;
        uint16_t id = 0;
        EXPECT_NE(SYSMSG_getIdFromName(RECOG_TRAIN_HELPER_QUEUE_NAME, &id), PMS_SUCCESS)
            << "the helper disconnects its queue";
        training->helperQueueId = TRAIN_NO_QUEUE;
    }

    bool ramFileExists(const std::string& name) const { return std::filesystem::exists(env->ramPath(name)); }
    void writeRamFile(const std::string& name) { testsupport::writeFile(env->ramPath(name), "x"); }
};

std::vector<std::string> numberedWords(int count) {
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i)
        words.push_back("w" + std::to_string(100 + i));
    return words;
}

// Batches of at most 8 prompts, the last two of a kind near in size; with the helper, each
// finished batch of plain words goes to the helper while the next one is recorded.
TEST_F(TrainingHelperTest, BatchSizesAndHandOverWhileRecording) {
    struct Case {
        int words;
        bool helper;
        std::vector<uint16_t> batches;
        std::vector<Sent> whileRecording; // 25000 messages before the last repetition was taken
    };
    const uint16_t START = RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING;
    const Case cases[] = {
        {20, true, {8, 6, 6}, {{START, 1, 8}, {START, 9, 6}}},
        {9, true, {5, 4}, {{START, 1, 5}}},
        {20, false, {8, 6, 6}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.words << " words, helper " << c.helper);
        const std::vector<std::string> words = numberedWords(c.words);
        ASSERT_NO_FATAL_FAILURE(startWith(words));
        for (const std::string& w : words)
            ASSERT_NO_FATAL_FAILURE(addPrompt(w, 1));
        training->useHelperThread = c.helper ? 1 : 0;

        std::vector<std::string> order;
        std::vector<uint16_t> batches;
        std::vector<Sent> sent;
        ASSERT_NO_FATAL_FAILURE(recordAll(&order, &batches, [&] {
            for (const Sent& s : sentToHelper())
                sent.push_back(s);
        }));
        EXPECT_EQ(batches, c.batches);
        EXPECT_EQ(order.size(), words.size());
        EXPECT_EQ(sent, c.whileRecording);

        // The selection that finds nothing left hands the last batch of plain words over.
        const std::vector<Sent> atEnd = sentToHelper();
        if (c.helper) {
            const uint16_t last = c.batches.back();
            EXPECT_EQ(atEnd, (std::vector<Sent>{{START, uint32_t(c.words - last + 1), last}}));
            for (const std::string& w : words)
                EXPECT_EQ(promptNamed(w)->state, TRAIN_PROMPT_BEING_TRAINED) << w;
        } else {
            EXPECT_TRUE(atEnd.empty());
            // Without the helper the final training covers the whole list.
            ASSERT_EQ(TRAIN_startFinalTraining(recog), RECOG_SUCCESS);
            EXPECT_EQ(sentToHelper(), (std::vector<Sent>{{START, 1, uint16_t(c.words)},
                                                         {RECOG_TRAIN_HELPER_SYSMSG_TRAINING_DONE}}));
            EXPECT_EQ(training->computation, 1);
            EXPECT_TRUE(env->waitForEvent(RECOG_EVENT_TRAIN_START_COMPUTATION, 5000).has_value());
        }
        TearDown();
        SetUp();
    }
}

// A second training on the same instance counts its batches afresh.
TEST_F(TrainingHelperTest, ANewPromptListCountsItsBatchesAfresh) {
    std::vector<std::string> words = numberedWords(40);
    ASSERT_NO_FATAL_FAILURE(startWith(words));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TRAIN_freePrompts(recog);
        for (int i = 0; i < 20; ++i)
            ASSERT_NO_FATAL_FAILURE(addPrompt(words[size_t(round * 20 + i)], 1));
        std::vector<std::string> order;
        std::vector<uint16_t> batches;
        ASSERT_NO_FATAL_FAILURE(recordAll(&order, &batches));
        EXPECT_EQ(batches, (std::vector<uint16_t>{8, 6, 6}));
    }
}

// A prompt sent back to recording is batched and counted again: with every prompt of its kind
// batched already it makes a batch of its own, and once the count has passed the prompts of the
// kind the difference wraps and the batch is a full one.
TEST_F(TrainingHelperTest, PromptsSentBackAreBatchedAgain) {
    const std::vector<std::string> words = numberedWords(12);
    ASSERT_NO_FATAL_FAILURE(startWith(words));
    for (const std::string& w : words)
        ASSERT_NO_FATAL_FAILURE(addPrompt(w, 1));
    ASSERT_TRUE(TRAIN_selectNextBatch(recog));
    ASSERT_EQ(training->batchCount, 6);
    for (uint16_t i = 0; i < 6; ++i)
        training->batch[i]->state = TRAIN_PROMPT_RECORDED;
    ASSERT_TRUE(TRAIN_selectNextBatch(recog));
    ASSERT_EQ(training->batchCount, 6);
    for (uint16_t i = 0; i < 6; ++i)
        training->batch[i]->state = TRAIN_PROMPT_RECORDED;
    EXPECT_FALSE(TRAIN_selectNextBatch(recog)) << "nothing is left to record";
    EXPECT_EQ(training->batchCount, 0);

    promptAt(3)->state = TRAIN_PROMPT_TO_RECORD;
    promptAt(9)->state = TRAIN_PROMPT_TO_RECORD;
    ASSERT_TRUE(TRAIN_selectNextBatch(recog));
    EXPECT_EQ(training->batchCount, 1) << "12 prompts, 12 batched: a batch of the first alone";
    EXPECT_EQ(training->batch[0], promptAt(3));
    EXPECT_EQ(training->batchedPerKind[TRAIN_KIND_DISCRETE], 13);

    promptAt(3)->state = TRAIN_PROMPT_RECORDED;
    for (uint16_t p : {1, 5, 7})
        promptAt(p)->state = TRAIN_PROMPT_TO_RECORD;
    ASSERT_TRUE(TRAIN_selectNextBatch(recog));
    EXPECT_EQ(training->batchCount, 4) << "the difference wrapped: all four left, up to eight";
}

// Consecutive prompts of a batch alternate, one repetition of each in turn.
TEST_F(TrainingHelperTest, RepetitionsOfABatchAlternate) {
    ASSERT_NO_FATAL_FAILURE(startWith({"apple", "pear", "plum"}));
    for (const char* w : {"apple", "pear", "plum"})
        ASSERT_NO_FATAL_FAILURE(addPrompt(w, 2));
    std::vector<std::string> order;
    std::vector<uint16_t> batches;
    ASSERT_NO_FATAL_FAILURE(recordAll(&order, &batches));
    EXPECT_EQ(order,
              (std::vector<std::string>{"apple_0", "pear_0", "plum_0", "apple_1", "pear_1", "plum_1"}));
    EXPECT_EQ(batches, (std::vector<uint16_t>{3}));
    for (const char* w : {"apple", "pear", "plum"})
        EXPECT_EQ(promptNamed(w)->state, TRAIN_PROMPT_RECORDED) << w;
}

// With the helper, plain words are trained in batches; the embedded phrases recorded after them
// go to the final training, which starts at the first recorded prompt and runs to the list's end.
TEST_F(TrainingHelperTest, FinalTrainingStartsAtTheFirstRecordedPrompt) {
    ASSERT_NO_FATAL_FAILURE(startWith({"apple", "pear", "plum"}));
    for (const char* w : {"apple", "pear", "plum"})
        ASSERT_NO_FATAL_FAILURE(addPrompt(w, 1));
    ASSERT_NO_FATAL_FAILURE(addPrompt(phrase({"apple", "pear"}), 1, true));
    ASSERT_NO_FATAL_FAILURE(addPrompt(phrase({"pear", "plum"}), 1, true));
    training->useHelperThread = 1;

    std::vector<std::string> order;
    std::vector<uint16_t> batches;
    ASSERT_NO_FATAL_FAILURE(recordAll(&order, &batches));
    EXPECT_EQ(batches, (std::vector<uint16_t>{3, 2}));
    const uint16_t START = RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING;
    EXPECT_EQ(sentToHelper(), (std::vector<Sent>{{START, 1, 3}}))
        << "embedded phrases are not trained in batches";
    EXPECT_EQ(promptAt(4)->state, TRAIN_PROMPT_RECORDED);

    ASSERT_EQ(TRAIN_startFinalTraining(recog), RECOG_SUCCESS);
    EXPECT_EQ(sentToHelper(), (std::vector<Sent>{{START, 4, 2}, {RECOG_TRAIN_HELPER_SYSMSG_TRAINING_DONE}}));
}

// A repetition whose VQ file is stored is taken as collected with the file's frame count and not
// prompted; a prompt whose files are all stored becomes recorded without a prompt.
TEST_F(TrainingHelperTest, StoredRepetitionsAreNotPrompted) {
    ASSERT_NO_FATAL_FAILURE(startWith({"apple", "pear", "plum"}));
    for (const char* w : {"apple", "pear", "plum"})
        ASSERT_NO_FATAL_FAILURE(addPrompt(w, 3));
    ASSERT_NO_FATAL_FAILURE(storeRepetitions("apple", 3));
    ASSERT_NO_FATAL_FAILURE(storeRepetitions("pear", 1, 0));
    ASSERT_NO_FATAL_FAILURE(storeRepetitions("pear", 1, 2));

    TRAIN_selectNextRepetition(recog);
    ASSERT_NE(training->currentPrompt, nullptr);
    EXPECT_STREQ(training->currentPrompt->text, "pear");
    EXPECT_EQ(training->currentRepetition, 1);
    TRAIN_PROMPT* apple = promptNamed("apple");
    EXPECT_EQ(apple->state, TRAIN_PROMPT_RECORDED);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(apple->repetitionRecords[r].collected, 1u) << r;
        EXPECT_EQ(apple->repetitionRecords[r].frameCount, 1) << r;
    }
    // Repetitions are taken in order: the one behind the first missing file waits its turn.
    TRAIN_PROMPT* pear = promptNamed("pear");
    EXPECT_EQ(pear->state, TRAIN_PROMPT_TO_RECORD);
    EXPECT_EQ(pear->repetitionRecords[0].collected, 1u);
    EXPECT_EQ(pear->repetitionRecords[1].collected, 0u);

    // The round-robin goes on with plum before pear's next repetition.
    ASSERT_NO_FATAL_FAILURE(storeRepetitions("pear", 1, 1));
    TRAIN_selectNextRepetition(recog);
    ASSERT_NE(training->currentPrompt, nullptr);
    EXPECT_STREQ(training->currentPrompt->text, "plum");
    EXPECT_EQ(training->currentRepetition, 0);

    // Once plum is stored as well, pear's last repetition is found stored too: nothing is left.
    ASSERT_NO_FATAL_FAILURE(storeRepetitions("plum", 3));
    TRAIN_selectNextRepetition(recog);
    EXPECT_EQ(training->currentPrompt, nullptr);
    EXPECT_EQ(training->currentRepetition, 0);
    for (const char* w : {"pear", "plum"}) {
        const TRAIN_PROMPT* p = promptNamed(w);
        EXPECT_EQ(p->state, TRAIN_PROMPT_RECORDED) << w;
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(p->repetitionRecords[r].collected, 1u) << w << " " << r;
    }
}

// The helper thread answers each message on the training queue: the trainer's status for a run,
// 0 for the end of training; an unknown message is logged and the loop goes on.
TEST_F(TrainingHelperTest, HelperRepliesOnTheTrainingQueue) {
    ASSERT_NO_FATAL_FAILURE(startWith({"apple"}));
    ASSERT_NO_FATAL_FAILURE(addPrompt("apple", 1));
    ASSERT_NO_FATAL_FAILURE(startHelper());

    // A run from a position the list does not have: the trainer gets no prompt and fails.
    const TRAIN_HELPER_START_DATA start{9, 1};
    ASSERT_NO_FATAL_FAILURE(sendToHelper(RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING, &start));
    const auto result = reply();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->type, RECOG_TRAIN_SYSMSG_HELPER_RESULT);
    EXPECT_EQ(result->value, uint32_t(RECOG_FAILURE));
    EXPECT_TRUE(
        env->log().contains(L"TRAIN HELPER:  RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING message received (1)"));
    EXPECT_TRUE(env->log().contains(L"TRAIN HELPER: done with TRAIN_helperCallTrainModels"));
    EXPECT_TRUE(env->waitForEvent(RECOG_EVENT_TRAIN_FAILURE, 5000).has_value());

    // The end of training frees the forward-backward buffers a run left.
    training->baumWelch = static_cast<TRBW_BUFFERS*>(SYSMEM_calloc(1, sizeof(TRBW_BUFFERS)));
    ASSERT_NE(training->baumWelch, nullptr);
    ASSERT_NO_FATAL_FAILURE(sendToHelper(25099));
    ASSERT_NO_FATAL_FAILURE(sendToHelper(RECOG_TRAIN_HELPER_SYSMSG_TRAINING_DONE));
    const auto done = reply();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->type, RECOG_TRAIN_SYSMSG_HELPER_DONE);
    EXPECT_EQ(done->value, 0u);
    EXPECT_EQ(training->baumWelch, nullptr);
    EXPECT_TRUE(env->log().contains(L"TRAIN HELPER:  Received UNKNOWN message type 25099"));
    EXPECT_TRUE(
        env->log().contains(L"TRAIN HELPER:  RECOG_TRAIN_HELPER_SYSMSG_TRAINING_DONE message received (0)"));
    EXPECT_FALSE(reply(0).has_value()) << "nothing answers the unknown message";
}

// An abort that arrives while the trainer runs waits in the helper queue: the trainer sees it and
// stops, the helper answers the run with 22002, then takes the abort, drops what is queued behind
// it and confirms with 22003.
TEST_F(TrainingHelperTest, AbortWhileTheTrainerRuns) {
    ASSERT_NO_FATAL_FAILURE(startWith({"apple"}));
    ASSERT_NO_FATAL_FAILURE(addPrompt("apple", 2));
    ASSERT_NO_FATAL_FAILURE(storeRepetitions("apple", 2));
    promptAt(1)->state = TRAIN_PROMPT_RECORDED;
    ASSERT_NO_FATAL_FAILURE(startHelper());

    {
        // The trainer reports its start, then waits for the operator record held here.
        DidaruzuDovodoro::OSIL::Guard operatorGuard(*user->lock);
        const TRAIN_HELPER_START_DATA start{1, 1};
        ASSERT_NO_FATAL_FAILURE(sendToHelper(RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING, &start));
        ASSERT_TRUE(env->waitForEvent(RECOG_EVENT_TRAIN_PROGRESS, 5000).has_value());
        ASSERT_NO_FATAL_FAILURE(sendToHelper(RECOG_TRAIN_HELPER_SYSMSG_ABORT, nullptr, 1));
        ASSERT_NO_FATAL_FAILURE(sendToHelper(RECOG_TRAIN_HELPER_SYSMSG_TRAINING_DONE));
    }
    const auto result = reply();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->type, RECOG_TRAIN_SYSMSG_HELPER_RESULT);
    EXPECT_EQ(result->value, uint32_t(RECOG_TRAINING_ABORTED));
    const auto aborted = reply();
    ASSERT_TRUE(aborted.has_value());
    EXPECT_EQ(aborted->type, RECOG_TRAIN_SYSMSG_HELPER_ABORTED);
    EXPECT_FALSE(aborted->value.has_value());
    EXPECT_FALSE(reply(0).has_value()) << "the end of training queued behind the abort is dropped";
    EXPECT_EQ(promptAt(1)->state, TRAIN_PROMPT_RECORDED) << "an aborted run trains nothing";
}

// An abort frees the forward-backward buffers, and an exit queued behind it still ends the helper
// once the abort is confirmed.
TEST_F(TrainingHelperTest, ExitQueuedBehindAnAbortEndsTheHelper) {
    ASSERT_NO_FATAL_FAILURE(startWith({"apple"}));
    training->baumWelch = static_cast<TRBW_BUFFERS*>(SYSMEM_calloc(1, sizeof(TRBW_BUFFERS)));
    ASSERT_NE(training->baumWelch, nullptr);
    ASSERT_NO_FATAL_FAILURE(sendToHelper(RECOG_TRAIN_HELPER_SYSMSG_ABORT, nullptr, 1));
    ASSERT_NO_FATAL_FAILURE(sendToHelper(RECOG_TRAIN_HELPER_SYSMSG_EXIT));
    ASSERT_NO_FATAL_FAILURE(startHelper());
    const auto aborted = reply();
    ASSERT_TRUE(aborted.has_value());
    EXPECT_EQ(aborted->type, RECOG_TRAIN_SYSMSG_HELPER_ABORTED);
    EXPECT_EQ(training->baumWelch, nullptr) << "an abort frees the forward-backward buffers";
    EXPECT_TRUE(Recognizer::RecognizerThread_stopAndDelete(training->helperThread));
    training->helperThread = nullptr;
    uint16_t id = 0;
    EXPECT_NE(SYSMSG_getIdFromName(RECOG_TRAIN_HELPER_QUEUE_NAME, &id), PMS_SUCCESS);
    training->helperQueueId = TRAIN_NO_QUEUE;
}

class HandOverTest : public TrainingHelperTest {
protected:
    std::string modelExtension() {
        char extension[RECOGEXT_BUFFER_SIZE] = {};
        EXPECT_EQ(RECOGEXT_queryLast(extension, nullptr), RECOG_SUCCESS);
        return extension;
    }
    std::vector<recogtest::PolledEvent> newModelEvents() {
        std::vector<recogtest::PolledEvent> out;
        for (const recogtest::PolledEvent& e : env->drainEvents())
            if (e.number == RECOG_EVENT_USER_NEW_MODEL)
                out.push_back(e);
        return out;
    }
    static std::string textAt(const recogtest::PolledEvent& e, uint32_t offset, uint32_t size) {
        const char* text = reinterpret_cast<const char*>(e.data.data() + offset);
        return std::string(text, strnlen(text, size));
    }
    std::vector<std::string> diagnosticPaths() {
        std::vector<std::string> out;
        for (const recogtest::DiagnosticEvent& e : env->events->events(TRAIN_NEW_MODEL_DIAGNOSTIC_EVENT))
            out.push_back(e.text);
        return out;
    }
};

// A successful run reports each word prompt's model (event data: operator, path, name), sends its
// path as a diagnostic event and marks the prompt trained; embedded prompts are passed over
// without being counted, and a prompt that asks for no report sends only the diagnostic event.
TEST_F(HandOverTest, NewModelsAreReported) {
    ASSERT_NO_FATAL_FAILURE(startWith({"apple", "pear", "plum", "kiwi"}));
    ASSERT_NO_FATAL_FAILURE(addPrompt("apple", 1));
    ASSERT_NO_FATAL_FAILURE(addPrompt("pear", 1, false, false));
    ASSERT_NO_FATAL_FAILURE(addPrompt("&SIL", 1));
    ASSERT_NO_FATAL_FAILURE(addPrompt("kiwi", 1));
    ASSERT_NO_FATAL_FAILURE(addPrompt(phrase({"apple", "plum"}), 1, true));
    env->drainEvents();

    // Three word prompts from apple: apple, pear and &SIL; kiwi stays as it was. The reports wait
    // for the end of the training, when the files are in place.
    ASSERT_EQ(TRAIN_helperHandOverModels(recog, user, promptAt(1), 3, RECOG_SUCCESS), RECOG_SUCCESS);
    EXPECT_TRUE(newModelEvents().empty());
    EXPECT_TRUE(diagnosticPaths().empty());
    ASSERT_EQ(TRAIN_helperCommitModels(recog), RECOG_SUCCESS);
    const std::string extension = modelExtension();
    const std::vector<recogtest::PolledEvent> reported = newModelEvents();
    ASSERT_EQ(reported.size(), 1u);
    const recogtest::PolledEvent& e = reported[0];
    uint32_t operatorField = 0;
    memcpy(&operatorField, e.data.data(), sizeof operatorField);
    EXPECT_EQ(operatorField, uint32_t(reinterpret_cast<uintptr_t>(user)));
    EXPECT_EQ(textAt(e, TRAIN_NEW_MODEL_PATH_OFFSET, TRAIN_NEW_MODEL_PATH_SIZE), "OP1_apple" + extension);
    EXPECT_EQ(textAt(e, TRAIN_NEW_MODEL_NAME_OFFSET, TRAIN_NEW_MODEL_NAME_SIZE), "apple");
    EXPECT_EQ(diagnosticPaths(), (std::vector<std::string>{"OP1_apple" + extension, "OP1_pear" + extension}));
    for (const char* w : {"apple", "pear", "&SIL"})
        EXPECT_EQ(promptNamed(w)->state, TRAIN_PROMPT_TRAINED) << w;
    EXPECT_EQ(promptNamed("kiwi")->state, TRAIN_PROMPT_TO_RECORD);
}

// The words of a trained prompt start their error statistics anew; a word outside the run keeps
// its statistics.
TEST_F(HandOverTest, TrainedWordsLoseTheirErrorStatistics) {
    ASSERT_NO_FATAL_FAILURE(startWith({"apple", "pear"}));
    ASSERT_NO_FATAL_FAILURE(addPrompt("apple", 1));
    ASSERT_NO_FATAL_FAILURE(addPrompt("pear", 1));
    const bool ownTracker = recog->wordErrorRates == nullptr;
    if (ownTracker) {
        ASSERT_EQ(WER_init(recog), RECOG_SUCCESS);
    }
    WER_TRACKER* tracker = recog->wordErrorRates;
    for (const char* w : {"apple", "pear"}) {
        WER_WORD_STATS stats;
        stats.word = word(w);
        stats.text = w;
        stats.substitutions = 3;
        tracker->wordStats.push_back(stats);
    }
    ASSERT_EQ(TRAIN_helperHandOverModels(recog, user, promptAt(1), 1, RECOG_SUCCESS), RECOG_SUCCESS);
    EXPECT_EQ(WER_findWordStats(tracker, word("apple")), nullptr);
    const WER_WORD_STATS* pear = WER_findWordStats(tracker, word("pear"));
    ASSERT_NE(pear, nullptr);
    EXPECT_EQ(pear->substitutions, 3);
    if (ownTracker)
        WER_shutdown(recog);
}

// In garbage-model training the model of "GGARBAGE" is the numbered garbage word; a number that
// is not configured leaves the prompt's own name.
TEST_F(HandOverTest, GarbageTrainingNamesTheNumberedGarbageWord) {
    struct Case {
        const char* number; // null: not configured
        const char* name;
        const char* path;
    };
    const Case cases[] = {{"5", "&GARBAGE05", "$NGARBAGE05"}, {nullptr, "GGARBAGE", "GGARBAGE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.number != nullptr)
            env->setParameter("GreyFalcon_Train_GarbageModelNum", c.number);
        ASSERT_NO_FATAL_FAILURE(startWith({"GGARBAGE"}));
        ASSERT_NO_FATAL_FAILURE(addPrompt("GGARBAGE", 1));
        env->drainEvents();
        ASSERT_EQ(TRAIN_helperHandOverModels(recog, user, promptAt(1), 1, RECOG_SUCCESS), RECOG_SUCCESS);
        ASSERT_EQ(TRAIN_helperCommitModels(recog), RECOG_SUCCESS);
        const std::vector<recogtest::PolledEvent> reported = newModelEvents();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(textAt(reported[0], TRAIN_NEW_MODEL_NAME_OFFSET, TRAIN_NEW_MODEL_NAME_SIZE), c.name);
        EXPECT_EQ(textAt(reported[0], TRAIN_NEW_MODEL_PATH_OFFSET, TRAIN_NEW_MODEL_PATH_SIZE),
                  c.path + modelExtension());
        TearDown();
        SetUp();
    }
}

// A model name or file path that does not fit the event data is an error 0x2001B, and the run's
// later prompts are left as they were.
TEST_F(HandOverTest, ModelNameOrPathTooLongIsAnError) {
    struct Case {
        std::string word, operatorName;
    };
    const Case cases[] = {{std::string(80, 'a'), "OP1"}, {std::string(70, 'a'), std::string(80, 'o')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word.size());
        ASSERT_NO_FATAL_FAILURE(startWith({"pear"}));
        RECOG_USER longUser = RECOGDAT_createUser(recog, c.operatorName.c_str(), -1);
        ASSERT_NE(longUser, nullptr);
        ASSERT_NO_FATAL_FAILURE(addPrompt(c.word, 1));
        ASSERT_NO_FATAL_FAILURE(addPrompt("pear", 1));
        env->drainEvents();
        EXPECT_EQ(TRAIN_helperHandOverModels(recog, longUser, promptAt(1), 2, RECOG_SUCCESS),
                  RECOG_NAME_TOO_LONG);
        const auto error = env->waitForEvent(RECOG_EVENT_ERROR, 5000);
        ASSERT_TRUE(error.has_value());
        RECOG_ERROR_EVENT_DATA data{};
        memcpy(&data, error->data.data(), sizeof data);
        EXPECT_EQ(data.errorNumber, 0x2001B);
        EXPECT_STREQ(data.errorText, "Failed to report new model to the App.");
        EXPECT_EQ(promptNamed("pear")->state, TRAIN_PROMPT_TO_RECORD);
        EXPECT_TRUE(diagnosticPaths().empty());
        RECOGDAT_freeUser(longUser);
        // Making the long operator made it the instance's one: the fixture's goes with the instance.
        recog->user = user;
        TearDown();
        SetUp();
    }
}

// With delete-after set, the VQ, cepstra and autocorrelation files of every repetition of the
// run's prompts go; their other files and the files of other prompts stay, also those of a prompt
// whose text continues the run's prompt text after an underscore.
TEST_F(HandOverTest, TrainedUtteranceFilesAreDeleted) {
    ASSERT_NO_FATAL_FAILURE(startWith({"pick", "pick_up", "pear"}));
    ASSERT_NO_FATAL_FAILURE(addPrompt("pick", 2));
    ASSERT_NO_FATAL_FAILURE(addPrompt("pear", 2));
    ASSERT_NO_FATAL_FAILURE(addPrompt("pick_up", 2));
    training->deleteVqAfter = 1;
    std::vector<std::string> deleted, kept;
    for (const char* text : {"pick", "pear", "pick_up"})
        for (uint8_t r = 0; r < 2; ++r) {
            auto& list = std::string(text) == "pick_up" ? kept : deleted;
            list.push_back(vqName(text, r));
            list.push_back(fileName(TRAIN_buildCepstraFileName, text, r));
            list.push_back(fileName(TRAIN_buildAcFileName, text, r));
            kept.push_back(fileName(TRAIN_buildRawFileName, text, r));
        }
    for (const auto* list : {&deleted, &kept})
        for (const std::string& name : *list)
            writeRamFile(name);

    ASSERT_EQ(TRAIN_helperHandOverModels(recog, user, promptAt(1), 2, RECOG_SUCCESS), RECOG_SUCCESS);
    for (const std::string& name : deleted)
        EXPECT_FALSE(ramFileExists(name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(ramFileExists(name)) << name;
}

// What a failed run leaves: a memory failure deletes the operator's utterance files when they are
// deleted and not sent to the host; a failure other than a file error reports the training's
// failure.
TEST_F(HandOverTest, FailedRuns) {
    struct Case {
        RECOG_STATUS status;
        bool deleteEnabled, sendEnabled;
        bool failureEvent, filesDeleted;
    };
    const Case cases[] = {
        {RECOG_OUT_OF_MEMORY, true, false, true, true},
        {RECOG_OUT_OF_MEMORY, true, true, true, false},
        {RECOG_OUT_OF_MEMORY, false, false, true, false},
        {RECOG_FILE_OPEN_ERROR, true, false, false, false},
        {RECOG_FILE_READ_ERROR, true, false, false, false},
        {RECOG_FAILURE, true, false, true, false},
        {RECOG_TRAINING_ABORTED, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "status " << c.status << " delete " << c.deleteEnabled << " send " << c.sendEnabled);
        env->setParameter("GreyFalcon_Train_DeleteVqFilesEnable", c.deleteEnabled ? "1" : "0");
        env->setParameter("GreyFalcon_Train_SendVqFilesToHostEnable", c.sendEnabled ? "1" : "0");
        ASSERT_NO_FATAL_FAILURE(startWith({"apple"}));
        ASSERT_NO_FATAL_FAILURE(addPrompt("apple", 1));
        const std::vector<std::string> files = {
            vqName("apple", 0), fileName(TRAIN_buildCepstraFileName, "apple", 0),
            fileName(TRAIN_buildAcFileName, "apple", 0), fileName(TRAIN_buildRawFileName, "apple", 0)};
        for (const std::string& name : files)
            writeRamFile(name);
        env->drainEvents();

        EXPECT_EQ(TRAIN_helperHandOverModels(recog, user, promptAt(1), 1, c.status), c.status);
        bool failure = false;
        for (const recogtest::PolledEvent& e : env->drainEvents())
            failure = failure || e.number == RECOG_EVENT_TRAIN_FAILURE;
        EXPECT_EQ(failure, c.failureEvent);
        for (const std::string& name : files)
            EXPECT_EQ(ramFileExists(name), !c.filesDeleted) << name;
        EXPECT_EQ(promptAt(1)->state, TRAIN_PROMPT_TO_RECORD);
        TearDown();
        SetUp();
    }
}

// The final training end to end on the instance's own training and helper threads: every
// repetition of two spoken words is stored (the offline feature chain over espeak-ng clips), so
// the start goes straight to the final training; the trainer's models are reported and written,
// and the training ends once, idle again.
TEST(EnrolmentHandOverTest, StoredRecordingsAreTrainedAndReported) {
    recogtest::EngineTestEnvironment env;
    env.setParameter("GreyFalcon_Train_RandomizeEnable", "0");
    env.setParameter("GreyFalcon_Train_EmbeddedRepetitions", "0");
    env.setParameter("GreyFalcon_Train_DiscreteRepetitions", "4");
    ASSERT_EQ(env.createInstance(), RECOG_SUCCESS);
    RECOG_HANDLE recog = env.recog;
    ASSERT_NE(recog->training->helperThread, nullptr) << "the instance runs the helper thread";
    RECOG_VOCAB vocab = nullptr;
    ASSERT_EQ(BUILDGRAMMAR_createVocab(recog, &vocab), RECOG_SUCCESS);
    const std::vector<std::string> words = {"yes", "no"};
    for (uint32_t i = 0; i < words.size(); ++i) {
        RECOG_WORD word = nullptr;
        ASSERT_EQ(RECOG_addTaskWord(vocab, words[i].c_str(), i + 1, &word), RECOG_SUCCESS);
    }
    RECOG_USER user = RECOGDAT_createUser(recog, "OP1", -1);
    ASSERT_NE(user, nullptr);

    testsupport::TempDir clips("helper-words");
    recogtools::UtteranceAnalyser analyser;
    const recogtoolstest::Variant variants[] = {{140, 40}, {160, 50}, {180, 60}, {200, 45}};
    for (const std::string& w : words)
        for (uint8_t r = 0; r < 4; ++r) {
            const recogtools::Utterance u = analyser.analyse(
                recogtools::readWav(recogtoolstest::speakWord(clips.path(), w, variants[r], 11025)));
            ASSERT_NO_FATAL_FAILURE(storeVqRepetition(w, r, u.frames.data(), u.frames.size(),
                                                      UTTERANCE_TRAILER_STRUCT{70.0f, 40.0f, 0.0f, 0}));
        }

    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    ASSERT_TRUE(env.waitForEvent(RECOG_EVENT_TRAIN_DONE, 60000).has_value());
    for (const recogtest::PolledEvent& e : env.drainEvents())
        env.polled.push_back(e);
    std::vector<uint32_t> flow;
    std::vector<std::string> paths;
    for (const recogtest::PolledEvent& e : env.polled) {
        if (e.number == RECOG_EVENT_USER_NEW_MODEL) {
            const char* path = reinterpret_cast<const char*>(e.data.data() + TRAIN_NEW_MODEL_PATH_OFFSET);
            paths.emplace_back(path, strnlen(path, TRAIN_NEW_MODEL_PATH_SIZE));
        }
        if (e.number == RECOG_EVENT_TRAIN_START_COMPUTATION || e.number == RECOG_EVENT_USER_NEW_MODEL ||
            e.number == RECOG_EVENT_TRAIN_END_COMPUTATION || e.number == RECOG_EVENT_TRAIN_FAILURE ||
            e.number == RECOG_EVENT_TRAIN_DONE)
            flow.push_back(e.number);
    }
    EXPECT_EQ(flow, (std::vector<uint32_t>{RECOG_EVENT_TRAIN_START_COMPUTATION, RECOG_EVENT_USER_NEW_MODEL,
                                           RECOG_EVENT_USER_NEW_MODEL, RECOG_EVENT_TRAIN_END_COMPUTATION,
                                           RECOG_EVENT_TRAIN_DONE}));
    char extension[RECOGEXT_BUFFER_SIZE] = {};
    ASSERT_EQ(RECOGEXT_queryLast(extension, nullptr), RECOG_SUCCESS);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{std::string("OP1_no") + extension,
                                               std::string("OP1_yes") + extension}));
    for (const std::string& path : paths)
        EXPECT_TRUE(std::filesystem::exists(env.flashPath(path))) << path;
    EXPECT_EQ(recog->mode.load(), RECOG_MODE_IDLE);
    DidaruzuDovodoro::OSIL::Guard guard(recog->training->lock);
    EXPECT_EQ(recog->training->helperBusy, 0);
}

} // namespace
} // namespace traintest
