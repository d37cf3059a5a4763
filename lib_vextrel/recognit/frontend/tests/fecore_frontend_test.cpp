// The front-end system: frame completion and the frame-status table, horn beeps and clipping
// reports from synthetic audio through the pre-processor, customer control by message, the
// front-end thread fed by the clip feeder over a long clip (ring wrap, no expired frame), end of
// input as 21021 with the thread still running, the offline chain equal to the live features, the
// diagnostic table against the reported events, and customers going away (released, a departed
// queue, instance shutdown with the decoder as the customer) without assertions.
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/tests/DecoderTestSupport.h"
#include "lib_vextrel/recognit/dsp/PCTFILT.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"
#include "lib_vextrel/recognit/intake/RawAudioRing.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "lib_vextrel/recognit/vq/tests/VqTestSupport.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using recogtest::Clip;
using recogtest::EngineTestEnvironment;
using recogtest::WavClipFeeder;

// Before anything reads the configuration: this process's own registry and folders.
const auto& g_root = testsupport::processDataRoot();

constexpr uint32_t BOUND_MS = 10000;
constexpr uint32_t RATE = 11025;

// A codebook of 32 codewords per stream with seeded values in the range of the features.
std::vector<uint8_t> testCodebook() {
    return vqtest::codebookBytes(0x12345678u, 32, [](uint32_t s, uint32_t k, uint32_t i) {
        uint32_t x = (s * 977u + k * 131u + i * 17u + 1u) * 2654435761u;
        x ^= x >> 13;
        return (float)((int32_t)(x % 161u) - 80) * (s == 0 ? 4.0f : 1.0f);
    });
}

std::vector<int16_t> tone(double hz, double amplitude, uint32_t samples) {
    return recogtest::toneSamples(hz, amplitude, samples);
}

std::vector<int16_t> noise(int16_t amplitude, uint32_t samples, uint32_t seed) {
    std::vector<int16_t> out(samples);
    uint32_t state = seed;
    for (auto& v : out) {
        state = state * 1664525u + 1013904223u;
        v = (int16_t)((int32_t)(state >> 16) % (2 * amplitude + 1) - amplitude);
    }
    return out;
}

uint32_t samplesForFrames(uint32_t frames) {
    return frames == 0 ? 0 : FRONTEND_FRAME_LENGTH + (frames - 1) * FRONTEND_FRAME_STEP;
}

class FrontendTest : public ::testing::Test {
protected:
    void start(WavClipFeeder::Options feederOptions = {}) {
        EngineTestEnvironment::Options options;
        options.feeder = feederOptions;
        env = std::make_unique<EngineTestEnvironment>(options);
        env->setParameter("GreyFalcon_SpeechDetect_DetectorType", "1");
        const std::vector<uint8_t> codebook = testCodebook();
        std::ofstream(env->ramPath("codebook.cb"), std::ios::binary)
            .write(reinterpret_cast<const char*>(codebook.data()), (std::streamsize)codebook.size());
        ASSERT_EQ(RECOG_SUCCESS, env->createInstance());
        recog = env->recog;
        // The instance starts its front end.
        ASSERT_NE(nullptr, recog->frontend);
        fe = recog->frontend;
        // As the service's gain preset does before the first recognition; posted to the thread.
        FRONTEND_resetSignalState(recog, 0.0f);
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("FE_CORE_TEST", 64, &queue));
    }

    void TearDown() override {
        if (queue != PMS_INVALID_ID_NUM)
            SYSMSG_disconnect(queue);
        env.reset();
    }

    // Frames straight through the pre-processor and the front end's handler on this thread.
    void feed(const std::vector<int16_t>& samples, float inputGain = 0.0f) {
        if (!preprocessor)
            preprocessor = std::make_unique<RECOG::AudioPreProcessor>(RATE, RATE, FRONTEND_FRAME_LENGTH, 85);
        preprocessor->process(*fe->pWindowedSamplesHandler, samples.data(), (uint32_t)samples.size(),
                              (uint32_t)samples.size(), 1, inputGain, 0.0f, RATE);
    }

    // The next message on the test queue of one of the types (others are counted as notices).
    std::optional<PMS_MSG_HEADER> awaitMessage(std::initializer_list<uint16_t> types,
                                               uint8_t* data = nullptr) {
        for (;;) {
            PMS_MSG_HEADER header{};
            uint8_t buffer[64] = {};
            if (SYSMSG_receive(queue, &header, buffer, BOUND_MS) != PMS_SUCCESS)
                return std::nullopt;
            if (header.msgType == RECOG_FRONTEND_SYSMSG_NEW_FRAME) {
                uint32_t n;
                memcpy(&n, buffer, sizeof(n));
                notices.push_back(n);
            }
            for (uint16_t type : types) {
                if (header.msgType == type) {
                    if (data)
                        memcpy(data, buffer, header.dataLen);
                    return header;
                }
            }
        }
    }

    uint16_t control(bool failed, std::initializer_list<uint16_t> replies) {
        EXPECT_FALSE(failed);
        auto header = awaitMessage(replies);
        return header ? header->msgType : 0;
    }

    // This test's queue as the customer for decoding (threshold type 3), input started.
    bool registerAndStart(uint32_t flags) {
        return control(FRONTEND_register(recog, queue, flags, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH),
                       {RECOG_FRONTEND_SYSMSG_REGISTERED, RECOG_FRONTEND_SYSMSG_REGISTER_TAKEN}) ==
                   RECOG_FRONTEND_SYSMSG_REGISTERED &&
               control(FRONTEND_startInput(recog, queue),
                       {RECOG_FRONTEND_SYSMSG_STARTED, RECOG_FRONTEND_SYSMSG_START_FAILED}) ==
                   RECOG_FRONTEND_SYSMSG_STARTED;
    }

    std::unique_ptr<EngineTestEnvironment> env;
    RECOG_INSTANCE* recog = nullptr;
    FRONTEND_SYSTEM* fe = nullptr;
    uint16_t queue = PMS_INVALID_ID_NUM;
    std::unique_ptr<RECOG::AudioPreProcessor> preprocessor;
    std::vector<uint32_t> notices;
};

