// Pre-processor and resampler: block sizes of the polyphase filters, the filters' response,
// pre-emphasis, block normalisation and the Q14 window, frame accumulation, the offline
// autocorrelation run, and one clip fed at two rates.
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/intake/PreProcessor.h"
#include "lib_vextrel/recognit/intake/RawAudioRing.h"

#include "IntakeAudio.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

using intaketest::CollectingHandler;
using RECOG::AcRecord;
using RECOG::AudioPreProcessor;
using RECOG::OfflineAudioProcessing;
using RECOG::Resampler;
using RECOG::WindowedFrame;

std::vector<int16_t> sine(double hz, double rate, double amplitude, size_t count) {
    std::vector<int16_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / rate)));
    return v;
}

TEST(Resampler, FreshStreamsNeedTheWorkLengthBeforeTheFirstBlock) {
    struct Case {
        uint32_t inputHz;
        uint32_t enough; // 15 samples of left context, then a whole block's span
    };
    for (const Case c : {Case{16000, 46}, Case{22050, 52}}) {
        std::vector<int16_t> input(c.enough, 1000);
        std::vector<int16_t> out{1, 2, 3};
        Resampler fresh(c.inputHz, 11025);
        fresh.resample(input.data(), c.enough, out);
        EXPECT_EQ(11u, out.size()) << c.inputHz;

        Resampler short_(c.inputHz, 11025);
        short_.resample(input.data(), c.enough - 1, out);
        EXPECT_TRUE(out.empty()) << c.inputHz;
        // The samples were kept: one more completes the block.
        short_.resample(input.data(), 1, out);
        EXPECT_EQ(11u, out.size()) << c.inputHz;
    }
}

TEST(Resampler, EqualRatesAreRefused) {
    try {
        Resampler same(11025, 11025);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ("source and destination frequencies cannot be the same", e.what());
    }
}

// The phase with the largest DC gain passes 29490/32768 of a constant; a 1-kHz tone keeps that
// gain, a tone above the 5.5-kHz output band is suppressed; block-wise feeding equals one call.
TEST(Resampler, PassesTheBandWithGainPointNineAndSuppressesAbove) {
    for (const uint32_t inputHz : {16000u, 22050u}) {
        const uint32_t inK = inputHz / 1000;
        Resampler dc(inputHz, 11025);
        int64_t largestSum = 0;
        for (uint32_t p = 0; p < 11; ++p) {
            int64_t sum = 0;
            for (int16_t h : dc.phaseFilter(p))
                sum += h;
            largestSum = std::max(largestSum, sum);
        }
        // Truncation moves each of the 31 taps by less than one, either way.
        EXPECT_NEAR(29490, largestSum, 31) << inputHz;

        const size_t count = inK * 1000; // 1000 blocks
        const std::vector<int16_t> tone = sine(1000.0, inK * 1000.0, 10000.0, count);
        Resampler whole(inputHz, 11025);
        std::vector<int16_t> out;
        whole.resample(tone.data(), static_cast<uint32_t>(count), out);
        int peak = 0;
        for (size_t i = 100; i < out.size(); ++i)
            peak = std::max(peak, std::abs(static_cast<int>(out[i])));
        EXPECT_NEAR(9000, peak, 150) << inputHz;

        Resampler chunked(inputHz, 11025);
        std::vector<int16_t> joined, chunk;
        for (size_t at = 0; at < count; at += 317) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(317, count - at));
            chunked.resample(tone.data() + at, n, chunk);
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(out, joined) << inputHz;

        const std::vector<int16_t> high = sine(7000.0, inK * 1000.0, 10000.0, count);
        Resampler stop(inputHz, 11025);
        stop.resample(high.data(), static_cast<uint32_t>(count), out);
        int highPeak = 0;
        for (size_t i = 100; i < out.size(); ++i)
            highPeak = std::max(highPeak, std::abs(static_cast<int>(out[i])));
        EXPECT_LT(highPeak, 1000) << inputHz;
    }
}

TEST(PreProcessor, TheHammingWindowIsQ14Truncated) {
    AudioPreProcessor pre(11025, 11025, 256, 85);
    const std::vector<int32_t>& w = pre.getHammingWindow();
    ASSERT_EQ(256u, w.size());
    EXPECT_EQ(130u, pre.getFrameStep());
    // 0.08 * 16384 = 1310.72; at 127 and 128: 0.54 + 0.46 cos(pi / 255) -> 16383.43.
    EXPECT_EQ(1310, w[0]);
    EXPECT_EQ(1310, w[255]);
    EXPECT_EQ(16383, w[127]);
    EXPECT_EQ(16383, w[128]);
    // i = 64: (0.54 - 0.46 cos(128 pi / 255)) * 16384 = 8893.79.
    EXPECT_EQ(8893, w[64]);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(w[i], w[255 - i]) << i;
}

