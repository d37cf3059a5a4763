// Training runs against the scripted engine and template send: the 14001 reply reaching the
// recognizer service's node, aborts before and after the template-send acknowledgement (the
// first no longer waits on the start lock), an abort bounded when the run never ends, a second
// start replacing the first, the digit-word selection, and the user-data thread's reports.
#include "lib_vextrel/TRAIN/TRAIN.h"

#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/standin/RecogEngineStandin.h"
#include "LoadableModules/VextrelIPM/standin/TrainingPartnersStandin.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/tests/SysaudioTestSupport.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/TRAIN/TrainPause.h"
#include "testing/support/TestDataRoot.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace recog = VextrelApplication::standin::recog;
namespace training = VextrelApplication::standin::training;
using VextrelApplication::standin::callsOf;
using VextrelApplication::standin::waitForCalls;

namespace {

constexpr auto BOUND = std::chrono::seconds(5);

struct Reply {
    uint32_t result = 99;
    uint8_t notAllWords = 99;
};

class TrainTest : public sysaudiotest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        recog::setScript({});
        training::setScript({});
        Vextrel::Train::setPromptPause([](uint32_t) {});
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("RecognizerService", 64, &service));
    }
    void TearDown() override {
        Vextrel::Train::setAbortBound(std::chrono::seconds(10));
        if (recog::eventNode(RECOG_EVENT_CLASS_TRAINING) != PMS_INVALID_ID_NUM)
            recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 26);
        EXPECT_TRUE(waitForNode("V_TRAIN", false));
        Vextrel::Train::setPromptPause({});
        SYSMSG_disconnect(service);
        LibraryTest::TearDown();
    }
    // The next 14001 to "RecognizerService".
    Reply nextReply() {
        PMS_MSG_HEADER header{};
        unsigned char data[16] = {};
        Reply reply;
        EXPECT_TRUE(receive(service, header, data));
        EXPECT_EQ(PMS_RECOG_TRAINING_DONE, header.msgType);
        EXPECT_EQ(5u, header.dataLen);
        std::memcpy(&reply.result, data, 4);
        reply.notAllWords = data[4];
        return reply;
    }
    // Waits until the run has registered for training events and started training.
    bool trainingStarted(const char* startCall) {
        const auto deadline = std::chrono::steady_clock::now() + BOUND;
        while (recog::eventNode(RECOG_EVENT_CLASS_TRAINING) == PMS_INVALID_ID_NUM) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return waitForCalls(startCall, 1, BOUND);
    }
    static void sendProgress(int32_t kind, int32_t percent) {
        const int32_t payload[2] = {kind, percent};
        ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 16, payload, sizeof payload));
    }
    uint16_t service = PMS_INVALID_ID_NUM;
};

TEST_F(TrainTest, ATrainedRunCommitsAndAnswersTheRecognizerService) {
    ASSERT_EQ(0, TRAIN_trainStartAll(service));
    ASSERT_TRUE(trainingStarted("RECOG_trainAll"));
    EXPECT_EQ(1u, callsOf("TSND_reportTrainStart").size());
    sendProgress(0, 150);
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 20));
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 21));
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 26));
    const Reply reply = nextReply();
    EXPECT_EQ(uint32_t(TRAIN_RESULT_TRAINED), reply.result);
    EXPECT_EQ(0, reply.notAllWords);
    EXPECT_EQ(1u, callsOf("RECOG_trainCommit").size());
    EXPECT_TRUE(waitForNode("V_TRAIN", false));
    EXPECT_EQ(1u, callsOf("TSND_reportTrainStop").size());
    EXPECT_FALSE(TRAIN_isTrainingActive());
    EXPECT_TRUE(fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"TRAIN - Utterances  150 % complete"))
        << fieldDebug->dump();
    EXPECT_TRUE(fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"TRAIN - Sending Percent Complete '100'"));
    // Both registrations are gone with the node.
    EXPECT_EQ(PMS_INVALID_ID_NUM, recog::eventNode(RECOG_EVENT_CLASS_TRAINING));
}

