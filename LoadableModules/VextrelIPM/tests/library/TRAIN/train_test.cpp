// Training runs of the terminal library over a live recognizer instance fed by the clip feeder,
// with template send's acknowledgement scripted and the speech thread played by the test (it
// answers each end-of-speech request and then says the prompted word): an enrolment of spoken
// words from the first prompt to the 14001 reply, a one-word run, aborts before and after the
// acknowledgement, a second start replacing the first, nothing to train, a missing recognizer,
// the trainer's outcomes, the digit-word selection, and the user-data thread's reports of the
// engine's user and adaptation events.
#include "lib_vextrel/TRAIN/TRAIN.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/NodeWait.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/TRAIN/TrainPause.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/testsupport/SpeechPeer.h"
#include "lib_vextrel/recognit/training/tests/TrainingTestSupport.h"
#include "testing/support/TestDataRoot.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using traintest::BOUND_MS;
constexpr auto BOUND = std::chrono::milliseconds(BOUND_MS);
// What a train start reported while template send is stopped logs.
constexpr const wchar_t* NOT_RUNNING = L"TSND_reportTrainStart - ERROR: Template Send Not Running";
// The engine's diagnostic event of a prompt done taken in by the training thread.
constexpr uint32_t PROMPT_DONE_TAKEN = 0x108;

// Waits for the count of log lines holding the text (template send's reports and events).
bool loggedTimes(recogtest::EngineTestEnvironment& env, const std::wstring& text, size_t times) {
    return env.log().waitFor(text, times, BOUND) && env.log().countLines(text) == times;
}

struct Reply {
    uint32_t result = 99;
    uint8_t notAllWords = 99;
};

