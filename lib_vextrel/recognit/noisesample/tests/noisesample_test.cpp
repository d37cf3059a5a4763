// The noise sampler live: the clip feeder plays a noise bed into the instance's audio input and the
// test answers the sampler's prompts as the prompting side would (each prompt "spoken" at once),
// playing espeak-ng words, a tone held too long or nothing for the speech prompts. Also the start's
// refusals, the bypass, aborts, and the environment-microphone measure over hand-made frames.
#include "lib_vextrel/recognit/noisesample/NOISESAMP.h"

#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/noisesample/tests/NoiseSampleTestSupport.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"

#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using recogtest::Clip;
using recogtest::EngineTestEnvironment;

using noisesampletest::BOUND_MS;

struct SampleEvent {
    uint32_t number;
    NOISESAMP_PROMPT_DATA prompt;
};

bool endsSample(uint32_t number) {
    return number == RECOG_EVENT_NOISESAMP_DONE || number == RECOG_EVENT_NOISESAMP_PLAVO_BADENVMIC_DETECTED;
}

bool asksToSpeak(uint32_t number) {
    return number == RECOG_EVENT_NOISESAMP_SPEAK_PROMPT || number == RECOG_EVENT_NOISESAMP_SPEECH_TOO_LONG ||
           number == RECOG_EVENT_NOISESAMP_SPEECH_NOT_DETECTED;
}

class NoiseSamplerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        words = noisesampletest::promptWords();
        // Six words said slowly, with no pause long enough to end the utterance: about 3 s.
        held = noisesampletest::spokenClips({"one two three four five six"}, 120).at(0);
    }
    static void TearDownTestSuite() {
        words.clear();
        held = {};
    }

    void SetUp() override { env = noisesampletest::makeEnvironment(); }
    void create() {
        ASSERT_EQ(RECOG_SUCCESS, env->createInstance());
        recog = env->recog;
        ASSERT_NE(nullptr, recog->noisesamp);
    }
    void TearDown() override {
        if (HasFailure() && env)
            for (const std::wstring& line : env->log().texts(DidaruzuDovodoro::LOG_LEVEL_INFO))
                if (line.find(L"NOISESAMP") != std::wstring::npos ||
                    line.find(L"AGC") != std::wstring::npos || line.find(L"Prompt -") != std::wstring::npos)
                    printf("%ls\n", line.c_str());
        env.reset();
    }

    // What is played for a speech prompt (the event asking for it, the prompt's number).
    using Speaker = std::function<void(uint32_t event, uint32_t prompt)>;
    // Before a prompt is answered; false: not answered (the speaker is not called).
    using Interceptor = std::function<bool(uint32_t event)>;

    // Runs a started sample to its end as the prompting side would: every prompt answered, and
    // once the sampler has taken the answer of a speech prompt, the speaker plays its audio. The
    // sample has ended with the given number of 39 or 35 events (an abort is answered at once and
    // again once the front end has stopped); the recognizer is idle by the last one.
    std::vector<SampleEvent> runSample(const Speaker& speaker, const Interceptor& intercept = {},
                                       size_t endings = 1) {
        std::vector<SampleEvent> seen;
        // Counted on from the prompts the sampler took in earlier samples.
        size_t speechPromptsAnswered = env->events->events(NOISESAMP_EVENT_SPEECH_PROMPT_END).size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            uint32_t number = 0;
            uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
            if (RECOG_pollEvent(recog, 200, number, data) != RECOG_SUCCESS)
                continue;
            const uint32_t eventClass = RECOGEVENT_getClass(number);
            if (eventClass != RECOG_EVENT_CLASS_NOISE_SAMPLING && eventClass != RECOG_EVENT_CLASS_INPUT_FILE)
                continue;
            SampleEvent event{number, {}};
            memcpy(&event.prompt, data, sizeof event.prompt);
            seen.push_back(event);
            if (endsSample(number) && --endings == 0) {
                EXPECT_EQ(RECOG_MODE_IDLE, RECOG_getMode(recog));
                return seen;
            }
            if (number != RECOG_EVENT_NOISESAMP_BACKGROUND_PROMPT && !asksToSpeak(number))
                continue;
            if (intercept && !intercept(number))
                continue;
            EXPECT_EQ(RECOG_SUCCESS, RECOG_noiseSamplingPromptDone(recog));
            if (!asksToSpeak(number))
                continue;
            ++speechPromptsAnswered;
            EXPECT_TRUE(
                env->events->waitFor(NOISESAMP_EVENT_SPEECH_PROMPT_END, speechPromptsAnswered, BOUND_MS));
            speaker(number, event.prompt.promptNumber);
        }
        ADD_FAILURE() << "the sample did not end";
        return seen;
    }

    static std::vector<uint32_t> numbers(const std::vector<SampleEvent>& events) {
        std::vector<uint32_t> out;
        for (const SampleEvent& e : events)
            out.push_back(e.number);
        return out;
    }
    bool logged(const std::wstring& text) const {
        for (const std::wstring& line : env->log().texts(DidaruzuDovodoro::LOG_LEVEL_INFO))
            if (line.find(text) != std::wstring::npos)
                return true;
        return false;
    }
    // The total gain the gain control is moving to.
    float targetGain() {
        DidaruzuDovodoro::OSIL::Guard guard(recog->frontend->agc.lock);
        return recog->frontend->agc.fTargetTotalGain;
    }
    bool agcStarted() {
        DidaruzuDovodoro::OSIL::Guard guard(recog->frontend->agc.lock);
        return recog->frontend->agc.bStarted;
    }

    void speakWord(uint32_t prompt) { env->feeder->queueClip(words.at(prompt % words.size())); }

    static inline std::vector<Clip> words;
    static inline Clip held;
    std::unique_ptr<EngineTestEnvironment> env;
    RECOG_HANDLE recog = RECOG_INVALID_HANDLE;
};