FRONTEND_FRAME_STATUS frameStatus(RECOG_INSTANCE* recog, uint32_t n) {
    FRONTEND_FRAME* frame = nullptr;
    FRONTEND_lockFrames(recog);
    const FRONTEND_FRAME_STATUS status = FRONTEND_getFrame(recog, n, &frame);
    FRONTEND_unlockFrames(recog);
    EXPECT_EQ(status == FRONTEND_FRAME_SUCCESS, frame != nullptr);
    return status;
}

TEST_F(FrontendTest, FramesCompleteFourFramesLateAndTheFirstFourNever) {
    start();
    SPCHDET_configure(&fe->spchDetStruct, SPCHDET_HIGHTHRESH_NONE);
    EXPECT_EQ(0u, FRONTEND_getNewestFrameNumber(fe));
    const std::vector<int16_t> audio = noise(2000, samplesForFrames(40), 7);
    feed(std::vector<int16_t>(audio.begin(), audio.begin() + samplesForFrames(1)));
    EXPECT_EQ(0u, FRONTEND_getNewestFrameNumber(fe));

    feed(std::vector<int16_t>(audio.begin() + samplesForFrames(1), audio.begin() + samplesForFrames(8)));
    EXPECT_EQ(8u, fe->dwFrameCounter);
    for (uint32_t n = 0; n < 8; ++n)
        EXPECT_EQ(FRONTEND_INVALID_FRAME_NUMBER, fe->aFrameRingBuffer[n].dwFrameNumber) << n;
    EXPECT_EQ(FRONTEND_FRAME_PENDING, frameStatus(recog, 4));

    // Frame 8 completes frame 4 at ring index 4.
    feed(std::vector<int16_t>(audio.begin() + samplesForFrames(8), audio.begin() + samplesForFrames(9)));
    EXPECT_EQ(4u, fe->dwVQCompleteFrameNumber);
    EXPECT_EQ(4u, fe->dwVQCompleteFrameIndex);
    EXPECT_EQ(4u, fe->aFrameRingBuffer[4].dwFrameNumber);

    // After frame 9: the status table.
    feed(std::vector<int16_t>(audio.begin() + samplesForFrames(9), audio.begin() + samplesForFrames(10)));
    EXPECT_EQ(9u, FRONTEND_getNewestFrameNumber(fe));
    const struct {
        uint32_t frame;
        FRONTEND_FRAME_STATUS status;
    } table[] = {
        {3, FRONTEND_FRAME_NOT_AVAILABLE}, {6, FRONTEND_FRAME_PENDING},        {5, FRONTEND_FRAME_SUCCESS},
        {4, FRONTEND_FRAME_SUCCESS},       {11, FRONTEND_FRAME_NOT_AVAILABLE}, {10, FRONTEND_FRAME_PENDING},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.status, frameStatus(recog, row.frame)) << "frame " << row.frame;

    feed(std::vector<int16_t>(audio.begin() + samplesForFrames(10), audio.end()));
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(FRONTEND_FRAME_NOT_AVAILABLE, frameStatus(recog, n)) << n;
    EXPECT_EQ(35u, fe->dwVQCompleteFrameNumber);

    // After 848 + 8 frames the slot of frame 4 holds frame 852 and frame 4 is refused.
    feed(noise(2000, (FRONTEND_FRAME_RING_BUFFER_SIZE + 9 - 40) * FRONTEND_FRAME_STEP, 8));
    EXPECT_EQ(FRONTEND_FRAME_RING_BUFFER_SIZE + 9, fe->dwFrameCounter);
    EXPECT_EQ(852u, fe->aFrameRingBuffer[4].dwFrameNumber);
    EXPECT_EQ(FRONTEND_FRAME_NOT_AVAILABLE, frameStatus(recog, 4));
    EXPECT_EQ(FRONTEND_FRAME_SUCCESS, frameStatus(recog, 852));
}

// A tone above the low band (bins 0..19) over the bed: the tenth frame with the same peak bin is
// a beep, reported once per run.
TEST_F(FrontendTest, ToneLongerThanNineFramesIsOneHornBeep) {
    const double BIN46_HZ = 46.0 * RATE / FRONTEND_FFT_SIZE;
    start();
    SPCHDET_configure(&fe->spchDetStruct, SPCHDET_HIGHTHRESH_NONE);
    const auto beepOver = [](double hz, uint32_t frames, uint32_t seed) {
        std::vector<int16_t> samples = tone(hz, 3000.0, frames * FRONTEND_FRAME_STEP);
        const std::vector<int16_t> bed = noise(100, (uint32_t)samples.size(), seed);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (int16_t)(samples[i] + bed[i]);
        return samples;
    };
    feed(noise(100, samplesForFrames(20), 3));
    EXPECT_TRUE(env->events->events(FRONTEND_EVENT_HORN_BEEP).empty());
    feed(beepOver(BIN46_HZ, 30, 8));
    feed(noise(100, 20 * FRONTEND_FRAME_STEP, 4));
    feed(beepOver(BIN46_HZ, 30, 9));
    feed(noise(100, 20 * FRONTEND_FRAME_STEP, 4));
    const auto beeps = env->events->events(FRONTEND_EVENT_HORN_BEEP);
    ASSERT_EQ(2u, beeps.size());
    EXPECT_EQ("1|46", beeps[0].text);
    EXPECT_EQ("1|46", beeps[1].text);

    // Nine frames of the tone are too few; a tone inside the low band never counts.
    env->events->clear();
    feed(beepOver(BIN46_HZ, 9, 10));
    feed(noise(100, 20 * FRONTEND_FRAME_STEP, 5));
    feed(beepOver(500.0, 40, 11));
    feed(noise(100, 20 * FRONTEND_FRAME_STEP, 6));
    EXPECT_TRUE(env->events->events(FRONTEND_EVENT_HORN_BEEP).empty());
}