class TrainTest : public traintest::TrainingThreadTest {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir("train-words");
        for (const char* word : {"yes", "stop", "2"})
            clips[word].listening = PROMPT_DONE_TAKEN;
        for (const recogtoolstest::Variant& v : {recogtoolstest::Variant{150, 45}, {180, 55}})
            clips["2"].clips.push_back(
                recogtest::readWavClip(recogtoolstest::speakWord(dir->path(), "two", v, traintest::RATE)));
        for (const char* word : {"yes", "stop"})
            for (const recogtoolstest::Variant& v : {recogtoolstest::Variant{150, 45}, {180, 55}})
                clips[word].clips.push_back(
                    recogtest::readWavClip(recogtoolstest::speakWord(dir->path(), word, v, traintest::RATE)));
    }
    static void TearDownTestSuite() {
        clips.clear();
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        TrainingThreadTest::SetUp();
        Vextrel::Train::setPromptPause([](uint32_t) {});
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("RecognizerService", 64, &service));
        ASSERT_EQ(0, TSND_startup());
    }
    void TearDown() override {
        // A run still there is aborted; the engine's training ends with it.
        Vextrel::Train::setAbortBound(std::chrono::milliseconds(BOUND_MS));
        uint16_t node = PMS_INVALID_ID_NUM;
        if (SYSMSG_getIdFromName("V_TRAIN", &node) == PMS_SUCCESS)
            TRAIN_trainAbort();
        EXPECT_TRUE(Vextrel::Sysaudio::waitForNodeToGo("V_TRAIN", BOUND, [] {}));
        if (recog != nullptr) {
            EXPECT_TRUE(idle());
        }
        peer.reset();
        Vextrel::Train::setPromptPause({});
        EXPECT_TRUE(TSND_shutdown(BOUND_MS));
        SYSMSG_disconnect(service);
        TrainingThreadTest::TearDown();
    }
    // The instance, a vocabulary of the words, the operator, and the speech thread.
    void startWith(const std::vector<std::string>& words) {
        ASSERT_NO_FATAL_FAILURE(start(words));
        peer = std::make_unique<speechtest::SpeechPeer>(*env, clips);
    }
    // Template send is stopped: a train start gets no acknowledgement (a start reported once it
    // runs again does).
    static void holdAcknowledgement() { ASSERT_TRUE(TSND_shutdown(BOUND_MS)); }
    bool loggedTimes(const std::wstring& text, size_t times) { return ::loggedTimes(*env, text, times); }
    // The next 14001 to "RecognizerService".
    Reply nextReply() {
        PMS_MSG_HEADER header{};
        unsigned char data[16] = {};
        Reply reply;
        EXPECT_EQ(PMS_SUCCESS, SYSMSG_receive(service, &header, data, BOUND_MS));
        EXPECT_EQ(PMS_RECOG_TRAINING_DONE, header.msgType);
        EXPECT_EQ(5u, header.dataLen);
        std::memcpy(&reply.result, data, 4);
        reply.notAllWords = data[4];
        return reply;
    }
    // Waits, bounded, until the engine's mode is that one.
    bool waitForMode(int32_t mode) {
        const auto deadline = std::chrono::steady_clock::now() + BOUND;
        while (recog->mode.load() != mode) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    bool idle() { return waitForMode(RECOG_MODE_IDLE); }
    bool engineTraining() { return waitForMode(RECOG_MODE_TRAINING); }
    size_t timesSpoken(const std::string& text) const {
        const std::vector<std::string> spoken = peer->spoken();
        return size_t(std::count(spoken.begin(), spoken.end(), text));
    }
    bool logged(const std::wstring& text) {
        return env->log().waitFor(text, 1, std::chrono::milliseconds(0));
    }
    // A run other than the all-words one ended trained, having prompted for and trained the one
    // word and left the other alone.
    void expectOnlyTrained(const std::string& trained, const std::string& untouched) {
        const Reply reply = nextReply();
        EXPECT_EQ(uint32_t(TRAIN_RESULT_TRAINED), reply.result);
        EXPECT_EQ(1, reply.notAllWords);
        EXPECT_GE(timesSpoken(trained), 1u);
        EXPECT_EQ(0u, timesSpoken(untouched));
        EXPECT_TRUE(idle());
        EXPECT_EQ(1u, countOf(RECOG_EVENT_USER_NEW_MODEL));
    }
    // Posts an engine event of the training class with no data.
    void post(uint32_t number) { ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog, number, nullptr)); }

    static inline testsupport::TempDir* dir = nullptr;
    static inline std::map<std::string, speechtest::Answer> clips;
    std::unique_ptr<speechtest::SpeechPeer> peer;
    uint16_t service = PMS_INVALID_ID_NUM;
};

TEST_F(TrainTest, AnEnrolmentPromptsEachRepetitionTrainsEveryWordAndAnswersTheService) {
    startWith({"yes", "stop"});
    ASSERT_EQ(0, TRAIN_trainStartAll(service));
    const Reply reply = nextReply();
    EXPECT_EQ(uint32_t(TRAIN_RESULT_TRAINED), reply.result);
    EXPECT_EQ(0, reply.notAllWords);
    // Each word's prompt was spoken once per repetition.
    EXPECT_EQ(2u, timesSpoken("yes"));
    EXPECT_EQ(2u, timesSpoken("stop"));
    EXPECT_TRUE(idle());
    // A model for each word; class 3 is nobody's here, so it reached the engine's own queue.
    EXPECT_EQ(2u, countOf(RECOG_EVENT_USER_NEW_MODEL));
    EXPECT_EQ(0u, countOf(RECOG_EVENT_TRAIN_FAILURE));
    ASSERT_TRUE(Vextrel::Sysaudio::waitForNodeToGo("V_TRAIN", BOUND, [] {}));
    EXPECT_TRUE(loggedTimes(L"TSND_EV_GOT_TRAIN_START_MSG!", 1));
    EXPECT_TRUE(loggedTimes(L"TSND_EV_GOT_TRAIN_STOP_MSG!", 1));
    EXPECT_FALSE(TRAIN_isTrainingActive());
    EXPECT_TRUE(logged(L"TRAIN - Utterances  100 % complete"));
    EXPECT_TRUE(logged(L"TRAIN EVENT - RECOG_EVENT_TRAIN_START_COMPUTATION"));
    EXPECT_TRUE(logged(L"TRAIN EVENT - RECOG_EVENT_TRAIN_END_COMPUTATION"));
    // The training class is free again.
    EXPECT_EQ(RECOG_SUCCESS, RECOG_registerSysmsgEvent(recog, RECOG_EVENT_CLASS_TRAINING, service));
    EXPECT_EQ(RECOG_SUCCESS, RECOG_unregisterSysmsgEvent(recog, RECOG_EVENT_CLASS_TRAINING, service));
}