TEST_F(NoiseSamplerTest, ThreeSpokenPromptsAfterTheBackgroundCompleteTheSample) {
    create();
    ASSERT_EQ(RECOG_SUCCESS, RECOG_startNoiseSampling(recog));
    EXPECT_EQ(RECOG_MODE_NOISE_SAMPLING, RECOG_getMode(recog));
    const auto events = runSample([&](uint32_t, uint32_t prompt) { speakWord(prompt); });
    using V = std::vector<uint32_t>;
    EXPECT_EQ((V{27, 31, 31, 31, 39}), numbers(events));
    // The speech prompts carry their number and the number of prompts.
    for (size_t i = 1; i < events.size() - 1; ++i) {
        EXPECT_EQ(i - 1, events[i].prompt.promptNumber);
        EXPECT_EQ(3u, events[i].prompt.numberOfPrompts);
    }
    EXPECT_EQ(RECOG_MODE_IDLE, RECOG_getMode(recog));
    EXPECT_TRUE(logged(L"NOISESAMP: background noise recording timeout is 254 frames."));
    EXPECT_EQ(1u, env->events->events(NOISESAMP_EVENT_BACKGROUND_ENERGY).size());
    EXPECT_EQ(3u, env->events->events(NOISESAMP_EVENT_UTTERANCE_PEAKS).size());
    // The gain control runs on the three utterances' levels.
    EXPECT_TRUE(agcStarted());

    // The next sample starts again from the background.
    env->setParameter("GreyFalcon_Noisesample_BackgroundTimeoutInSeconds", "4");
    ASSERT_EQ(RECOG_SUCCESS, RECOG_startNoiseSampling(recog));
    EXPECT_EQ((V{27, 31, 31, 31, 39}),
              numbers(runSample([&](uint32_t, uint32_t prompt) { speakWord(prompt); })));
    EXPECT_TRUE(logged(L"NOISESAMP: background noise recording timeout is 339 frames."));
}