TEST_F(FrontendTest, ClippedSamplesAreReportedOnceAfterTwentyTwoFrames) {
    start();
    SPCHDET_configure(&fe->spchDetStruct, SPCHDET_HIGHTHRESH_NONE);
    feed(noise(100, samplesForFrames(10), 3));
    feed(tone(700.0, 65000.0, 3 * FRONTEND_FRAME_STEP));
    feed(noise(100, 18 * FRONTEND_FRAME_STEP, 4));
    EXPECT_TRUE(env->events->events(FRONTEND_EVENT_CLIPPED).empty());
    feed(noise(100, 30 * FRONTEND_FRAME_STEP, 5));
    const auto clipped = env->events->events(FRONTEND_EVENT_CLIPPED);
    ASSERT_EQ(1u, clipped.size());
    const int count = std::stoi(clipped[0].text);
    EXPECT_GT(count, 0);
    bool logged = false;
    for (const auto& line : env->log().records())
        logged = logged ||
                 line.text.find(L"!! Clipped " + std::to_wstring(count) + L" samples") != std::wstring::npos;
    EXPECT_TRUE(logged);
}

// The frames within 14 of an input gain change carry no gain and never feed the noise estimate.
TEST_F(FrontendTest, FramesRightAfterAGainChangeLeaveTheNoiseEstimateAlone) {
    start();
    SPCHDET_configure(&fe->spchDetStruct, SPCHDET_HIGHTHRESH_NONE);
    const uint32_t changeFrame = 200;
    feed(noise(300, samplesForFrames(changeFrame), 3));
    feed(noise(300, 100 * FRONTEND_FRAME_STEP, 4), 3.0f);
    ASSERT_GT(fe->dwSpchdetCompleteFrameNumber, changeFrame + 20);
    for (uint32_t n = changeFrame - 20; n < changeFrame + 20; ++n) {
        const FRONTEND_FRAME& frame = fe->aFrameRingBuffer[FRONTEND_frameIndex(n)];
        ASSERT_EQ(n, frame.dwFrameNumber);
        const bool unknown = n >= changeFrame && n < changeFrame + FRONTEND_POST_GAIN_CHANGE_FRAMES;
        EXPECT_EQ(unknown, frame.fTotalGain == FRONTEND_UNKNOWN_GAIN) << n;
        EXPECT_EQ(!unknown, (frame.u8Flags & FRONTEND_FLAG_NOISE_UPDATED) != 0) << n;
    }
}

// Resets asked for from this thread while frames arrive run on the front-end thread; the call
// returns once the reset is done.
TEST_F(FrontendTest, SignalStateResetIsPostedToTheFrontEndThread) {
    WavClipFeeder::Options options;
    options.noiseAmplitude = 300;
    start(options);
    ASSERT_TRUE(registerAndStart(FRONTEND_CUSTOMER_NEW_FRAME));
    while (notices.size() < 300)
        ASSERT_TRUE(awaitMessage({RECOG_FRONTEND_SYSMSG_NEW_FRAME}));
    for (int i = 0; i < 5; ++i) {
        FRONTEND_resetSignalState(recog, 0.0f);
        ASSERT_TRUE(awaitMessage({RECOG_FRONTEND_SYSMSG_NEW_FRAME}));
    }
    while (notices.size() < 600)
        ASSERT_TRUE(awaitMessage({RECOG_FRONTEND_SYSMSG_NEW_FRAME}));
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_STOPPED,
              control(FRONTEND_stopInput(recog, queue),
                      {RECOG_FRONTEND_SYSMSG_STOPPED, RECOG_FRONTEND_SYSMSG_STOP_FAILED}));
    // Input has stopped, so no frame changes the estimate any more: marked, it shows whether the
    // reset below ran before the call returned (an estimate can hold the reset's shift of 31 by
    // itself, when its observations were too small to register).
    {
        DidaruzuDovodoro::OSIL::Guard guard(fe->noise.lock);
        fe->noise.iEstLeftShift = 7;
        fe->noise.aiNoiseEst[0] = 12345;
    }
    FRONTEND_resetSignalState(recog, 0.0f);
    DidaruzuDovodoro::OSIL::Guard guard(fe->noise.lock);
    EXPECT_EQ(31, fe->noise.iEstLeftShift);
    EXPECT_EQ(0, fe->noise.aiNoiseEst[0]);
    EXPECT_EQ(0.0f, PCTFILT_getValue(PCTFILT_BKGND));
}

// With diagnostics audio on, the raw input goes out in whole 130-sample chunks across blocks.
TEST_F(FrontendTest, DiagnosticsAudioIsStreamedInFrameStepChunks) {
    WavClipFeeder::Options options;
    options.deliverBedWhenIdle = false;
    start(options);
    env->setParameter("Cia_System_Enable", "1");
    env->setParameter("Cia_System_AudioEnable", "1");
    ASSERT_TRUE(registerAndStart(FRONTEND_CUSTOMER_NEW_FRAME));
    Clip clip;
    clip.samples = noise(1000, 5 * 512, 2);
    env->feeder->queueClip(clip);
    env->feeder->queueEndOfInput();
    ASSERT_TRUE(awaitMessage({RECOG_FRONTEND_SYSMSG_AUDIO_END}));
    EXPECT_EQ(5u * 512 / FRONTEND_FRAME_STEP, env->events->audioFrames());
    EXPECT_EQ(1u, fe->dwRawAudioUsers);
}