TEST_F(TrainTest, AWordRunTrainsThatWordOnly) {
    startWith({"yes", "stop"});
    const uint32_t position = TRAIN_vocabWordPosition(vocab, word("stop"));
    ASSERT_NE(0u, position);
    EXPECT_EQ(word("stop"), TRAIN_vocabWordAt(vocab, position));
    ASSERT_EQ(0, TRAIN_trainStartWord(position, service));
    expectOnlyTrained("stop", "yes");
}

TEST_F(TrainTest, AnAbortAfterTheAcknowledgementStopsTheEnginesTraining) {
    startWith({"alpha"}); // no clip: the operator never speaks
    ASSERT_EQ(0, TRAIN_trainStartAll(service));
    ASSERT_TRUE(engineTraining());
    ASSERT_TRUE(peer->waitForSpoken(1));
    EXPECT_EQ(0, TRAIN_trainAbort());
    EXPECT_EQ(uint32_t(TRAIN_RESULT_ABORTED), nextReply().result);
    EXPECT_TRUE(idle());
    EXPECT_TRUE(logged(L"TRAIN - RECOG_abortTrain succeeded - Waiting for done message!"));
}

TEST_F(TrainTest, AnAbortBeforeTheAcknowledgementEndsTheRunWithoutTheEngine) {
    holdAcknowledgement();
    startWith({"yes"});
    ASSERT_EQ(0, TRAIN_trainStartWord(TRAIN_vocabWordPosition(vocab, word("yes")), service));
    ASSERT_TRUE(loggedTimes(NOT_RUNNING, 1));
    EXPECT_EQ(0, TRAIN_trainAbort());
    const Reply reply = nextReply();
    EXPECT_EQ(uint32_t(TRAIN_RESULT_ABORTED), reply.result);
    EXPECT_EQ(1, reply.notAllWords);
    EXPECT_TRUE(logged(L"TRAIN - Aborted before TSND ACK - Exiting!"));
    // The engine never trained.
    EXPECT_EQ(0u, countOf(RECOG_EVENT_TRAIN_INITIAL_PROMPT) + peer->spoken().size());
    EXPECT_EQ(RECOG_MODE_IDLE, recog->mode.load());
}

TEST_F(TrainTest, ASecondStartReplacesTheFirst) {
    holdAcknowledgement();
    startWith({"alpha"});
    ASSERT_EQ(0, TRAIN_trainStartWord(TRAIN_vocabWordPosition(vocab, word("alpha")), service));
    ASSERT_TRUE(loggedTimes(NOT_RUNNING, 1));
    ASSERT_EQ(0, TSND_startup());
    ASSERT_EQ(0, TRAIN_trainStartAll(service));
    EXPECT_EQ(uint32_t(TRAIN_RESULT_ABORTED), nextReply().result);
    ASSERT_TRUE(loggedTimes(L"TSND_EV_GOT_TRAIN_START_MSG!", 1));
    EXPECT_TRUE(engineTraining());
}

// The digit selection reaches the engine: only the word of digits is prompted for and trained.
TEST_F(TrainTest, ADigitRunTrainsTheDigitWordsOnly) {
    startWith({"yes", "2"});
    ASSERT_EQ(0, TRAIN_trainStartWithCallback(service));
    expectOnlyTrained("2", "yes");
}

