// A running front end over the clip feeder's white-noise bed, louder than the template threshold
// floor, then an espeak-ng word: both detector types find background frames, move the background
// level, build a silence PDF and detect the word with its begin and end. The energy detector gets
// there through one stuck reset, its speech flag having been set on every frame of the bed.
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "testing/support/Files.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using recogtest::Clip;
using recogtest::EngineTestEnvironment;
using recogtest::WavClipFeeder;

const auto& g_root = testsupport::processDataRoot();

constexpr uint32_t BOUND_MS = 20000;
constexpr uint32_t RATE = 11025;
// Peak of the bed's white noise: about 71 dB per frame, above the 68-dB template floor.
constexpr int16_t NOISE_AMPLITUDE = 40;

// What one run showed: the bed's frames before the word, read from the ring piece by piece.
struct Observed {
    size_t stuckResets = 0;
    uint32_t wordFirstFrame = 0, wordLastFrame = 0;
    std::vector<uint32_t> begins, ends;
    uint32_t backgroundFrames = 0;
    std::set<float> levels;
    std::set<const FEVQ_SILENCE_PDF*> pdfs;
    bool pdfBuilt = false;
    // The next frame to read from the ring.
    uint32_t next = FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER;
};

class BackgroundOverNoise : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir("intake-background");
        word = recogtest::readWavClip(recogtoolstest::speakWord(dir->path(), "stop", {160, 50}, RATE));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    void TearDown() override {
        if (queue != PMS_INVALID_ID_NUM)
            SYSMSG_disconnect(queue);
        env.reset();
    }

    // Bed in five-second pieces, each read from the ring once the front end has returned its
    // audio; then the word (padded 0.5 s before and 1 s after) and two more seconds of bed.
    Observed run(int detectorType, int bedPieces) {
        Observed r;
        WavClipFeeder::Options feeder;
        feeder.noiseAmplitude = NOISE_AMPLITUDE;
        feeder.deliverBedWhenIdle = false;
        EngineTestEnvironment::Options options;
        options.feeder = feeder;
        env = std::make_unique<EngineTestEnvironment>(options);
        env->setParameter("GreyFalcon_SpeechDetect_DetectorType", std::to_string(detectorType));
        EXPECT_EQ(RECOG_SUCCESS, env->createInstance());
        RECOG_INSTANCE* recog = env->recog;
        EXPECT_EQ(PMS_SUCCESS, SYSMSG_connect("BACKGROUND_TEST", 64, &queue));
        const uint32_t flags = FRONTEND_CUSTOMER_SPEECH_EVENT | FRONTEND_CUSTOMER_SPEECH_FRAME;
        EXPECT_FALSE(FRONTEND_register(recog, queue, flags, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH));
        EXPECT_TRUE(await(RECOG_FRONTEND_SYSMSG_REGISTERED, r));
        EXPECT_FALSE(FRONTEND_startInput(recog, queue));
        EXPECT_TRUE(await(RECOG_FRONTEND_SYSMSG_STARTED, r));

        for (int i = 0; i < bedPieces; ++i) {
            env->feeder->queueSilence(5 * RATE);
            EXPECT_TRUE(env->feeder->waitUntilDelivered(BOUND_MS));
            EXPECT_TRUE(env->feeder->waitUntilReturned(BOUND_MS));
            readRing(recog, r);
        }
        const uint64_t start = env->feeder->queueClip(word);
        env->feeder->queueSilence(2 * RATE);
        env->feeder->queueEndOfInput();
        // The word's extent: the frames whose window starts at its first and last loud sample.
        size_t first = word.samples.size(), last = 0;
        for (size_t i = 0; i < word.samples.size(); ++i)
            if (abs(word.samples[i]) > 2000) {
                first = std::min(first, i);
                last = i;
            }
        r.wordFirstFrame = static_cast<uint32_t>((start + first) / FRONTEND_FRAME_STEP);
        r.wordLastFrame = static_cast<uint32_t>((start + last) / FRONTEND_FRAME_STEP);

        EXPECT_TRUE(await(RECOG_FRONTEND_SYSMSG_AUDIO_END, r));
        EXPECT_FALSE(FRONTEND_stopInput(recog, queue));
        EXPECT_TRUE(await(RECOG_FRONTEND_SYSMSG_STOPPED, r));
        r.stuckResets = env->log().count(L"Speech detector stuck on");
        return r;
    }

    // Waits for a message of the type, keeping the begin and end frames of speech on the way.
    bool await(uint16_t type, Observed& r) {
        for (;;) {
            PMS_MSG_HEADER header{};
            uint8_t buffer[64] = {};
            if (SYSMSG_receive(queue, &header, buffer, BOUND_MS) != PMS_SUCCESS)
                return false;
            uint32_t n = 0;
            memcpy(&n, buffer, sizeof n);
            if (header.msgType == RECOG_FRONTEND_SYSMSG_SPEECH_EVENT)
                r.begins.push_back(n);
            else if (header.msgType == RECOG_FRONTEND_SYSMSG_SPEECH_FRAME)
                r.ends.push_back(n);
            if (header.msgType == type)
                return true;
        }
    }

    // The frames not read yet whose speech states are final (the last back-up's worth waits for
    // the next piece): background frames, their levels and silence PDFs, and the current PDF.
    static void readRing(RECOG_INSTANCE* recog, Observed& r) {
        FRONTEND_SYSTEM* fe = recog->frontend;
        FRONTEND_lockFrames(recog);
        for (;; ++r.next) {
            const FRONTEND_FRAME& frame = fe->aFrameRingBuffer[FRONTEND_frameIndex(r.next)];
            if (frame.dwFrameNumber != r.next || frame.speechInfo.eBackground == SPCHDET_DETECT_UNINITIALIZED)
                break;
            if (frame.speechInfo.eBackground == SPCHDET_DETECT_ON)
                ++r.backgroundFrames;
            if (frame.fBackgroundEnergy != 0.0f)
                r.levels.insert(frame.fBackgroundEnergy);
            r.pdfs.insert(frame.pSilencePdf);
        }
        const FEVQ_SILENCE_PDF* pdf = FEVQ_getCurrentSilencePdf(&fe->sSilencePDFRingBuffer);
        for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
            for (uint32_t c = 1; c < pdf->adwNumCodewords[s]; ++c)
                if (pdf->au16Cost[s][c] != pdf->au16Cost[s][0])
                    r.pdfBuilt = true;
        FRONTEND_unlockFrames(recog);
    }

    static testsupport::TempDir* dir;
    static Clip word;
    std::unique_ptr<EngineTestEnvironment> env;
    uint16_t queue = PMS_INVALID_ID_NUM;
};