// Blocks handed to the audio callback as the audio system does: a 16000-Hz block after 11025-Hz
// ones rebuilds the raw ring and the pre-processor for the new rate.
TEST_F(FrontendTest, ARateChangeRebuildsTheRawRingAndThePreProcessor) {
    WavClipFeeder::Options options;
    options.deliverBedWhenIdle = false;
    start(options);
    FRONTEND_setRawAudioUser(fe, true);
    ASSERT_TRUE(registerAndStart(FRONTEND_CUSTOMER_NEW_FRAME));
    std::vector<int16_t> samples = noise(1000, 4096, 5);
    const auto deliver = [&](uint32_t rate, uint32_t count) {
        Recognizer::RecognizerAudioBlock block;
        block.samples = samples.data();
        block.samplesPerChannel = count;
        block.sampleRate = rate;
        Recognizer::RecognizerAudioCallbackRecord record{};
        record.kind = Recognizer::RECOGNIZER_AUDIO_RAW;
        record.block = &block;
        FRONTEND_audioCallback(&record, fe);
        // The stop's reply comes after the block on the same queue.
        EXPECT_EQ(RECOG_FRONTEND_SYSMSG_STOPPED,
                  control(FRONTEND_stopInput(recog, queue),
                          {RECOG_FRONTEND_SYSMSG_STOPPED, RECOG_FRONTEND_SYSMSG_STOP_FAILED}));
    };
    deliver(Recognizer::SAMPLE_RATE_11025, 2048);
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_STARTED,
              control(FRONTEND_startInput(recog, queue),
                      {RECOG_FRONTEND_SYSMSG_STARTED, RECOG_FRONTEND_SYSMSG_START_FAILED}));
    ASSERT_NE(nullptr, fe->pRawAudioBuffer);
    EXPECT_EQ(Recognizer::SAMPLE_RATE_11025, fe->pRawAudioBuffer->getSampleRate());
    EXPECT_EQ(Recognizer::SAMPLE_RATE_11025, fe->u32CurrentSampleRate);
    deliver(Recognizer::SAMPLE_RATE_16000, 4096);
    ASSERT_NE(nullptr, fe->pRawAudioBuffer);
    EXPECT_EQ(Recognizer::SAMPLE_RATE_16000, fe->pRawAudioBuffer->getSampleRate());
    EXPECT_EQ(Recognizer::SAMPLE_RATE_16000, fe->u32CurrentSampleRate);
    EXPECT_EQ(Recognizer::SAMPLE_RATE_16000, fe->preprocessor->getInputRate());
    // 4096 samples at 16 kHz are 2816 at 11 kHz, less the resampler's context: about 20 frames.
    EXPECT_GE(fe->dwFrameCounter, 19u);
    EXPECT_LE(fe->dwFrameCounter, 21u);
}

TEST_F(FrontendTest, CustomerControlMessages) {
    start();
    // Refused locally: nothing is sent.
    EXPECT_TRUE(FRONTEND_register(recog, queue, FRONTEND_CUSTOMER_NEW_FRAME, 5));
    EXPECT_TRUE(FRONTEND_register(recog, queue, 0, 3));
    EXPECT_TRUE(FRONTEND_register(recog, PMS_INVALID_ID_NUM, FRONTEND_CUSTOMER_NEW_FRAME, 3));
    // A start before registering fails and leaves the front end idle.
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_START_FAILED,
              control(FRONTEND_startInput(recog, queue),
                      {RECOG_FRONTEND_SYSMSG_STARTED, RECOG_FRONTEND_SYSMSG_START_FAILED}));
    EXPECT_EQ((uint32_t)FRONTEND_IDLE, fe->frontendState.load());
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_REGISTERED,
              control(FRONTEND_register(recog, queue, FRONTEND_CUSTOMER_NEW_FRAME, 3),
                      {RECOG_FRONTEND_SYSMSG_REGISTERED, RECOG_FRONTEND_SYSMSG_REGISTER_TAKEN}));
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_REGISTER_TAKEN,
              control(FRONTEND_register(recog, queue, FRONTEND_CUSTOMER_NEW_FRAME, 3),
                      {RECOG_FRONTEND_SYSMSG_REGISTERED, RECOG_FRONTEND_SYSMSG_REGISTER_TAKEN}));
    // A stop while idle succeeds with event 530.
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_STOPPED,
              control(FRONTEND_stopInput(recog, queue),
                      {RECOG_FRONTEND_SYSMSG_STOPPED, RECOG_FRONTEND_SYSMSG_STOP_FAILED}));
    EXPECT_EQ(1u, env->events->events(FRONTEND_EVENT_STOP_WHILE_IDLE).size());
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_STARTED,
              control(FRONTEND_startInput(recog, queue),
                      {RECOG_FRONTEND_SYSMSG_STARTED, RECOG_FRONTEND_SYSMSG_START_FAILED}));
    EXPECT_EQ((uint32_t)FRONTEND_RUNNING, fe->frontendState.load());
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_RESET_DONE,
              control(FRONTEND_unregister(recog, queue),
                      {RECOG_FRONTEND_SYSMSG_RESET_DONE, RECOG_FRONTEND_SYSMSG_RESET_NO_CUSTOMER}));
    EXPECT_EQ((uint32_t)FRONTEND_IDLE, fe->frontendState.load());
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_RESET_NO_CUSTOMER,
              control(FRONTEND_unregister(recog, queue),
                      {RECOG_FRONTEND_SYSMSG_RESET_DONE, RECOG_FRONTEND_SYSMSG_RESET_NO_CUSTOMER}));
}