TEST(PreProcessor, FramesAccumulateAcrossCallsStepByStep) {
    AudioPreProcessor pre(11025, 11025, 256, 85);
    CollectingHandler handler;
    std::vector<int16_t> samples(255, 100);
    uint32_t kHz = 0;
    EXPECT_EQ(255u, pre.resample(samples.data(), 255, 1, 0, &kHz));
    pre.process(handler, samples.data(), 255, 255, 1, 1.5f, 0.0f, 11025);
    EXPECT_TRUE(handler.frames.empty());
    pre.process(handler, samples.data(), 255, 1, 1, 1.5f, 0.0f, 11025);
    ASSERT_EQ(1u, handler.frames.size());
    pre.process(handler, samples.data(), 255, 129, 1, 1.5f, 0.0f, 11025);
    EXPECT_EQ(1u, handler.frames.size());
    pre.process(handler, samples.data(), 255, 1, 1, 1.5f, 0.0f, 11025);
    ASSERT_EQ(2u, handler.frames.size());
    EXPECT_EQ(0u, handler.frames[0].frameNumber);
    EXPECT_EQ(1u, handler.frames[1].frameNumber);
    EXPECT_EQ(1.5f, handler.frames[1].inputGain);
    EXPECT_EQ(127, handler.frames[1].speechDetectData[7]);
    EXPECT_FALSE(handler.frames[1].m_speechDetectDataValid);

    pre.reset();
    EXPECT_EQ(0u, pre.getFrameCounter());
    pre.process(handler, samples.data(), 255, 255, 1, 0.0f, 0.0f, 11025);
    EXPECT_EQ(2u, handler.frames.size()); // the tail was discarded by the reset
}

// Pre-emphasis y[n] = x[n] - trunc(0.97 x[n-1]), then the block exponent that brings the largest
// magnitude to 15 bits, then the window.
TEST(PreProcessor, PreEmphasisNormalisationAndClippingOfOneFrame) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int16_t>> samples; // position, value; the rest 0
        int16_t exponent;
        uint32_t clipped;
    };
    const Case cases[] = {
        {"all zero", {}, 15, 0},
        {"largest 40000", {{100, 20000}, {101, -20600}}, -1, 0},
        {"largest 1000", {{10, 1000}}, 5, 0},
        {"largest 32767 and clipping", {{50, 32767}, {52, -32768}, {54, -32767}}, -1, 2},
    };
    for (const Case& c : cases) {
        AudioPreProcessor pre(11025, 11025, 256, 85);
        CollectingHandler handler;
        std::vector<int16_t> x(256, 0);
        for (auto [at, v] : c.samples)
            x[at] = v;
        pre.process(handler, x.data(), 256, 256, 1, 0.0f, 0.0f, 11025);
        ASSERT_EQ(1u, handler.frames.size()) << c.name;
        const WindowedFrame& f = handler.frames[0];
        EXPECT_EQ(c.exponent, f.scaleExponent) << c.name;
        EXPECT_EQ(c.clipped, f.clippedSamples) << c.name;
        const std::vector<int32_t>& w = pre.getHammingWindow();
        for (int n = 0; n < 256; ++n) {
            const int32_t y = x[n] - (97 * (n > 0 ? x[n - 1] : 0)) / 100;
            const int32_t shifted = c.exponent >= 0 ? y * (1 << c.exponent) : y >> -c.exponent;
            ASSERT_EQ((shifted * w[n]) >> 14, f.samples[n]) << c.name << " at " << n;
        }
    }
    // Spot values of the 40000 case: y[101] = -20600 - 19400, halved, windowed.
    AudioPreProcessor pre(11025, 11025, 256, 85);
    CollectingHandler handler;
    std::vector<int16_t> x(256, 0);
    x[100] = 20000;
    x[101] = -20600;
    pre.process(handler, x.data(), 256, 256, 1, 0.0f, 0.0f, 11025);
    EXPECT_EQ((-20000 * pre.getHammingWindow()[101]) >> 14, handler.frames[0].samples[101]);
    EXPECT_EQ((10000 * pre.getHammingWindow()[100]) >> 14, handler.frames[0].samples[100]);
}