TEST_F(TrainTest, AnAbortBeforeTheAcknowledgementEndsTheRunWithoutTheRecognizer) {
    training::Script script;
    script.acknowledgeTrainStart = false;
    training::setScript(script);
    Vextrel::Train::setAbortBound(std::chrono::seconds(3));
    ASSERT_EQ(0, TRAIN_trainStartWord(7, service));
    ASSERT_TRUE(waitForCalls("TSND_reportTrainStart", 1, BOUND));
    EXPECT_EQ(0, TRAIN_trainAbort());
    const Reply reply = nextReply();
    EXPECT_EQ(uint32_t(TRAIN_RESULT_ABORTED), reply.result);
    EXPECT_EQ(1, reply.notAllWords);
    EXPECT_TRUE(callsOf("RECOG_trainWord").empty());
    EXPECT_TRUE(callsOf("RECOG_abortTrain").empty());
    EXPECT_TRUE(
        fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"TRAIN - Aborted before TSND ACK - Exiting!"));
}

TEST_F(TrainTest, AnAbortAfterTheAcknowledgementWaitsForTheEndWithinItsBound) {
    ASSERT_EQ(0, TRAIN_trainStartWord(7, service));
    ASSERT_TRUE(trainingStarted("RECOG_trainWord"));
    // The trainer takes the abort but never reports the end: the wait gives up at its bound.
    Vextrel::Train::setAbortBound(std::chrono::milliseconds(300));
    EXPECT_EQ(-99, TRAIN_trainAbort());
    EXPECT_EQ(1u, callsOf("RECOG_abortTrain").size());
    EXPECT_TRUE(fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                L"TRAIN_trainAbort: TRAIN process still running after 300 ms, giving up"))
        << fieldDebug->dump();
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 26));
    EXPECT_EQ(uint32_t(TRAIN_RESULT_ABORTED), nextReply().result);
    EXPECT_TRUE(callsOf("RECOG_trainCommit").empty());
}

TEST_F(TrainTest, PromptsAreShownAndSpokenAndComputingIsTracked) {
    ASSERT_EQ(0, TRAIN_trainStartWord(9, service));
    ASSERT_TRUE(trainingStarted("RECOG_trainWord"));
    // A prompt without display targets is spoken; the trainer hears of it at the end of speech.
    std::vector<unsigned char> prompt(RECOG_EVENT_TEXT_OFFSET - 4, 0);
    for (const char c : std::string("Say \xc3\xa9t\xc3\xa9"))
        prompt.push_back(static_cast<unsigned char>(c));
    prompt.push_back(0);
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 14, prompt.data(), prompt.size()));
    uint16_t node = 0;
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_getIdFromName("V_TRAIN", &node));
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_send(PMS_INVALID_ID_NUM, node, PMS_SPEAK_END_OF_SPEECH, nullptr, 0, 0));
    ASSERT_TRUE(waitForCalls("RECOG_trainPromptDone", 1, BOUND));
    bool shown = false;
    for (const auto& call : callsOf("COMM_displayDialog"))
        shown = shown || call.detail.find(L"Say \u00e9t\u00e9") != std::wstring::npos;
    EXPECT_TRUE(shown);

    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 20));
    const auto deadline = std::chrono::steady_clock::now() + BOUND;
    while (!TRAIN_isTrainingActive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(TRAIN_isTrainingActive());
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 21));
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 26));
    EXPECT_EQ(uint32_t(TRAIN_RESULT_TRAINED), nextReply().result);
    EXPECT_FALSE(TRAIN_isTrainingActive());
}

TEST_F(TrainTest, AFailedPromptDoneAbortsTheRun) {
    recog::Script script;
    script.promptDoneResult = 1;
    recog::setScript(script);
    training::Script partners;
    partners.displayTargets = 1; // shown on a display: not spoken, so the trainer is told at once
    training::setScript(partners);
    ASSERT_EQ(0, TRAIN_trainStartAll(service));
    ASSERT_TRUE(trainingStarted("RECOG_trainAll"));
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 13));
    std::vector<unsigned char> prompt(RECOG_EVENT_TEXT_OFFSET - 4 + 4, 0);
    std::memcpy(prompt.data() + RECOG_EVENT_TEXT_OFFSET - 4, "one", 3);
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, 14, prompt.data(), prompt.size()));
    EXPECT_EQ(uint32_t(TRAIN_RESULT_FAILED), nextReply().result);
    EXPECT_EQ(1u, callsOf("RECOG_trainPromptDone").size());
    EXPECT_EQ(1u, callsOf("RECOG_abortTrain").size());
    EXPECT_EQ(1u, callsOf("COMM_showMessageBrowser").size());
}