// Reads every announced frame, in order, under the frame lock, as the decoder does.
TEST_F(FrontendTest, ThreadFedByTheClipFeederWrapsTheRingWithoutLosingFramesAndOutlivesEndOfInput) {
    WavClipFeeder::Options options;
    options.noiseAmplitude = 300;
    options.deliverBedWhenIdle = false;
    start(options);
    ASSERT_TRUE(registerAndStart(FRONTEND_CUSTOMER_NEW_FRAME));

    // 60 s: twelve one-second tones, each after four seconds of the bed; about six ring lengths.
    // Each five-second piece is queued once the frames before it are read, so the front end is
    // never a ring length ahead of this reader however slowly it runs.
    uint32_t next = FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER;
    uint32_t expired = 0;
    uint32_t lastFrame = FRONTEND_INVALID_FRAME_NUMBER;
    size_t queuedSamples = 0;
    // Reads frame messages until the frame before `until` was read or end of input arrived.
    auto readFrames = [&](uint32_t until) {
        while (next < until) {
            PMS_MSG_HEADER header{};
            uint8_t buffer[64] = {};
            if (SYSMSG_receive(queue, &header, buffer, BOUND_MS) != PMS_SUCCESS) {
                ADD_FAILURE() << "no frame message at frame " << next;
                return false;
            }
            if (header.msgType == RECOG_FRONTEND_SYSMSG_AUDIO_END) {
                memcpy(&lastFrame, buffer, sizeof(lastFrame));
                return true;
            }
            if (header.msgType != RECOG_FRONTEND_SYSMSG_NEW_FRAME)
                continue;
            uint32_t announced;
            memcpy(&announced, buffer, sizeof(announced));
            FRONTEND_lockFrames(recog);
            for (; next <= announced; ++next) {
                FRONTEND_FRAME* frame = nullptr;
                const FRONTEND_FRAME_STATUS status = FRONTEND_getFrame(recog, next, &frame);
                if (status == FRONTEND_FRAME_NOT_AVAILABLE)
                    ++expired;
                else
                    EXPECT_EQ(FRONTEND_FRAME_SUCCESS, status) << next;
            }
            FRONTEND_unlockFrames(recog);
        }
        return true;
    };
    for (int i = 0; i < 12; ++i) {
        Clip piece;
        piece.samples.assign(RATE * 4, 0);
        const std::vector<int16_t> word = tone(300.0 + 100.0 * i, 9000.0, RATE);
        piece.samples.insert(piece.samples.end(), word.begin(), word.end());
        env->feeder->queueClip(piece);
        queuedSamples += piece.samples.size();
        if (i == 11)
            break;
        // Frames complete without the next piece, less the delta delay and a partly filled block.
        const uint32_t complete =
            (uint32_t)((queuedSamples - FRONTEND_FRAME_LENGTH) / FRONTEND_FRAME_STEP) + 1;
        ASSERT_TRUE(readFrames(complete - FRONTEND_LONG_TERM_DELTA_FRAMES - 8));
    }
    env->feeder->queueEndOfInput();
    ASSERT_TRUE(readFrames(UINT32_MAX));
    ASSERT_NE(FRONTEND_INVALID_FRAME_NUMBER, lastFrame) << "no end of input";

    const uint32_t frames = (uint32_t)((queuedSamples - FRONTEND_FRAME_LENGTH) / FRONTEND_FRAME_STEP) + 1;
    EXPECT_EQ(0u, expired);
    EXPECT_GT(next, 5u * FRONTEND_FRAME_RING_BUFFER_SIZE);
    EXPECT_EQ(frames - 1 - FRONTEND_LONG_TERM_DELTA_FRAMES, lastFrame);
    EXPECT_TRUE(env->feeder->waitUntilReturned(BOUND_MS));

    // The thread still serves its customer after end of input.
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_STOPPED,
              control(FRONTEND_stopInput(recog, queue),
                      {RECOG_FRONTEND_SYSMSG_STOPPED, RECOG_FRONTEND_SYSMSG_STOP_FAILED}));
    EXPECT_TRUE(fe->pThread->isRunning());
}