TEST_F(TrainTest, NothingToTrainAnswersTrained) {
    // No word of digits, and no embedded middle word: the selection takes none.
    startWith({"yes", "stop"});
    ASSERT_EQ(0, TRAIN_trainStartWithCallback(service));
    const Reply reply = nextReply();
    EXPECT_EQ(uint32_t(TRAIN_RESULT_TRAINED), reply.result);
    EXPECT_EQ(1, reply.notAllWords);
    EXPECT_EQ(RECOG_MODE_IDLE, recog->mode.load());
    EXPECT_EQ(0u, countOf(RECOG_EVENT_TRAIN_INITIAL_PROMPT));
}

// The trainer's reports decide the result (posted through the engine while template send holds
// the run before its training starts).
TEST_F(TrainTest, TrainerOutcomesGiveTheirResults) {
    holdAcknowledgement();
    startWith({"yes"});
    struct Case {
        std::vector<uint32_t> events;
        uint32_t result;
    };
    const Case cases[] = {
        {{RECOG_EVENT_TRAIN_TIMEOUT, RECOG_EVENT_TRAIN_DONE}, TRAIN_RESULT_TIMED_OUT},
        {{RECOG_EVENT_TRAIN_FAILURE, RECOG_EVENT_TRAIN_DONE}, TRAIN_RESULT_FAILED},
        {{RECOG_EVENT_TRAIN_TIMEOUT, RECOG_EVENT_TRAIN_FAILURE, RECOG_EVENT_TRAIN_DONE},
         TRAIN_RESULT_TIMED_OUT},
        {{RECOG_EVENT_TRAIN_VERIFICATION, RECOG_EVENT_TRAIN_PLAYBACK_STATE, RECOG_EVENT_TRAIN_DONE},
         TRAIN_RESULT_TRAINED},
    };
    size_t starts = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(0, TRAIN_trainStartAll(service));
        ASSERT_TRUE(loggedTimes(NOT_RUNNING, ++starts));
        for (const uint32_t event : c.events)
            ASSERT_NO_FATAL_FAILURE(post(event));
        EXPECT_EQ(c.result, nextReply().result) << c.events.front();
        ASSERT_TRUE(Vextrel::Sysaudio::waitForNodeToGo("V_TRAIN", BOUND, [] {}));
    }
}

// The engine's side of an abort right after a start (the training thread held, its queue read
// here): the abort queues behind the start it stops, not ahead of it, where the idle thread
// would drop it. Once the training runs, an abort goes ahead of what else is queued.
class EngineAbortOrderTest : public traintest::TrainingTest {};

TEST_F(EngineAbortOrderTest, AnAbortRightAfterTheStartFollowsIt) {
    ASSERT_NO_FATAL_FAILURE(start({"yes"}));
    ASSERT_EQ(RECOG_SUCCESS, RECOG_startTraining(recog, vocab, user));
    ASSERT_EQ(RECOG_SUCCESS, RECOG_abortTrain(recog));
    const auto first = receive();
    const auto second = receive();
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(RECOG_TRAIN_SYSMSG_START, first->msgType);
    EXPECT_EQ(RECOG_TRAIN_SYSMSG_ABORT, second->msgType);

    {
        DidaruzuDovodoro::OSIL::Guard guard(training->lock);
        training->state = TRAIN_WAITING_FOR_SPEECH;
    }
    ASSERT_EQ(RECOG_SUCCESS, RECOG_trainPromptDone(recog));
    ASSERT_EQ(RECOG_SUCCESS, RECOG_abortTrain(recog));
    const auto ahead = receive();
    ASSERT_TRUE(ahead.has_value());
    EXPECT_EQ(RECOG_TRAIN_SYSMSG_ABORT, ahead->msgType);
    {
        DidaruzuDovodoro::OSIL::Guard guard(training->lock);
        training->state = TRAIN_IDLE;
    }
    recog->mode.store(RECOG_MODE_IDLE);
}

