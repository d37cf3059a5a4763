// The prompting thread over the live sampler: a stand-in speech thread (the node "V_SPEAK", which
// answers each end-of-speech request with 5008 and, once a spoken prompt word has been taken by
// the sampler, plays that word) and a requester node that receives the 15000 completion. Also the
// prompt list's forms and the completion statuses.
#include "lib_vextrel/recognit/noisesample/NOISESAMPPROMPT.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/NodeWait.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/recognit/Recognizer/RecognizerThread.h"
#include "lib_vextrel/recognit/noisesample/NOISESAMP.h"
#include "lib_vextrel/recognit/noisesample/tests/NoiseSampleTestSupport.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

using noisesampletest::BOUND_MS;
using noisesampletest::PROMPT_WORDS;

// The speech thread's side of the protocol: records each text it is asked to speak and answers
// each end-of-speech request.
class SpeechPeer {
public:
    SpeechPeer(recogtest::EngineTestEnvironment& env, std::vector<recogtest::Clip> words)
        : env(env), words(std::move(words)) {
        thread = Recognizer::RecognizerThread_create(&SpeechPeer::main, this, "speech peer",
                                                     Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
        EXPECT_TRUE(ready.waitForSingle(BOUND_MS));
    }
    ~SpeechPeer() {
        SYSMSG_send(PMS_INVALID_ID_NUM, node, PMS_SPEAK_SHUTDOWN, nullptr, 0, PMS_PRIORITY_HIGH);
        Recognizer::RecognizerThread_stopAndDelete(thread);
    }
    std::vector<std::string> spoken() const {
        std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }
    // Instead of answering the first end-of-speech request the peer sends the prompting thread
    // its abort.
    std::atomic<bool> abortOnFirstRequest{false};

private:
    static uint32_t main(void* self) {
        static_cast<SpeechPeer*>(self)->run();
        return 0;
    }
    void run() {
        if (SYSMSG_connect("V_SPEAK", SPK_MAX_MESSAGE_LEN, &node) != PMS_SUCCESS)
            return;
        ready.set();
        size_t promptsTaken = 0;
        std::string last;
        for (;;) {
            PMS_MSG_HEADER header{};
            uint8_t data[SPK_MAX_MESSAGE_LEN] = {};
            if (SYSMSG_receive(node, &header, data, PMS_WAIT_FOREVER) != PMS_SUCCESS ||
                header.msgType == PMS_SPEAK_SHUTDOWN)
                break;
            if (header.msgType >= PMS_SPEAK_TTS_KILLABLE && header.msgType <= PMS_SPEAK_TTS_UNKILLABLE) {
                SPK_SPEAK_RECORD record{};
                memcpy(&record, data, std::min<size_t>(sizeof record, header.dataLen));
                std::u16string text(record.text);
                last = DidaruzuDovodoro::OSIL::narrow(std::wstring(text.begin(), text.end()));
                std::lock_guard<std::mutex> lock(mutex);
                texts.push_back(last);
                continue;
            }
            if (header.msgType != PMS_SPEAK_NOTIFY_END_OF_SPEECH)
                continue;
            if (abortOnFirstRequest.exchange(false)) {
                SYSMSG_send(node, header.srcPmsId, PMS_RECOG_NOISE_SAMPLE_ABORT, nullptr, 0,
                            PMS_PRIORITY_MEDIUM);
                continue;
            }
            SYSMSG_send(node, header.srcPmsId, PMS_SPEAK_END_OF_SPEECH, nullptr, 0, PMS_PRIORITY_LOW);
            const auto word = std::find(PROMPT_WORDS.begin(), PROMPT_WORDS.end(), last);
            if (word == PROMPT_WORDS.end())
                continue;
            // The operator answers once the sampler listens for the word.
            ++promptsTaken;
            if (env.events->waitFor(NOISESAMP_EVENT_SPEECH_PROMPT_END, promptsTaken, BOUND_MS))
                env.feeder->queueClip(words.at(size_t(word - PROMPT_WORDS.begin())));
        }
        SYSMSG_disconnect(node);
    }

    recogtest::EngineTestEnvironment& env;
    std::vector<recogtest::Clip> words;
    Recognizer::RecognizerThread* thread = nullptr;
    DidaruzuDovodoro::OSIL::Event ready{false, false};
    uint16_t node = PMS_INVALID_ID_NUM;
    mutable std::mutex mutex;
    std::vector<std::string> texts;
};

class NoiseSamplePromptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { words = noisesampletest::promptWords(); }
    static void TearDownTestSuite() { words.clear(); }