TEST_F(TrainTest, TrainerOutcomesGiveTheirResults) {
    struct Case {
        std::vector<int32_t> events;
        uint32_t result;
    };
    const Case cases[] = {
        {{23, 26}, TRAIN_RESULT_TIMED_OUT},
        {{24, 26}, TRAIN_RESULT_FAILED},
        {{23, 24, 26}, TRAIN_RESULT_TIMED_OUT},
        {{22, 19, 26}, TRAIN_RESULT_TRAINED},
    };
    for (const Case& c : cases) {
        VextrelApplication::standin::clearCalls();
        ASSERT_EQ(0, TRAIN_trainStartWord(3, service));
        ASSERT_TRUE(trainingStarted("RECOG_trainWord"));
        for (const int32_t event : c.events)
            ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_TRAINING, event));
        EXPECT_EQ(c.result, nextReply().result) << c.events.front();
        ASSERT_TRUE(waitForNode("V_TRAIN", false));
    }
}

TEST_F(TrainTest, NothingToTrainAnswersTrained) {
    recog::Script script;
    script.trainStartResult = RECOG_NOTHING_TO_TRAIN;
    recog::setScript(script);
    ASSERT_EQ(0, TRAIN_trainStartWithCallback(service));
    const Reply reply = nextReply();
    EXPECT_EQ(uint32_t(TRAIN_RESULT_TRAINED), reply.result);
    EXPECT_EQ(1, reply.notAllWords);
    const auto calls = callsOf("RECOG_trainSelected");
    ASSERT_EQ(1u, calls.size());
    // Of "alpha", "one", "2" and ".", the digits and the embedded middle word.
    EXPECT_NE(std::wstring::npos, calls[0].detail.find(L"oneShot=1 selected=2")) << calls[0].detail;
    EXPECT_TRUE(callsOf("RECOG_trainCommit").empty());
}

TEST_F(TrainTest, ASecondStartReplacesTheFirst) {
    training::Script script;
    script.acknowledgeTrainStart = false;
    training::setScript(script);
    ASSERT_EQ(0, TRAIN_trainStartWord(5, service));
    ASSERT_TRUE(waitForCalls("TSND_reportTrainStart", 1, BOUND));
    ASSERT_EQ(0, TRAIN_trainStartAll(service));
    EXPECT_EQ(uint32_t(TRAIN_RESULT_ABORTED), nextReply().result);
    ASSERT_TRUE(waitForCalls("TSND_reportTrainStart", 2, BOUND));
    ASSERT_EQ(PMS_SUCCESS, training::acknowledgeTrainStart());
    ASSERT_TRUE(trainingStarted("RECOG_trainAll"));
    EXPECT_TRUE(callsOf("RECOG_trainWord").empty());
}

TEST_F(TrainTest, AMissingRecognizerPartEndsTheThreadWithoutReply) {
    recog::Script script;
    script.trainerExists = false;
    recog::setScript(script);
    EXPECT_EQ(-100, TRAIN_trainStartAll(service));
    PMS_MSG_HEADER header{};
    EXPECT_EQ(PMS_NO_MESSAGE, PMS_peekMessage(service, &header));
    EXPECT_TRUE(fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"FLDBUG ASSERT :") >= 1);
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

class UserDataTest : public sysaudiotest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        recog::setScript({});
    }
    void TearDown() override {
        PMS_shutdown();
        EXPECT_EQ(0u, SYSTEM_waitForThreadsToEnd(5000));
        LibraryTest::TearDown();
    }
    static void sendFileEvent(int32_t type, const char* file, uint8_t deleteFlag) {
        std::vector<unsigned char> payload(RECOG_EVENT_DELETE_FLAG_OFFSET + 1 - 4, 0);
        std::memcpy(payload.data() + RECOG_EVENT_TEXT_OFFSET - 4, file, std::strlen(file));
        payload.back() = deleteFlag;
        ASSERT_EQ(PMS_SUCCESS,
                  recog::sendEvent(RECOG_EVENT_CLASS_USER, type, payload.data(), payload.size()));
    }
};