TEST(TrainAbsentRecognizer, AMissingRecognizerEndsTheThreadWithoutReply) {
    recogtest::EngineTestEnvironment env;
    ASSERT_EQ(RECOG_INVALID_HANDLE, RECOG_getRecognizer());
    uint16_t service = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("RecognizerService", 64, &service));
    EXPECT_EQ(-100, TRAIN_trainStartAll(service));
    PMS_MSG_HEADER header{};
    EXPECT_EQ(PMS_NO_MESSAGE, PMS_peekMessage(service, &header));
    EXPECT_GE(env.log().countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"FLDBUG ASSERT :"), 1u);
    SYSMSG_disconnect(service);
}

TEST(TrainSelection, DigitWordsAndTheMiddleWord) {
    struct Case {
        const char* word;
        bool selected;
    };
    const Case cases[] = {{"0", true},
                          {"123", true},
                          {".", true},
                          {"1a", false},
                          {"one", false},
                          {"", false},
                          {"\xd9\xa3", false} /* Arabic-Indic three */,
                          {" 1", false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.selected, TRAIN_selectDigitWords(0, c.word)) << c.word;
    EXPECT_FALSE(TRAIN_selectDigitWords(0, nullptr));
}

// The user-data thread over the instance: the engine's events of the user and adaptation classes.
class UserDataTest : public traintest::TrainingTest {
protected:
    void TearDown() override {
        // The thread ends when its queue reports no service.
        env->destroyInstance();
        PMS_shutdown();
        EXPECT_EQ(0u, SYSTEM_waitForThreadsToEnd(5000));
        // Template send's thread ended with the messaging; its stop still joins it.
        EXPECT_TRUE(TSND_shutdown(5000));
        TrainingTest::TearDown();
    }
    // The new-file event's data: the operator field, the path, the delete flag after 128 bytes.
    void postFileEvent(uint32_t type, const std::string& file, uint8_t deleteFlag) {
        uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
        std::memcpy(data + RECOG_EVENT_TEXT_OFFSET - 4, file.data(), file.size());
        data[RECOG_EVENT_DELETE_FLAG_OFFSET - 4] = deleteFlag;
        ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog, type, data));
    }
    void post(uint32_t number) { ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog, number, nullptr)); }
    bool logged(const std::wstring& text) {
        return env->log().waitFor(text, 1, std::chrono::milliseconds(0));
    }
    // Template send running, started from a node of the test's own.
    void startTemplateSend() {
        uint16_t node = PMS_INVALID_ID_NUM;
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("USERDATA_TEST", 64, &node));
        ASSERT_EQ(0, TSND_startup());
    }
    bool loggedTimes(const std::wstring& text, size_t times) { return ::loggedTimes(*env, text, times); }
    // True when another node holds the class.
    bool classHeld(uint32_t eventClass) {
        return RECOG_registerSysmsgEvent(recog, eventClass, 0x7000) == RECOG_EVENT_CLASS_TAKEN;
    }
};