    void SetUp() override {
        env = noisesampletest::makeEnvironment();
        env->setParameter("NoiseSamplePrompts", "red;green;blue");
        ASSERT_EQ(RECOG_SUCCESS, env->createInstance());
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("NoiseSampleRequester", 16, &requester));
        peer = std::make_unique<SpeechPeer>(*env, words);
    }
    void TearDown() override {
        peer.reset();
        SYSMSG_disconnect(requester);
        env.reset();
    }

    // Runs the prompting thread for the requester node and returns the status of its 15000.
    int32_t sampleNoise() {
        uint32_t threadId = 0;
        SYSTEM_HANDLE thread =
            SYSTEM_createThread(&NOISESAMP_promptThreadMain, reinterpret_cast<void*>(uintptr_t(requester)), 0,
                                &threadId, "Noise sample", 1);
        EXPECT_NE(nullptr, thread);
        PMS_MSG_HEADER header{};
        int32_t status = 1;
        EXPECT_EQ(PMS_SUCCESS, SYSMSG_receive(requester, &header, &status, BOUND_MS));
        EXPECT_EQ(PMS_RECOG_NOISE_SAMPLE_DONE, header.msgType);
        EXPECT_EQ(sizeof status, header.dataLen);
        // The node goes with the thread, so that the next sample can start.
        EXPECT_TRUE(Vextrel::Sysaudio::waitForNodeToGo(NOISESAMP_PROMPT_NODE_NAME,
                                                       std::chrono::milliseconds(BOUND_MS), [] {}));
        if (thread != nullptr)
            EXPECT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
        SYSTEM_closeHandle(thread);
        return status;
    }
    bool logged(const std::wstring& text) const {
        for (const std::wstring& line : env->log().texts(DidaruzuDovodoro::LOG_LEVEL_INFO))
            if (line.find(text) != std::wstring::npos)
                return true;
        return false;
    }

    static inline std::vector<recogtest::Clip> words;
    std::unique_ptr<recogtest::EngineTestEnvironment> env;
    std::unique_ptr<SpeechPeer> peer;
    uint16_t requester = PMS_INVALID_ID_NUM;
};

TEST_F(NoiseSamplePromptTest, ACompletedSampleSpeaksTheConfiguredPromptsAndReportsZero) {
    EXPECT_EQ(NOISE_SAMPLE_DONE, sampleNoise());
    const std::vector<std::string> spoken = peer->spoken();
    // Each prompt word once, in order, the introduction only before the first.
    std::vector<std::string> prompts;
    for (const std::string& text : spoken)
        if (std::find(PROMPT_WORDS.begin(), PROMPT_WORDS.end(), text) != PROMPT_WORDS.end())
            prompts.push_back(text);
    EXPECT_EQ(PROMPT_WORDS, prompts);
    EXPECT_TRUE(logged(L"NoiseSamplePrompts = red;green;blue"));
    EXPECT_TRUE(logged(L"RRREPLAY MARKER:  Noise sample completed"));
    EXPECT_EQ(RECOG_MODE_IDLE, RECOG_getMode(env->recog));
    // The class is free again.
    EXPECT_EQ(RECOG_SUCCESS,
              RECOG_registerSysmsgEvent(env->recog, RECOG_EVENT_CLASS_NOISE_SAMPLING, requester));
    EXPECT_EQ(RECOG_SUCCESS,
              RECOG_unregisterSysmsgEvent(env->recog, RECOG_EVENT_CLASS_NOISE_SAMPLING, requester));
}

TEST_F(NoiseSamplePromptTest, AnAbortDuringTheBackgroundPromptReportsInterrupted) {
    peer->abortOnFirstRequest = true;
    EXPECT_EQ(NOISE_SAMPLE_INTERRUPTED, sampleNoise());
    EXPECT_TRUE(logged(L"GETNOISE: received PMS abort message"));
    EXPECT_TRUE(logged(L"RRREPLAY MARKER:  Noise sample interrupted"));
    // The next sample runs to its end.
    EXPECT_EQ(NOISE_SAMPLE_DONE, sampleNoise());
}

TEST(NoiseSamplePromptList, EntriesAndForm) {
    struct Case {
        const wchar_t* value;
        std::vector<std::wstring> entries;
        bool wellFormed;
    };
    const Case cases[] = {
        {L"red;green;blue", {L"red", L"green", L"blue"}, true},
        {L"red;green", {L"red", L"green"}, false},
        {L"red;green;blue;", {L"red", L"green", L"blue"}, false},
        {L"", {}, false},
    };
    for (const Case& c : cases) {
        bool wellFormed = !c.wellFormed;
        EXPECT_EQ(c.entries, NOISESAMP_splitPrompts(c.value, 3, &wellFormed)) << c.value;
        EXPECT_EQ(c.wellFormed, wellFormed) << c.value;
    }
}

TEST(NoiseSamplePromptList, CompletionStatuses) {
    EXPECT_EQ(0, NOISESAMP_completionStatus(NOISESAMP_PROMPT_COMPLETED));
    EXPECT_EQ(-100, NOISESAMP_completionStatus(NOISESAMP_PROMPT_FAILED));
    EXPECT_EQ(-99, NOISESAMP_completionStatus(NOISESAMP_PROMPT_TIMED_OUT));
    EXPECT_EQ(-97, NOISESAMP_completionStatus(NOISESAMP_PROMPT_INTERRUPTED));
    EXPECT_EQ(-100, NOISESAMP_completionStatus(NOISESAMP_PROMPT_BAD_ENV_MIC));
}

} // namespace