// One tone burst detected as speech; its VQ frames copied from the ring equal those recomputed
// from its cepstra, from its AC records and from its raw audio; each offline stage also
// reproduces the copy of the stage before it.
TEST_F(FrontendTest, OfflineRecomputationEqualsTheLiveFeatures) {
    WavClipFeeder::Options options;
    options.noiseAmplitude = 100;
    options.deliverBedWhenIdle = false;
    start(options);
    FRONTEND_setRawAudioUser(fe, true);
    const uint32_t flags =
        FRONTEND_CUSTOMER_NEW_FRAME | FRONTEND_CUSTOMER_SPEECH_EVENT | FRONTEND_CUSTOMER_SPEECH_FRAME;
    ASSERT_TRUE(registerAndStart(flags));
    env->feeder->queueClip(recogtest::toneBurstClip(1000.0, 8000.0, 2 * RATE, RATE / 2, 2 * RATE));
    env->feeder->queueEndOfInput();

    uint8_t data[64];
    ASSERT_TRUE(awaitMessage({RECOG_FRONTEND_SYSMSG_SPEECH_EVENT}, data));
    uint32_t a;
    memcpy(&a, data, sizeof(a));
    ASSERT_TRUE(awaitMessage({RECOG_FRONTEND_SYSMSG_SPEECH_FRAME}, data))
        << "begin " << a << ", frames " << fe->dwFrameCounter << ", queue failures "
        << env->events->events(FRONTEND_EVENT_QUEUE_FAILED).size() << ", delivered "
        << env->feeder->deliveredSampleCount();
    uint32_t end;
    memcpy(&end, data, sizeof(end));
    ASSERT_TRUE(awaitMessage({RECOG_FRONTEND_SYSMSG_AUDIO_END}));
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_STOPPED,
              control(FRONTEND_stopInput(recog, queue),
                      {RECOG_FRONTEND_SYSMSG_STOPPED, RECOG_FRONTEND_SYSMSG_STOP_FAILED}));
    const uint32_t b = end - 1;
    ASSERT_GT(a, 80u);
    ASSERT_GT(b, a + 30);

    std::vector<FEVQ_FRAME> live;
    FRONTEND_UtteranceStats stats{};
    ASSERT_TRUE(FRONTEND_getUtteranceVQ(recog, a, b, live, &stats));
    ASSERT_EQ(b - a + 1, live.size());
    EXPECT_GT(stats.fMaxNoiseSubtractedEnergy, 90.0f);

    const auto sameVQ = [&](const std::vector<FEVQ_FRAME>& other) {
        ASSERT_EQ(live.size(), other.size());
        for (size_t i = 0; i < live.size(); ++i)
            EXPECT_EQ(0, memcmp(&live[i], &other[i], sizeof(FEVQ_FRAME))) << "frame " << a + i;
    };
    const auto sameCepstra = [](const std::vector<FRONTEND_CEPSTRA_RECORD>& x,
                                const std::vector<FRONTEND_CEPSTRA_RECORD>& y) {
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_EQ(0, memcmp(&x[i], &y[i], sizeof(FRONTEND_CEPSTRA_RECORD))) << "record " << i;
    };

    FRONTEND_UTTERANCE_STATE cepstraHeader{};
    std::vector<FRONTEND_CEPSTRA_RECORD> cepstra;
    ASSERT_TRUE(FRONTEND_getUtteranceCepstra(recog, a, b, &cepstraHeader, cepstra, nullptr));
    EXPECT_EQ(b - a + 9, cepstra.size());
    std::vector<FEVQ_FRAME> fromCepstra;
    ASSERT_TRUE(FRONTEND_cepstraToVQ(recog, cepstraHeader.normalisation.aiMeanCepstra, cepstra, fromCepstra));
    sameVQ(fromCepstra);

    const FRONTEND_FrameRange range =
        FRONTEND_computeFrameRange(a, b, SPCHDET_getBackupFrames(&fe->spchDetStruct));
    FRONTEND_UTTERANCE_STATE acHeader{};
    std::vector<RECOG::AcRecord> ac;
    ASSERT_TRUE(FRONTEND_getUtteranceAC(recog, a, b, &acHeader, ac, nullptr));
    EXPECT_EQ(range.dwACEnd - range.dwACStart + 1, ac.size());
    std::vector<FRONTEND_CEPSTRA_RECORD> fromAC;
    ASSERT_TRUE(FRONTEND_acToCepstra(recog, ac, &acHeader, fromAC));
    sameCepstra(cepstra, fromAC);

    FRONTEND_UTTERANCE_STATE rawHeader{};
    std::vector<int16_t> samples;
    std::vector<uint8_t> frameFlags;
    ASSERT_TRUE(FRONTEND_getUtteranceRawAudio(recog, a, b, &rawHeader, samples, frameFlags, nullptr));
    EXPECT_EQ(RATE, rawHeader.dwSampleRate);
    EXPECT_EQ(ac.size(), (samples.size() - 128) / 130);
    std::vector<RECOG::AcRecord> fromRaw;
    ASSERT_TRUE(FRONTEND_rawAudioToAC(samples, frameFlags, rawHeader.dwSampleRate,
                                      rawHeader.dwLeadingRemainder, fromRaw));
    ASSERT_EQ(ac.size(), fromRaw.size());
    for (size_t i = 0; i < ac.size(); ++i)
        EXPECT_EQ(0, memcmp(&ac[i], &fromRaw[i], sizeof(RECOG::AcRecord))) << "AC record " << i;
    std::vector<FRONTEND_CEPSTRA_RECORD> chained;
    ASSERT_TRUE(FRONTEND_acToCepstra(recog, fromRaw, &rawHeader, chained));
    std::vector<FEVQ_FRAME> chainedVQ;
    ASSERT_TRUE(FRONTEND_cepstraToVQ(recog, rawHeader.normalisation.aiMeanCepstra, chained, chainedVQ));
    sameVQ(chainedVQ);
}

} // namespace

namespace {

// The number of '|'-separated values a format asks for (0 for "").
size_t formatFields(const std::string& format) {
    return format.empty() ? 0 : (size_t)std::count(format.begin(), format.end(), '|') + 1;
}

size_t textFields(const std::string& text) {
    return text.empty() ? 0 : (size_t)std::count(text.begin(), text.end(), '|') + 1;
}

} // namespace