TEST_F(UserDataTest, UserAndAdaptationEventsBecomeTemplateSendReports) {
    ASSERT_EQ(0, USERDATA_startup());
    EXPECT_NE(PMS_INVALID_ID_NUM, recog::eventNode(RECOG_EVENT_CLASS_USER));
    EXPECT_EQ(recog::eventNode(RECOG_EVENT_CLASS_USER), recog::eventNode(RECOG_EVENT_CLASS_ADAPTATION));
    sendFileEvent(12, "OPER1.DAT", 1);
    sendFileEvent(10, "OPER1.VTX", 0);
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_ADAPTATION, 44));
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_ADAPTATION, 45));
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_ADAPTATION, 9));
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_ADAPTATION, 11));
    ASSERT_TRUE(waitForCalls("TSND_reportTrainStop", 1, BOUND));
    const auto templates = callsOf("TSND_reportNewTemplate");
    ASSERT_EQ(2u, templates.size());
    EXPECT_EQ(L"OPER1.DAT delete=1", templates[0].detail);
    EXPECT_EQ(L"OPER1.VTX delete=0", templates[1].detail);
    EXPECT_EQ(2u, callsOf("TSND_reportAdaptBusy").size());
    EXPECT_EQ(1u, callsOf("TSND_reportAdaptNotBusy").size());
    EXPECT_EQ(1u, callsOf("TSND_reportTrainStart").size());
}

// The flash folder on a private data root, as the module's directories give it.
class UserDataFilesTest : public UserDataTest {
protected:
    void SetUp() override {
        UserDataTest::SetUp();
        VextrelApplication::acquireModule();
        std::filesystem::create_directories(flash);
        const std::wstring base = DidaruzuDovodoro::OSIL::widen(root.folder());
        VextrelApplication::currentModule()->setDirectories(
            DidaruzuDovodoro::OSIL::widen(flash), base + L"Ram/", base + L"Unpack/", base + L"Modules/");
        Vextrel::Filesys::resetLocationCache();
    }
    void TearDown() override {
        UserDataTest::TearDown();
        Vextrel::Filesys::resetLocationCache();
        VextrelApplication::releaseModule();
    }
    testsupport::TestDataRoot root;
    std::string flash = root.folder() + "Common/";
};

TEST_F(UserDataFilesTest, ANewModelReplacesTheOlderKindsOfModelFile) {
    // The engine's two model-file kinds, the older first.
    char older[RECOGEXT_BUFFER_SIZE] = {}, newer[RECOGEXT_BUFFER_SIZE] = {};
    ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_query(0, older, nullptr));
    ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_query(1, newer, nullptr));
    const std::string oper1Older = std::string("OPER1") + older, oper1Newer = std::string("OPER1") + newer;
    const std::string oper2Older = std::string("OPER2") + older, oper3Newer = std::string("OPER3") + newer;
    for (const std::string& name : {oper1Older, oper1Newer, oper2Older})
        std::ofstream(flash + name) << "model";
    ASSERT_EQ(0, USERDATA_startup());
    sendFileEvent(10, oper1Newer.c_str(), 0);
    sendFileEvent(10, oper3Newer.c_str(), 0); // nothing older to delete: no complaint
    ASSERT_TRUE(waitForCalls("TSND_reportNewTemplate", 2, BOUND));
    EXPECT_FALSE(std::filesystem::exists(flash + oper1Older));
    EXPECT_TRUE(std::filesystem::exists(flash + oper1Newer));
    EXPECT_TRUE(std::filesystem::exists(flash + oper2Older));
    EXPECT_EQ(
        0u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Failed to delete old model file"))
        << fieldDebug->dump();
}

TEST_F(UserDataTest, AdaptationBusyIsRetriedAtMostTwelveTimes) {
    training::Script script;
    script.reportResult = -100;
    training::setScript(script);
    ASSERT_EQ(0, USERDATA_startup());
    ASSERT_EQ(PMS_SUCCESS, recog::sendEvent(RECOG_EVENT_CLASS_ADAPTATION, 9));
    ASSERT_TRUE(waitForCalls("TSND_reportTrainStart", 1, BOUND));
    EXPECT_EQ(12u, callsOf("TSND_reportAdaptBusy").size());
}

TEST_F(UserDataTest, WithoutARecognizerStartupFails) {
    recog::Script script;
    script.recognizerExists = false;
    recog::setScript(script);
    EXPECT_EQ(-100, USERDATA_startup());
}

} // namespace