// The sample before each frame start is the pre-emphasis memory of the next frame.
TEST(PreProcessor, PreEmphasisCarriesTheSampleBeforeTheFrameStart) {
    AudioPreProcessor pre(11025, 11025, 256, 85);
    CollectingHandler handler;
    std::vector<int16_t> x(386, 0);
    x[129] = 10000;
    pre.process(handler, x.data(), 386, 386, 1, 0.0f, 0.0f, 11025);
    ASSERT_EQ(2u, handler.frames.size());
    // Frame 1 starts at 130: its first sample is 0 - trunc(0.97 * 10000) = -9700.
    const WindowedFrame& f = handler.frames[1];
    EXPECT_EQ(1, f.scaleExponent); // 9700 has 14 bits
    EXPECT_EQ((-9700 * 2 * pre.getHammingWindow()[0]) >> 14, f.samples[0]);
}

TEST(PreProcessor, ElevenKilohertzInputIsNotResampledAndOtherRatesAre) {
    std::vector<int16_t> x(1000, 5);
    uint32_t kHz = 0;
    AudioPreProcessor direct(11025, 11025, 256, 85);
    EXPECT_EQ(1000u, direct.resample(x.data(), 1000, 1, 0, &kHz));
    EXPECT_EQ(0u, kHz);

    AudioPreProcessor from16(16000, 11025, 256, 85);
    const uint32_t n = from16.resample(x.data(), 1000, 1, 0, &kHz);
    EXPECT_EQ(11u, kHz);
    // (1000 - 15 - 15) / 16 = 60 whole blocks of 11.
    EXPECT_EQ(660u, n);
}

// With two or more channels the multi-microphone detector sees every frame of all channels at
// the same read positions; with one channel it is never asked.
class RecordingDetector : public Recognizer::MultiMicSpDetInterface {
public:
    bool reset() override { return true; }
    bool start() override { return true; }
    bool processFrame(std::vector<const int16_t*> positions, uint32_t frameSize, uint32_t frameStep,
                      uint32_t frameNumber, float backgroundEnergy, float inputGain,
                      const uint8_t* detectorData, uint32_t sampleRate) override {
        EXPECT_EQ(256u, frameSize);
        EXPECT_EQ(130u, frameStep);
        EXPECT_EQ(11025u, sampleRate);
        EXPECT_EQ(2.5f, inputGain);
        EXPECT_EQ(60.0f, backgroundEnergy);
        EXPECT_EQ(127, detectorData[7]);
        firstSamples.push_back({});
        for (const int16_t* p : positions)
            firstSamples.back().push_back(*p);
        frames.push_back(frameNumber);
        return true;
    }
    void setState(uint8_t, uint32_t) override {}
    std::vector<std::vector<int16_t>> firstSamples;
    std::vector<uint32_t> frames;
};

TEST(PreProcessor, TheMultiMicrophoneDetectorSeesAllChannelsOfEachFrame) {
    auto detector = std::make_shared<RecordingDetector>();
    AudioPreProcessor pre(11025, 11025, 256, 85);
    pre.setSpeechDetector(detector);
    CollectingHandler handler;
    // Two channels of 400 samples, channel c sample i = 1000 c + i.
    std::vector<int16_t> block(800);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 400; ++i)
            block[400 * c + i] = static_cast<int16_t>(1000 * c + i);
    pre.process(handler, block.data(), 400, 400, 2, 2.5f, 60.0f, 11025);
    ASSERT_EQ(2u, handler.frames.size());
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), detector->frames);
    EXPECT_EQ((std::vector<std::vector<int16_t>>{{0, 1000}, {130, 1130}}), detector->firstSamples);
    EXPECT_TRUE(handler.frames[0].m_speechDetectDataValid);

    AudioPreProcessor single(11025, 11025, 256, 85);
    single.setSpeechDetector(detector);
    single.process(handler, block.data(), 400, 400, 1, 2.5f, 60.0f, 11025);
    EXPECT_EQ(2u, detector->frames.size());
    EXPECT_FALSE(handler.frames.back().m_speechDetectDataValid);
}