testsupport::TempDir* BackgroundOverNoise::dir = nullptr;
Clip BackgroundOverNoise::word;

TEST_P(BackgroundOverNoise, BackgroundFramesMoveTheLevelBuildASilencePdfAndTheWordIsDetected) {
    const int detectorType = GetParam();
    // Ten seconds for the energy detector to find itself stuck, then five of plain bed.
    const Observed r = run(detectorType, 3);
    ASSERT_GT(r.next, 1200u);
    // Only the energy detector is stuck, once: the reset lifts the template threshold above the bed.
    EXPECT_EQ(detectorType == SPCHDET_TYPE_ENERGY ? 1u : 0u, r.stuckResets);
    // The bed after the first ring's length counts as background.
    EXPECT_GT(r.backgroundFrames, r.next - FRONTEND_FRAME_RING_BUFFER_SIZE - 50);
    // The level is set and then follows the background frames' percentile, block by block.
    EXPECT_GE(r.levels.size(), 3u);
    // New silence PDFs replaced the uniform one of the start.
    EXPECT_GE(r.pdfs.size(), 2u);
    EXPECT_TRUE(r.pdfBuilt);
    // One utterance: backed up from before the word's first loud frame, held past its last.
    ASSERT_EQ(1u, r.begins.size());
    ASSERT_EQ(1u, r.ends.size());
    EXPECT_LE(r.begins[0], r.wordFirstFrame);
    EXPECT_GE(r.begins[0] + 40, r.wordFirstFrame);
    EXPECT_GT(r.ends[0], r.wordLastFrame);
    EXPECT_LE(r.ends[0], r.wordLastFrame + 70);
}

INSTANTIATE_TEST_SUITE_P(DetectorTypes, BackgroundOverNoise, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? "Energy" : "Weighted";
                         });

} // namespace