// Every event the front end reports over start, stop, reset and frames with a beep and clipping is
// in its table, with as many values as the table's format gives.
TEST_F(FrontendTest, ReportedEventsMatchTheDiagnosticTable) {
    start();
    ASSERT_TRUE(registerAndStart(FRONTEND_CUSTOMER_NEW_FRAME));
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_STOPPED,
              control(FRONTEND_stopInput(recog, queue),
                      {RECOG_FRONTEND_SYSMSG_STOPPED, RECOG_FRONTEND_SYSMSG_STOP_FAILED}));
    EXPECT_EQ(RECOG_FRONTEND_SYSMSG_RESET_DONE,
              control(FRONTEND_unregister(recog, queue),
                      {RECOG_FRONTEND_SYSMSG_RESET_DONE, RECOG_FRONTEND_SYSMSG_RESET_NO_CUSTOMER}));
    // Frames on this thread, the input stopped: bed, a beep over the bed, clipped samples, bed.
    feed(noise(100, samplesForFrames(40), 3));
    std::vector<int16_t> beep = tone(46.0 * RATE / FRONTEND_FFT_SIZE, 3000.0, 30 * FRONTEND_FRAME_STEP);
    const std::vector<int16_t> bed = noise(100, (uint32_t)beep.size(), 8);
    for (size_t i = 0; i < beep.size(); ++i)
        beep[i] = (int16_t)(beep[i] + bed[i]);
    feed(beep);
    feed(tone(700.0, 65000.0, 3 * FRONTEND_FRAME_STEP));
    feed(noise(100, 60 * FRONTEND_FRAME_STEP, 4));

    std::set<uint16_t> seen;
    for (const recogtest::DiagnosticEvent& event : env->events->events()) {
        if (event.id < FRONTEND_DIAG_FIRST_ID ||
            event.id >= FRONTEND_DIAG_FIRST_ID + FRONTEND_DIAG_NUM_EVENTS)
            continue;
        const FRONTEND_DIAG_EVENT* entry = FRONTEND_getDiagnosticEvent(event.id);
        ASSERT_NE(nullptr, entry) << event.id;
        EXPECT_EQ(formatFields(entry->pszFormat), textFields(event.text)) << event.id << ": " << event.text;
        seen.insert(event.id);
    }
    // The run reached the start, frame, beep, clipping, stop and reset reports.
    for (uint16_t id :
         {FRONTEND_EVENT_STARTING_INPUT, FRONTEND_EVENT_FIRST_FRAME_GAINS, FRONTEND_EVENT_FRAME_ENERGY,
          FRONTEND_EVENT_HORN_BEEP, FRONTEND_EVENT_CLIPPED, FRONTEND_EVENT_INPUT_STOPPED,
          FRONTEND_EVENT_FRAME_COUNTERS, FRONTEND_EVENT_RINGS_RESET})
        EXPECT_EQ(1u, seen.count(id)) << id;
}

TEST_F(FrontendTest, TheDiagnosticStartFrameIsTheTablesOneQueriable) {
    start();
    // 49 entries from 512; the unused ones and the ends are placeholders.
    EXPECT_EQ(nullptr, FRONTEND_getDiagnosticEvent(511));
    EXPECT_EQ(nullptr, FRONTEND_getDiagnosticEvent(561));
    size_t queriables = 0;
    for (uint16_t id = 512; id <= 560; ++id) {
        const FRONTEND_DIAG_EVENT* entry = FRONTEND_getDiagnosticEvent(id);
        ASSERT_NE(nullptr, entry) << id;
        EXPECT_LE(entry->u8Level, 5) << id;
        queriables += entry->bQueriable ? 1 : 0;
    }
    EXPECT_EQ(1u, queriables);
    for (uint16_t id : {512, 528, 530, 531, 532, 533, 560}) {
        EXPECT_EQ(0, FRONTEND_getDiagnosticEvent(id)->u8Level) << id;
        EXPECT_STREQ("", FRONTEND_getDiagnosticEvent(id)->pszFormat) << id;
    }

    // Asked for, 550 answers with the start frame; other ids are no queriables.
    fe->dwCiaStartFrame = 1234;
    EXPECT_TRUE(FRONTEND_answerDiagnosticQuery(recog, FRONTEND_DIAG_START_FRAME));
    const auto answers = env->events->events(FRONTEND_DIAG_START_FRAME);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ("1234", answers[0].text);
    for (uint16_t id : {(uint16_t)FRONTEND_EVENT_HORN_BEEP, (uint16_t)511, (uint16_t)561})
        EXPECT_FALSE(FRONTEND_answerDiagnosticQuery(recog, id)) << id;
    EXPECT_EQ(1u, env->events->events(FRONTEND_DIAG_START_FRAME).size());
}

TEST_F(FrontendTest, AReleasedCustomerIsResetWithoutAReplyAndOthersAreLeftAlone) {
    start();
    ASSERT_TRUE(registerAndStart(FRONTEND_CUSTOMER_NEW_FRAME));
    // Another queue's release changes nothing.
    EXPECT_FALSE(FRONTEND_releaseCustomer(recog, (uint16_t)(queue + 1)));
    EXPECT_EQ(queue, fe->sysmsgCustomerID.load());
    EXPECT_EQ((uint32_t)FRONTEND_RUNNING, fe->frontendState.load());

    const uint32_t resetsBefore = fe->dwNumInputResets;
    EXPECT_FALSE(FRONTEND_releaseCustomer(recog, queue));
    EXPECT_EQ(PMS_INVALID_ID_NUM, fe->sysmsgCustomerID.load());
    EXPECT_EQ(0u, fe->dwCustomerFlags.load());
    EXPECT_EQ((uint32_t)FRONTEND_IDLE, fe->frontendState.load());
    EXPECT_EQ(resetsBefore + 1, fe->dwNumInputResets);
    // The release was done before it returned: a reply would be waiting already.
    for (;;) {
        PMS_MSG_HEADER header{};
        uint8_t buffer[64] = {};
        if (SYSMSG_receive(queue, &header, buffer, 0) != PMS_SUCCESS)
            break;
        EXPECT_NE(RECOG_FRONTEND_SYSMSG_RESET_DONE, header.msgType);
        EXPECT_NE(RECOG_FRONTEND_SYSMSG_RESET_NO_CUSTOMER, header.msgType);
    }
    // The front end takes a new customer afterwards.
    EXPECT_TRUE(registerAndStart(FRONTEND_CUSTOMER_NEW_FRAME));
}

