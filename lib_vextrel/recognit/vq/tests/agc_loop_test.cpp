// The gain loop through the front-end thread: an espeak-ng word at full amplitude, repeated over a
// noise bed from the clip feeder; after each utterance the test hands the gain control the peaks
// that the front end measured (as the decoder does), and the feeder's input gain and the front
// end's software gain step down towards the 100-dB target in bounded steps.
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "lib_vextrel/recognit/vq/FEAGC.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using recogtest::Clip;
using recogtest::EngineTestEnvironment;
using recogtest::WavClipFeeder;

constexpr uint32_t BOUND_MS = 10000;

struct Utterance {
    uint32_t start = 0, end = 0;
    float raw = 0, ns = 0;
};

class AgcLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string spoken = dir / "spoken.wav", word = dir / "seven.wav";
        const testsupport::RunResult speak =
            testsupport::run({"espeak-ng", "-v", "en-us", "-w", spoken, "seven"});
        ASSERT_EQ(0, speak.exitCode) << speak.output;
        const testsupport::RunResult convert = testsupport::run(
            {"sox", spoken, "-r", "11025", "-b", "16", "-c", "1", word, "pad", "0.2", "0.2"});
        ASSERT_EQ(0, convert.exitCode) << convert.output;
        clip = recogtest::readWavClip(word);

        WavClipFeeder::Options options;
        options.noiseAmplitude = 60;
        options.gainStepDb = 0.5f;
        // Only the queued audio: the front end must not run ahead of the frames this test reads.
        options.deliverBedWhenIdle = false;
        EngineTestEnvironment::Options environment;
        environment.feeder = options;
        env = std::make_unique<EngineTestEnvironment>(environment);
        env->setParameter("GreyFalcon_SpeechDetect_DetectorType", "1");
        ASSERT_EQ(RECOG_SUCCESS, env->createInstance());
        recog = env->recog;
        // The instance starts its front end.
        ASSERT_NE(nullptr, recog->frontend);
        fe = recog->frontend;
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("AGC_LOOP_TEST", 64, &queue));
    }
    void TearDown() override {
        if (queue != PMS_INVALID_ID_NUM) {
            if (recog && fe)
                FRONTEND_stopAndUnregister(recog, queue);
            SYSMSG_disconnect(queue);
        }
        env.reset();
    }

    // Reads the frames announced until a padded-speech segment has ended; its peaks are the
    // running maxima the front end kept on its frames.
    bool nextUtterance(Utterance& out) {
        bool inSpeech = false;
        seen.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            PMS_MSG_HEADER header{};
            uint8_t buffer[64] = {};
            // The front end runs far ahead of real time: a second without a notice means the
            // queued audio is used up.
            if (SYSMSG_receive(queue, &header, buffer, 3000) != PMS_SUCCESS)
                return false;
            if (header.msgType != RECOG_FRONTEND_SYSMSG_NEW_FRAME)
                continue;
            uint32_t announced;
            memcpy(&announced, buffer, sizeof announced);
            bool ended = false;
            FRONTEND_lockFrames(recog);
            for (; next <= announced && !ended; ++next) {
                FRONTEND_FRAME* frame = nullptr;
                if (FRONTEND_getFrame(recog, next, &frame) != FRONTEND_FRAME_SUCCESS)
                    continue;
                const bool on = frame->speechInfo.ePaddedSpeech == SPCHDET_DETECT_ON;
                seen += std::to_string(next) + ":" + std::to_string((int)frame->fEnergy) + (on ? "+ " : " ");
                if (on && !inSpeech) {
                    inSpeech = true;
                    out = Utterance{next, next, 0.0f, 0.0f};
                }
                if (inSpeech) {
                    out.raw = std::max(out.raw, frame->fMaxUtteranceEnergy);
                    out.ns = std::max(out.ns, frame->fNoiseSubtractedMaxUtteranceEnergy);
                    out.end = next;
                    ended = !on;
                }
            }
            FRONTEND_unlockFrames(recog);
            if (ended)
                return true;
        }
        return false;
    }

    testsupport::TempDir dir{"agc-loop"};
    Clip clip;
    std::unique_ptr<EngineTestEnvironment> env;
    RECOG_INSTANCE* recog = nullptr;
    FRONTEND_SYSTEM* fe = nullptr;
    uint16_t queue = PMS_INVALID_ID_NUM;
    uint32_t next = FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER;
    // Frame number, energy and "+" for padded speech of the frames read in the last call.
    std::string seen;
};