TEST_F(UserDataTest, UserAndAdaptationEventsBecomeTemplateSendReports) {
    ASSERT_NO_FATAL_FAILURE(startWithThreads({"yes"}));
    ASSERT_NO_FATAL_FAILURE(startTemplateSend());
    ASSERT_EQ(0, USERDATA_startup());
    EXPECT_TRUE(classHeld(RECOG_EVENT_CLASS_USER));
    EXPECT_TRUE(classHeld(RECOG_EVENT_CLASS_ADAPTATION));
    postFileEvent(RECOG_EVENT_USER_NEW_DATA, "OPER1.DAT", 1);
    postFileEvent(RECOG_EVENT_USER_NEW_MODEL, "OPER1.VTX", 0);
    post(RECOG_EVENT_ADAPT_ENABLED);
    post(RECOG_EVENT_ADAPT_SUSPENDED);
    post(RECOG_EVENT_ADAPT_BEGIN);
    post(RECOG_EVENT_ADAPT_DONE);
    // Template send takes the reports in order: once the train stop is in, the others are.
    ASSERT_TRUE(loggedTimes(L"TSND_EV_GOT_TRAIN_STOP_MSG!", 1));
    EXPECT_TRUE(loggedTimes(L"TSND: Queued 'OPER1.DAT' (delete 1)", 1));
    EXPECT_TRUE(loggedTimes(L"TSND: Queued 'OPER1.VTX' (delete 0)", 1));
    EXPECT_TRUE(loggedTimes(L"TSND_EV_GOT_ADAPT_BUSY_MSG!", 2));
    EXPECT_TRUE(loggedTimes(L"TSND_EV_GOT_ADAPT_NOT_BUSY_MSG!", 1));
    EXPECT_TRUE(loggedTimes(L"TSND_EV_GOT_TRAIN_START_MSG!", 1));
}

// The flash folder on a private data root, as the module's directories give it.
TEST_F(UserDataTest, ANewModelReplacesTheOlderKindsOfModelFile) {
    const testsupport::TestDataRoot root;
    const std::string flash = root.folder() + "Common/";
    std::filesystem::create_directories(flash);
    const std::wstring base = DidaruzuDovodoro::OSIL::widen(root.folder());
    const auto module = VextrelApplication::currentModule();
    ASSERT_NE(nullptr, module);
    module->setDirectories(DidaruzuDovodoro::OSIL::widen(flash), base + L"Ram/", base + L"Unpack/",
                           base + L"Modules/");
    Vextrel::Filesys::resetLocationCache();
    // The engine's two model-file kinds, the older first.
    char older[RECOGEXT_BUFFER_SIZE] = {}, newer[RECOGEXT_BUFFER_SIZE] = {};
    ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_query(0, older, nullptr));
    ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_query(1, newer, nullptr));
    const std::string oper1Older = std::string("OPER1") + older, oper1Newer = std::string("OPER1") + newer;
    const std::string oper2Older = std::string("OPER2") + older, oper3Newer = std::string("OPER3") + newer;
    for (const std::string& name : {oper1Older, oper1Newer, oper2Older})
        std::ofstream(flash + name) << "model";
    ASSERT_NO_FATAL_FAILURE(startWithThreads({"yes"}));
    ASSERT_EQ(0, USERDATA_startup());
    postFileEvent(RECOG_EVENT_USER_NEW_MODEL, oper1Newer, 0);
    postFileEvent(RECOG_EVENT_USER_NEW_MODEL, oper3Newer, 0); // nothing older to delete: no complaint
    // Template send is not running here: both reports end in its refusal.
    ASSERT_TRUE(loggedTimes(L"TSND_reportNewTemplate - ERROR: Template Send Not Running", 2));
    EXPECT_FALSE(std::filesystem::exists(flash + oper1Older));
    EXPECT_TRUE(std::filesystem::exists(flash + oper1Newer));
    EXPECT_TRUE(std::filesystem::exists(flash + oper2Older));
    EXPECT_FALSE(logged(L"Failed to delete old model file"));
    Vextrel::Filesys::resetLocationCache();
}

TEST_F(UserDataTest, AdaptationBusyIsRetriedAtMostTwelveTimes) {
    // Template send is not running: every report fails.
    ASSERT_NO_FATAL_FAILURE(startWithThreads({"yes"}));
    ASSERT_EQ(0, USERDATA_startup());
    post(RECOG_EVENT_ADAPT_BEGIN);
    ASSERT_TRUE(loggedTimes(NOT_RUNNING, 1));
    EXPECT_EQ(12u, env->log().countLines(L"TSND_reportAdaptBusy - ERROR: Template Send Not Running"));
}

TEST_F(UserDataTest, WithoutARecognizerStartupFails) {
    EXPECT_EQ(-100, USERDATA_startup());
}

} // namespace