TEST_F(NoiseSamplerTest, AnUtteranceHeldTooLongIsAskedForAgain) {
    create();
    ASSERT_EQ(RECOG_SUCCESS, RECOG_startNoiseSampling(recog));
    bool heldOnce = false;
    const auto events = runSample([&](uint32_t, uint32_t prompt) {
        if (prompt == 0 && !heldOnce) {
            heldOnce = true;
            env->feeder->queueClip(held);
            return;
        }
        speakWord(prompt);
    });
    using V = std::vector<uint32_t>;
    ASSERT_EQ((V{27, 31, 33, 31, 31, 39}), numbers(events));
    // The repetition names the prompt to say again.
    EXPECT_EQ(0u, events[2].prompt.promptNumber);
    EXPECT_EQ(1u, events[3].prompt.promptNumber);
    EXPECT_TRUE(logged(L"NOISESAMP: Spchdet was on for"));
}

TEST_F(NoiseSamplerTest, APromptThatDrawsNoSpeechFourTimesEndsTheSample) {
    create();
    ASSERT_EQ(RECOG_SUCCESS, RECOG_startNoiseSampling(recog));
    const auto events = runSample([](uint32_t, uint32_t) {});
    using V = std::vector<uint32_t>;
    ASSERT_EQ((V{27, 31, 34, 34, 34, 36, 39}), numbers(events));
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(0u, events[i].prompt.promptNumber);
    EXPECT_EQ(4u, env->events->events(NOISESAMP_EVENT_NO_SPEECH).size());
    EXPECT_EQ(RECOG_MODE_IDLE, RECOG_getMode(recog));
    // The front end is free again: a new sample starts.
    ASSERT_EQ(RECOG_SUCCESS, RECOG_startNoiseSampling(recog));
    ASSERT_EQ(RECOG_SUCCESS, RECOG_abortNoiseSampling(recog));
    EXPECT_EQ(39u, runSample([](uint32_t, uint32_t) {}, {}, 2).back().number);
}

TEST_F(NoiseSamplerTest, AnUtteranceAboveTheLevelLimitLowersTheGain) {
    create();
    ASSERT_EQ(RECOG_SUCCESS, RECOG_startNoiseSampling(recog));
    std::vector<float> gains;
    const auto events = runSample([&](uint32_t, uint32_t prompt) {
        gains.push_back(targetGain());
        Clip clip = words.at(prompt);
        if (prompt == 0) // well beyond full scale: clipped, above 108 dB
            for (int16_t& s : clip.samples)
                s = int16_t(std::clamp(int32_t(s) * 32, -32767, 32767));
        env->feeder->queueClip(clip);
    });
    using V = std::vector<uint32_t>;
    ASSERT_EQ((V{27, 31, 31, 31, 39}), numbers(events));
    ASSERT_EQ(3u, gains.size());
    EXPECT_NEAR(gains[0] - 7.0f, gains[1], 0.01f);
    // The normal word after it leaves the gain as it is.
    EXPECT_NEAR(gains[1], gains[2], 0.01f);
    const auto peaks = env->events->events(NOISESAMP_EVENT_UTTERANCE_PEAKS);
    ASSERT_EQ(3u, peaks.size());
    EXPECT_GT(std::stof(peaks[0].text), 108.0f) << peaks[0].text;
    EXPECT_LE(std::stof(peaks[1].text), 108.0f) << peaks[1].text;
}

TEST_F(NoiseSamplerTest, AnAbortEndsTheSampleInEitherPhase) {
    create();
    struct Case {
        const char* name;
        uint32_t abortOn;  // the event whose answer is replaced by the abort
        size_t occurrence; // its n-th occurrence
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"background prompt", 27, 1, {27, 39, 39}},
        {"second speech prompt", 31, 2, {27, 31, 31, 39, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RECOG_SUCCESS, RECOG_startNoiseSampling(recog));
        size_t count = 0;
        const auto events = runSample([&](uint32_t, uint32_t prompt) { speakWord(prompt); },
                                      [&](uint32_t number) {
                                          if (number != c.abortOn || ++count != c.occurrence)
                                              return true;
                                          EXPECT_EQ(RECOG_SUCCESS, RECOG_abortNoiseSampling(recog));
                                          return false;
                                      },
                                      2);
        EXPECT_EQ(c.expected, numbers(events));
        EXPECT_EQ(RECOG_MODE_IDLE, RECOG_getMode(recog));
    }
}