TEST_F(AgcLoopTest, LoudWordsBringTheGainDownToTheTargetInBoundedSteps) {
    // As the gain preset does: a signal reset, three utterances at the targets, then the start;
    // changes allowed as property 1 allows them.
    FRONTEND_resetSignalState(recog, 0.0f);
    FRONTEND_fakeUtterancesToTargetGain(recog, 0.0f, 3);
    FEAGC_start(&fe->agc);
    FEAGC_allowChanges(&fe->agc, true);
    ASSERT_FALSE(FRONTEND_registerAndStart(recog, queue, FRONTEND_CUSTOMER_NEW_FRAME,
                                           SPCHDET_HIGHTHRESH_DECODE_DEFSPCH));

    std::vector<Utterance> utterances;
    std::vector<float> totals;
    // Words the speech detector missed (each is said again once); seldom, and not this test's
    // subject, but shown in the trace.
    std::string missed;
    for (int i = 0; i < 12; ++i) {
        Utterance u;
        bool found = false;
        for (int attempt = 0; attempt < 2 && !found; ++attempt) {
            // Quiet before the word, where a new input gain and the frames of unknown gain after
            // it fall; after it enough quiet for the padded speech to end and be announced.
            env->feeder->queueSilence(11025 / 2);
            env->feeder->queueClip(clip);
            env->feeder->queueSilence(2 * 11025);
            found = nextUtterance(u);
            if (!found)
                missed += "word " + std::to_string(i) + " missed: " + seen + "\n";
        }
        ASSERT_TRUE(found) << missed;
        utterances.push_back(u);
        totals.push_back(FEAGC_getTotalGain(&fe->agc));
        FEAGC_updateFromUtterance(&fe->agc, u.start, u.end, u.raw, u.ns, 99);
    }
    const std::vector<float> gains = env->feeder->gainHistory();
    std::string trace;
    for (size_t i = 0; i < utterances.size(); ++i)
        trace += std::to_string(utterances[i].raw) + "/" + std::to_string(utterances[i].ns) + " total " +
                 std::to_string(totals[i]) + "\n";
    SCOPED_TRACE(trace + missed);
    EXPECT_LE(std::count(missed.begin(), missed.end(), '\n'), 1);

    // The word is well above the target at first.
    ASSERT_GT(utterances[0].raw, 104.0f);
    ASSERT_GT(utterances[0].ns, 104.0f);
    // The hardware gain fell in steps of at most 2 dB (on the feeder's 0.5 dB grid), never rose.
    ASSERT_GE(gains.size(), 3u);
    for (size_t i = 1; i < gains.size(); ++i) {
        EXPECT_LE(gains[i], gains[i - 1]) << i;
        EXPECT_LE(gains[i - 1] - gains[i], 2.0f + 0.25f) << i;
    }
    // The total in force followed, in steps of at most 2 dB.
    for (size_t i = 1; i < totals.size(); ++i)
        EXPECT_LE(fabsf(totals[i] - totals[i - 1]), 2.0f + 1e-4f) << i;
    EXPECT_LT(totals.back(), -3.0f);
    // The last words arrive near the target.
    EXPECT_NEAR(100.0f, utterances.back().raw, 2.5f);
    EXPECT_NEAR(100.0f, utterances.back().ns, 2.5f);
    EXPECT_GE(env->log().count(L"AGC: OnGainChange()"), 3u);
}

} // namespace