TEST_F(FrontendTest, ACustomerWhoseQueueWentIsDroppedOnceWithoutAssertions) {
    recogtest::AssertionCatcher assertions;
    start();
    ASSERT_TRUE(registerAndStart(FRONTEND_CUSTOMER_NEW_FRAME | FRONTEND_CUSTOMER_SPEECH_EVENT));
    // The customer sees frames, then its queue disconnects without unregistering.
    ASSERT_TRUE(awaitMessage({RECOG_FRONTEND_SYSMSG_NEW_FRAME}));
    const uint16_t gone = queue;
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_disconnect(queue));
    queue = PMS_INVALID_ID_NUM;
    env->feeder->queueSilence(RATE);
    ASSERT_TRUE(env->log().waitFor(L"FRONTEND: customer " + std::to_wstring(gone) +
                                   L" has gone without unregistering; its notices stop"));
    ASSERT_TRUE(env->feeder->waitUntilDelivered(BOUND_MS));
    EXPECT_EQ(PMS_INVALID_ID_NUM, fe->sysmsgCustomerID.load());
    EXPECT_EQ(1u, env->log().countLines(L"has gone without unregistering"));
    EXPECT_TRUE(assertions.lines().empty()) << assertions.joined();
}

// Creation, a recognition whose utterance ends with the decoder still the customer, and shutdown
// while audio still flows: no assertion on the way.
TEST(FrontendShutdown, AnInstanceDestroyedWhileTheDecoderIsTheCustomerAssertsNothing) {
    recogtest::AssertionCatcher assertions;
    // The idle bed paced: unpaced, the front end runs a whole frame ring ahead of a decoder that a
    // loaded machine holds up before the utterance's end, and the decoder asserts the lost frame.
    EngineTestEnvironment::Options options;
    options.feeder.idleBedSpeedup = 16;
    EngineTestEnvironment env(options);
    env.setParameter("GreyFalcon_SpeechDetect_DetectorType", "1");
    ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
    RECOG_HANDLE recog = env.recog;
    FRONTEND_resetSignalState(recog, 0.0f);
    RECOG_VOCAB vocab = RECOGDAT_createVocab(recog);
    ASSERT_NE(nullptr, vocab);
    std::map<std::string, RECOG_WORD> words;
    words["one"] = decodertest::addModelledWord(vocab, "one", 5, 3, 1);
    words["two"] = decodertest::addModelledWord(vocab, "two", 10, 3, 2);
    RECOG_GRAMMAR grammar = decodertest::makeSlotGrammar(recog, vocab, words, {{"one", "two"}});

    const DECODER_HINT_LIST hints{"one"};
    ASSERT_EQ(RECOG_SUCCESS, DECODER_sendStart(recog, grammar, grammar->firstNode, nullptr, 0,
                                               RECOG_START_MODE_START, 0, 0, &hints));
    ASSERT_TRUE(env.waitForEvent(RECOG_EVENT_RECOGNITION_STARTED, BOUND_MS));
    // Bed, a 1 kHz tone at -10 dBFS, bed: one utterance.
    Clip clip;
    for (const std::vector<int16_t>& part :
         {noise(30, RATE * 6 / 10, 3), tone(1000.0, 10362.0, RATE * 4 / 10), noise(30, RATE * 12 / 10, 4)})
        clip.samples.insert(clip.samples.end(), part.begin(), part.end());
    env.feeder->queueClip(clip);
    ASSERT_TRUE(env.waitForEvent(RECOG_EVENT_RECOGNITION_STOPPED, BOUND_MS));
    const uint16_t decoderQueue = recog->decoder->recogDecoderStruct[RECOGDAT_ONLINE_DECODER].u16QueueId;
    ASSERT_EQ(decoderQueue, recog->frontend->sysmsgCustomerID.load());
    env.feeder->queueSilence(RATE);

    const size_t resets = env.events->events(FRONTEND_EVENT_RESET_REQUESTED).size();
    ASSERT_EQ(RECOG_SUCCESS, env.destroyInstance());
    EXPECT_TRUE(assertions.lines().empty()) << assertions.joined();
    // The decoder left as the customer (a reset of the front end) before its queue went, so
    // nothing was dropped late.
    EXPECT_EQ(resets + 1, env.events->events(FRONTEND_EVENT_RESET_REQUESTED).size());
    EXPECT_FALSE(env.log().containsLine(L"has gone without unregistering"));
    EXPECT_FALSE(env.log().containsLine(L"has gone; reply"));
}

// The recognizer's silence model scores with a PDF of the ring itself, not a copy; a missing PDF is
// asserted and leaves the model as it was.
TEST_F(FrontendTest, TheSilenceModelTakesAPdfOfTheRing) {
    start();
    MODEL_WORD_MODEL* silence = recog->silenceModel;
    ASSERT_NE(nullptr, silence);
    const auto* current = static_cast<const FEVQ_SILENCE_PDF*>(FRONTEND_getChannelSlot(fe));
    const FEVQ_SILENCE_PDF* next =
        &fe->sSilencePDFRingBuffer
             .aPdf[(fe->sSilencePDFRingBuffer.ui16Index + 1) % FEVQ_SILENCE_PDF_RING_SIZE];
    for (const FEVQ_SILENCE_PDF* pdf : {current, next}) {
        FRONTEND_setSilenceModelPdf(recog, pdf);
        ASSERT_NE(nullptr, silence->paDistributions);
        for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
            EXPECT_EQ(pdf->au16Cost[k], silence->paDistributions[0]->apStream[k]) << k;
        EXPECT_EQ(0u, silence->bOwnsDistributionData);
        EXPECT_EQ(0u, silence->bOwnsDistributionArray);
    }
    recogtest::AssertionCatcher assertions;
    FRONTEND_setSilenceModelPdf(recog, nullptr);
    ASSERT_EQ(1u, assertions.lines().size());
    EXPECT_NE(std::wstring::npos, assertions.lines()[0].find(L"OSIL_Assert(pNewPDF != NULL)"));
    EXPECT_EQ(next->au16Cost[0], silence->paDistributions[0]->apStream[0]);
}