// With file input each prompt is announced for the file (40); the end of the input while the
// sampler waits for speech asks for the prompt again and is reported (41).
TEST_F(NoiseSamplerTest, TheEndOfAnInputFileWhileWaitingForSpeechRepeatsThePrompt) {
    env->setParameter("GreyFalcon_Audio_FileInputEnable", "1");
    create();
    ASSERT_EQ(RECOG_SUCCESS, RECOG_startNoiseSampling(recog));
    bool ended = false;
    const auto events = runSample([&](uint32_t event, uint32_t prompt) {
        if (event == RECOG_EVENT_NOISESAMP_SPEAK_PROMPT && prompt == 0 && !ended) {
            ended = true;
            env->feeder->queueEndOfInput();
            return;
        }
        speakWord(prompt);
    });
    using V = std::vector<uint32_t>;
    EXPECT_EQ((V{27, 40, 31, 40, 34, 40, 41, 31, 31, 39}), numbers(events));
    EXPECT_TRUE(logged(L"NOISESAMP: No speech detected on EOF"));
    const auto reported = env->events->events(NOISESAMP_EVENT_END_OF_INPUT_FILE);
    ASSERT_EQ(1u, reported.size());
    EXPECT_EQ("6", reported[0].text);
}

// A prompt the prompting side never reports as spoken: the background prompt ends the sample after
// 20 s of frames with 29, a speech prompt after 10 s with 32; then the stop ends it with 39.
TEST_F(NoiseSamplerTest, APromptNeverReportedSpokenEndsTheSample) {
    create();
    const struct {
        const char* name;
        uint32_t unanswered;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"background prompt", 27, {27, 29, 39}},
        {"speech prompt", 31, {27, 31, 32, 39}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RECOG_SUCCESS, RECOG_startNoiseSampling(recog));
        const auto events = runSample([&](uint32_t, uint32_t prompt) { speakWord(prompt); },
                                      [&](uint32_t number) { return number != c.unanswered; });
        EXPECT_EQ(c.expected, numbers(events));
    }
}

TEST_F(NoiseSamplerTest, AStartIsRefusedWhileTheRecognizerIsBusy) {
    create();
    ASSERT_EQ(RECOG_SUCCESS, RECOG_startNoiseSampling(recog));
    EXPECT_EQ(RECOG_BUSY_NOISE_SAMPLING, RECOG_startNoiseSampling(recog));
    EXPECT_EQ(RECOG_BUSY_NOISE_SAMPLING, RECOG_presetGainControl(recog, 0.0f));
    ASSERT_EQ(RECOG_SUCCESS, RECOG_abortNoiseSampling(recog));
    EXPECT_EQ(39u, runSample([](uint32_t, uint32_t) {}, {}, 2).back().number);

    const struct {
        int32_t mode;
        RECOG_STATUS status;
    } busy[] = {{RECOG_MODE_TRAINING, RECOG_BUSY_TRAINING}, {RECOG_MODE_RECOGNIZING, RECOG_BUSY_RECOGNIZING}};
    for (const auto& b : busy) {
        recog->mode.store(b.mode);
        EXPECT_EQ(b.status, RECOG_startNoiseSampling(recog));
        EXPECT_EQ(b.status, RECOG_presetGainControl(nullptr, 0.0f));
        EXPECT_EQ(b.mode, RECOG_getMode(recog));
    }
    recog->mode.store(RECOG_MODE_IDLE);
    EXPECT_EQ(RECOG_FAILURE, RECOG_startNoiseSampling(RECOG_INVALID_HANDLE));
    EXPECT_EQ(RECOG_FAILURE, RECOG_noiseSamplingPromptDone(RECOG_INVALID_HANDLE));
    EXPECT_EQ(RECOG_FAILURE, RECOG_abortNoiseSampling(RECOG_INVALID_HANDLE));
}