// A raw 16-kHz ring read by frames, resampled, and trimmed by its remainders gives the same grid
// samples as resampling the whole stream: grid 130 a up to (not including) grid 130 b + 256.
TEST(PreProcessor, ResampledRingReadsLandOnTheGrid) {
    const std::vector<int16_t> stream = sine(440.0, 16000.0, 8000.0, 16000);
    auto ring = RECOG::createRawAudioRingBuffer(10, 16000, 130, 256);
    ASSERT_NE(nullptr, ring);
    ring->addSamples(stream.data(), static_cast<uint32_t>(stream.size()));
    Resampler whole(16000, 11025);
    std::vector<int16_t> grid;
    whole.resample(stream.data(), static_cast<uint32_t>(stream.size()), grid);

    for (const auto& [a, b] :
         {std::pair{0u, 0u}, std::pair{1u, 3u}, std::pair{7u, 7u}, std::pair{20u, 41u}}) {
        std::vector<int16_t> stored;
        RECOG::RawAudioSamples out{&stored, 0, 0};
        ASSERT_TRUE(ring->getSamples(a, b, out)) << a << ".." << b;
        Resampler fresh(16000, 11025);
        std::vector<int16_t> resampled;
        fresh.resample(stored.data(), static_cast<uint32_t>(stored.size()), resampled);
        ASSERT_GE(resampled.size(), out.leadingRemainder + out.trailingRemainder);
        const std::vector<int16_t> trimmed(resampled.begin() + out.leadingRemainder,
                                           resampled.end() - out.trailingRemainder);
        ASSERT_EQ(130 * (b - a) + 256, trimmed.size()) << a << ".." << b;
        const std::vector<int16_t> expected(grid.begin() + 130 * a, grid.begin() + 130 * a + trimmed.size());
        EXPECT_EQ(expected, trimmed) << a << ".." << b;
    }
}

TEST(OfflineAudioProcessing, OneRecordForEveryFrameAfterTheFirst) {
    const std::vector<int16_t> tone = sine(500.0, 11025.0, 6000.0, 256 + 130 * 9);
    std::vector<AcRecord> records;
    OfflineAudioProcessing::processOffline(11025, tone.data(), static_cast<uint32_t>(tone.size()), 0,
                                           records);
    ASSERT_EQ(9u, records.size());
    for (const AcRecord& r : records) {
        // Copies: the packed record's fields are not aligned for references.
        const int lag0 = r.lags[0], lag1 = r.lags[1], flags = r.flags;
        EXPECT_GE(lag0, 16384);
        EXPECT_LE(lag0, 32767);
        EXPECT_EQ(0, flags);
        // A 500-Hz tone is 22 samples a period: lag 1 is nearly R[0].
        EXPECT_GT(lag1, lag0 * 9 / 10);
    }

    // Blocks no longer than the skip only shorten it.
    std::vector<AcRecord> none;
    OfflineAudioProcessing::processOffline(11025, tone.data(), 10, 10, none);
    EXPECT_TRUE(none.empty());
}

class SpokenClip : public ::testing::Test {
protected:
    testsupport::TempDir m_dir{"intake-clip"};
};

// espeak-ng speaks at 22050 Hz; sox converts the same clip to 11025 Hz.
TEST_F(SpokenClip, TheSameClipAtTwentyTwoAndElevenKilohertzGivesTheSameFrameCount) {
    const std::string wav22 = m_dir.str() + "/seven22.wav";
    const std::string wav11 = m_dir.str() + "/seven11.wav";
    ASSERT_TRUE(intaketest::runTool({"espeak-ng", "-v", "en-us", "-w", wav22, "seven four one"}));
    ASSERT_TRUE(intaketest::runTool({"sox", wav22, "-r", "11025", wav11}));
    const std::vector<int16_t> s22 = intaketest::readSamples(wav22, 22050);
    const std::vector<int16_t> s11 = intaketest::readSamples(wav11, 11025);
    ASSERT_GT(s22.size(), 22050u / 2);
    ASSERT_GT(s11.size(), 11025u / 2);

    const size_t frames22 = intaketest::frameAudio(s22, 22050).size();
    const size_t frames11 = intaketest::frameAudio(s11, 11025).size();
    EXPECT_GT(frames11, 40u);
    EXPECT_LE(std::abs(static_cast<long>(frames22) - static_cast<long>(frames11)), 1)
        << frames22 << " at 22050 Hz, " << frames11 << " at 11025 Hz";

    std::vector<AcRecord> ac22, ac11;
    OfflineAudioProcessing::processOffline(22050, s22.data(), static_cast<uint32_t>(s22.size()), 0, ac22);
    OfflineAudioProcessing::processOffline(11025, s11.data(), static_cast<uint32_t>(s11.size()), 0, ac11);
    EXPECT_EQ(frames22 - 1, ac22.size());
    EXPECT_EQ(frames11 - 1, ac11.size());
}

} // namespace
