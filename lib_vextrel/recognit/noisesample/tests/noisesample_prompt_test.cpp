// The prompting thread over the live sampler: a stand-in speech thread (the node "V_SPEAK", which
// answers each end-of-speech request with 5008 and, once a spoken prompt word has been taken by
// the sampler, plays that word) and a requester node that receives the 15000 completion. Also the
// prompt list's forms and the completion statuses.
#include "lib_vextrel/recognit/service/NOISESAMPPROMPT.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/NodeWait.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/noisesample/NOISESAMP.h"
#include "lib_vextrel/recognit/noisesample/tests/NoiseSampleTestSupport.h"
#include "lib_vextrel/recognit/testsupport/SpeechPeer.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using noisesampletest::BOUND_MS;
using noisesampletest::PROMPT_WORDS;

class NoiseSamplePromptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { words = noisesampletest::promptWords(); }
    static void TearDownTestSuite() { words.clear(); }

    void SetUp() override {
        env = noisesampletest::makeEnvironment();
        env->setParameter("NoiseSamplePrompts", "red;green;blue");
        ASSERT_EQ(RECOG_SUCCESS, env->createInstance());
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("NoiseSampleRequester", 16, &requester));
    }
    // The speech thread; the operator says the prompt words after their prompts.
    void startSpeech(std::map<std::string, size_t> answers = {{"red", 0}, {"green", 1}, {"blue", 2}}) {
        std::map<std::string, speechtest::Answer> said;
        for (const auto& [text, word] : answers)
            said[text] = speechtest::Answer{{words.at(word)}, NOISESAMP_EVENT_SPEECH_PROMPT_END};
        peer = std::make_unique<speechtest::SpeechPeer>(*env, std::move(said));
    }
    void TearDown() override {
        peer.reset();
        SYSMSG_disconnect(requester);
        env.reset();
    }

    std::optional<int32_t> sampleNoise(uint16_t to) { return noisesampletest::sampleNoise(to, requester); }
    std::optional<int32_t> sampleNoise() { return sampleNoise(requester); }
    size_t timesSpoken(const std::string& text) const {
        const std::vector<std::string> spoken = peer->spoken();
        return size_t(std::count(spoken.begin(), spoken.end(), text));
    }
    bool logged(const std::wstring& text) const {
        for (const std::wstring& line : env->log().texts(DidaruzuDovodoro::LOG_LEVEL_INFO))
            if (line.find(text) != std::wstring::npos)
                return true;
        return false;
    }

    static inline std::vector<recogtest::Clip> words;
    std::unique_ptr<recogtest::EngineTestEnvironment> env;
    std::unique_ptr<speechtest::SpeechPeer> peer;
    uint16_t requester = PMS_INVALID_ID_NUM;
};

TEST_F(NoiseSamplePromptTest, ACompletedSampleSpeaksTheConfiguredPromptsAndReportsZero) {
    startSpeech();
    EXPECT_EQ(NOISE_SAMPLE_DONE, sampleNoise());
    // Each prompt word once, in order, the introduction once before the first.
    const std::string introduction =
        DidaruzuDovodoro::OSIL::narrow(SPK_VLoadString(NOISESAMP_STRING_INTRODUCTION));
    const std::string background =
        DidaruzuDovodoro::OSIL::narrow(SPK_VLoadString(NOISESAMP_STRING_BACKGROUND));
    const std::vector<std::string> expected = {background, introduction, "red", "green", "blue"};
    EXPECT_EQ(expected, peer->spoken());
    EXPECT_TRUE(logged(L"NoiseSamplePrompts = red;green;blue"));
    EXPECT_TRUE(logged(L"RRREPLAY MARKER:  Noise sample completed"));
    EXPECT_EQ(RECOG_MODE_IDLE, RECOG_getMode(env->recog));
    // The class is free again.
    EXPECT_EQ(RECOG_SUCCESS,
              RECOG_registerSysmsgEvent(env->recog, RECOG_EVENT_CLASS_NOISE_SAMPLING, requester));
    EXPECT_EQ(RECOG_SUCCESS,
              RECOG_unregisterSysmsgEvent(env->recog, RECOG_EVENT_CLASS_NOISE_SAMPLING, requester));
}

// A list that does not hold the three prompts: the prompt numbers are said instead.
TEST_F(NoiseSamplePromptTest, AShortPromptListSaysThePromptNumbers) {
    env->setParameter("NoiseSamplePrompts", "red;green");
    startSpeech({{"0", 0}, {"1", 1}, {"2", 2}});
    EXPECT_EQ(NOISE_SAMPLE_DONE, sampleNoise());
    EXPECT_TRUE(logged(L"NoiseSamplePrompts format incorrect, using default prompts"));
    for (const char* number : {"0", "1", "2"})
        EXPECT_EQ(1u, timesSpoken(number)) << number;
    EXPECT_EQ(0u, timesSpoken("red"));
}

// Silence after every prompt: the prompt is said four times, then the sample has timed out.
TEST_F(NoiseSamplePromptTest, TooManyRepromptsReportTimedOut) {
    startSpeech({});
    EXPECT_EQ(NOISE_SAMPLE_TIMED_OUT, sampleNoise());
    EXPECT_EQ(4u, timesSpoken("red"));
    EXPECT_TRUE(logged(L"NOISE SAMPLE - Exceeded retry count"));
    EXPECT_TRUE(logged(L"Get Noise timed out"));
}

TEST_F(NoiseSamplePromptTest, AnAbortDuringTheBackgroundPromptReportsInterrupted) {
    startSpeech();
    peer->firstRequestAnswer = PMS_RECOG_NOISE_SAMPLE_ABORT;
    EXPECT_EQ(NOISE_SAMPLE_INTERRUPTED, sampleNoise());
    EXPECT_TRUE(logged(L"GETNOISE: received PMS abort message"));
    EXPECT_TRUE(logged(L"RRREPLAY MARKER:  Noise sample interrupted"));
    // The next sample runs to its end.
    EXPECT_EQ(NOISE_SAMPLE_DONE, sampleNoise());
}

// The background prompt never ends: the sampler gives up after 20 s of frames and the sample has
// failed.
TEST_F(NoiseSamplePromptTest, ABackgroundPromptThatNeverEndsReportsFailed) {
    startSpeech();
    peer->ignoreFirstRequest = true;
    EXPECT_EQ(NOISE_SAMPLE_FAILED, sampleNoise());
    EXPECT_TRUE(logged(L"Get Noise failed"));
    EXPECT_EQ(0u, timesSpoken("red"));
}

TEST_F(NoiseSamplePromptTest, NoCompletionGoesToNobody) {
    startSpeech();
    EXPECT_EQ(std::nullopt, sampleNoise(PMS_INVALID_ID_NUM));
    EXPECT_TRUE(logged(L"RRREPLAY MARKER:  Noise sample completed"));
}

// A sample the engine refuses to start fails at once.
TEST_F(NoiseSamplePromptTest, ARefusedStartReportsFailed) {
    startSpeech();
    env->recog->mode.store(RECOG_MODE_TRAINING);
    EXPECT_EQ(NOISE_SAMPLE_FAILED, sampleNoise());
    env->recog->mode.store(RECOG_MODE_IDLE);
    EXPECT_TRUE(logged(L"RECOG_startNoiseSampling failed - 26"));
    EXPECT_TRUE(logged(L"Get Noise failed"));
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