TEST_F(NoiseSamplerTest, TheBypassCompletesAtOnceWithoutTheFrontEnd) {
    env->setParameter("GreyFalcon_System_BypassRecognizerEnable", "1");
    create();
    ASSERT_EQ(RECOG_SUCCESS, RECOG_startNoiseSampling(recog));
    EXPECT_EQ(RECOG_MODE_IDLE, RECOG_getMode(recog));
    EXPECT_EQ((std::vector<uint32_t>{39}), numbers(runSample([](uint32_t, uint32_t) {})));
    EXPECT_TRUE(env->events->events(NOISESAMP_EVENT_STARTED).empty());
}

TEST_F(NoiseSamplerTest, PresettingTheGainControlStartsItWhileIdle) {
    create();
    EXPECT_FALSE(agcStarted());
    EXPECT_EQ(RECOG_SUCCESS, RECOG_presetGainControl(nullptr, 0.0f));
    EXPECT_TRUE(agcStarted());
}

TEST(NoiseSamplerMeasures, BackgroundFramesForTheSeconds) {
    EXPECT_EQ(254u, NOISESAMP_backgroundFrameCount(3));
    EXPECT_EQ(339u, NOISESAMP_backgroundFrameCount(4));
}

// The environment microphone with the default thresholds (absolute 51 - 6, activity 10).
TEST(NoiseSamplerMeasures, TheEnvironmentMicrophoneIsBadOnlyWhenItNeverHeardAnythingLoudOrVaried) {
    struct Case {
        const char* name;
        bool enabled;
        uint8_t valid;
        std::vector<int8_t> values;
        bool bad;
    };
    const Case cases[] = {
        {"quiet and steady", true, 1, {30, 31, 33, 35, 34, 32, 30, 35, 33}, true},
        {"reaches the absolute threshold", true, 1, {30, 31, 45, 45, 45, 45, 45, 45}, false},
        {"varies by the activity threshold",
         true,
         1,
         {30, 30, 30, 30, 30, 30, 40, 40, 40, 40, 40, 40},
         false},
        {"varies by a little less", true, 1, {30, 30, 30, 30, 30, 30, 39, 39, 39, 39, 39, 39}, true},
        {"switched off", false, 1, {30, 31, 33, 35, 34, 32}, false},
        {"no detector data", true, 0, {30, 31, 33, 35, 34, 32}, false},
        {"fewer than six values", true, 1, {30, 31, 33, 35, 34}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NOISESAMP_SYSTEM ns{};
        ns.envMicEnabled = c.enabled;
        ns.badEnvMicAbsThreshold = 45.0f;
        ns.badEnvMicActivityThreshold = 10.0f;
        NOISESAMP_resetEnvMicActivity(&ns.sEnvMicActivityInfo);
        for (int8_t value : c.values) {
            FRONTEND_FRAME frame{};
            frame.u8DetectorDataValid = c.valid;
            frame.au8DetectorData[NOISESAMP_ENV_MIC_DETECTOR_BYTE] = uint8_t(value);
            NOISESAMP_updateEnvMicActivity(&ns, &frame);
        }
        EXPECT_LE(ns.sEnvMicActivityInfo.vecs8ValuesToAverage.size(), NOISESAMP_ENV_MIC_VALUES);
        EXPECT_EQ(c.bad, NOISESAMP_isEnvMicBad(&ns));
    }
}

// The trimmed mean leaves out one smallest and one largest value.
TEST(NoiseSamplerMeasures, TheMeanOfSixValuesLeavesOutTheExtremes) {
    NOISESAMP_SYSTEM ns{};
    ns.envMicEnabled = true;
    NOISESAMP_resetEnvMicActivity(&ns.sEnvMicActivityInfo);
    for (int8_t value : {-100, 10, 20, 30, 40, 100}) {
        FRONTEND_FRAME frame{};
        frame.u8DetectorDataValid = 1;
        frame.au8DetectorData[NOISESAMP_ENV_MIC_DETECTOR_BYTE] = uint8_t(value);
        NOISESAMP_updateEnvMicActivity(&ns, &frame);
    }
    EXPECT_FLOAT_EQ(25.0f, ns.sEnvMicActivityInfo.fMinEnvMicWeightedEnergy);
    EXPECT_FLOAT_EQ(25.0f, ns.sEnvMicActivityInfo.fMaxEnvMicWeightedEnergy);
}

} // namespace
