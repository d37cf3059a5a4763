// The WAV audio input's Gaussian noise bed: white noise of the standard deviation asked for with a
// normal shape (not the uniform bed's), the same for the same seed; under clips or paused while one
// plays, and always under queued silence; the same sequence when drawn ahead on request; a clip
// queued in its bed at once.
#include "tools/recogtools/WavAudioInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using recogtools::Audio;
using recogtools::WavAudioInput;

constexpr uint32_t BOUND_MS = 10000;

// Takes every block, keeps its samples and hands it back at once.
struct Consumer {
    explicit Consumer(WavAudioInput& input) : input(input) {
        EXPECT_TRUE(input.registerAudioCallback(this, &Consumer::onRecord));
    }
    static void onRecord(const Recognizer::RecognizerAudioCallbackRecord* record, void* context) {
        auto* self = static_cast<Consumer*>(context);
        if (record->kind != Recognizer::RECOGNIZER_AUDIO_RAW)
            return;
        std::lock_guard<std::mutex> lock(self->mutex);
        const Recognizer::RecognizerAudioBlock* block = record->block;
        self->samples.insert(self->samples.end(), block->samples, block->samples + block->samplesPerChannel);
        self->blockSizes.push_back(block->samplesPerChannel);
        if (self->bedDrawnInCallback > 0) {
            EXPECT_TRUE(self->input.drawBedAhead(self->bedDrawnInCallback, BOUND_MS));
        }
        EXPECT_EQ(0, self->input.returnInputBufferAlt(record->block));
        self->changed.notify_all();
    }
    std::vector<int16_t> waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(BOUND_MS),
                                     [&] { return samples.size() >= count; }));
        return samples;
    }

    WavAudioInput& input;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int16_t> samples;
    std::vector<uint32_t> blockSizes;
    // Bed the callback has drawn ahead with each block, on the feeder's thread (0: none).
    size_t bedDrawnInCallback = 0;
};

// What the input delivers for the queued items alone (nothing is delivered while idle).
std::vector<int16_t> deliver(WavAudioInput::Options options, const std::vector<std::vector<int16_t>>& clips,
                             uint32_t silenceAfter) {
    options.deliverBedWhenIdle = false;
    WavAudioInput input(options);
    Consumer consumer(input);
    size_t total = silenceAfter;
    for (const auto& samples : clips) {
        Audio clip;
        clip.samples = samples;
        input.queueClip(clip);
        total += samples.size();
    }
    input.queueSilence(silenceAfter);
    EXPECT_TRUE(input.startInput());
    std::vector<int16_t> got = consumer.waitFor(total);
    EXPECT_TRUE(input.stopInput());
    EXPECT_TRUE(input.unregisterAudioCallback());
    return got;
}

struct Moments {
    double mean = 0.0;
    double sigma = 0.0;
    double withinOneSigma = 0.0; // share of samples within one standard deviation of the mean
};

Moments moments(const std::vector<int16_t>& s, size_t from, size_t to) {
    Moments m;
    for (size_t i = from; i < to; ++i)
        m.mean += s[i];
    m.mean /= double(to - from);
    for (size_t i = from; i < to; ++i)
        m.sigma += (s[i] - m.mean) * (s[i] - m.mean);
    m.sigma = std::sqrt(m.sigma / double(to - from));
    size_t within = 0;
    for (size_t i = from; i < to; ++i)
        within += std::abs(s[i] - m.mean) <= m.sigma;
    m.withinOneSigma = double(within) / double(to - from);
    return m;
}

WavAudioInput::Options gaussian(float sigma, uint32_t seed) {
    WavAudioInput::Options options;
    options.noiseSigma = sigma;
    options.noiseSeed = seed;
    return options;
}

// The Gaussian bed above 0, else the uniform one of that peak amplitude (silence at 0).
WavAudioInput::Options bedOptions(float sigma, int16_t amplitude, uint32_t seed, bool bedUnderClips) {
    WavAudioInput::Options options;
    options.noiseSigma = sigma;
    options.noiseAmplitude = amplitude;
    options.noiseSeed = seed;
    options.bedUnderClips = bedUnderClips;
    return options;
}

TEST(WavAudioInputBed, GaussianBedHasTheAskedDeviationAndANormalShape) {
    constexpr uint32_t N = 60000;
    const struct { float sigma; } cases[] = {{3.0f}, {250.0f}, {2000.0f}};
    for (const auto& c : cases) {
        const std::vector<int16_t> bed = deliver(gaussian(c.sigma, 7), {}, N);
        ASSERT_EQ(N, bed.size());
        const Moments m = moments(bed, 0, N);
        EXPECT_NEAR(0.0, m.mean, 0.05 * c.sigma + 0.1) << c.sigma;
        // Rounding to whole samples adds 1/12 to the variance.
        EXPECT_NEAR(std::sqrt(c.sigma * c.sigma + 1.0 / 12.0), m.sigma, 0.02 * c.sigma) << c.sigma;
        if (c.sigma >= 100.0f) {
            // 68.3 % for a normal distribution; 57.7 % for a uniform one of the same deviation.
            EXPECT_NEAR(0.683, m.withinOneSigma, 0.015) << c.sigma;
        }
    }
}

TEST(WavAudioInputBed, TheSameSeedGivesTheSameBed) {
    const std::vector<int16_t> a = deliver(gaussian(300.0f, 11), {}, 5000);
    EXPECT_EQ(a, deliver(gaussian(300.0f, 11), {}, 5000));
    EXPECT_NE(a, deliver(gaussian(300.0f, 12), {}, 5000));
}

// The bed pauses under a clip that carries it already, or is added to it; queued silence is bed
// either way, and the bed takes up where it stopped.
TEST(WavAudioInputBed, UnderClipsOrPausedWhileOnePlays) {
    const std::vector<int16_t> clip(3000, 1000);
    constexpr uint32_t SILENCE = 20000;
    WavAudioInput::Options paused = gaussian(400.0f, 5);
    paused.bedUnderClips = false;
    const std::vector<int16_t> p = deliver(paused, {clip}, SILENCE);
    ASSERT_EQ(clip.size() + SILENCE, p.size());
    EXPECT_EQ(clip, std::vector<int16_t>(p.begin(), p.begin() + clip.size()));
    // The bed after the clip is the seed's bed from its start, as no bed was drawn under the clip.
    const std::vector<int16_t> bedOnly = deliver(gaussian(400.0f, 5), {}, SILENCE);
    EXPECT_EQ(bedOnly, std::vector<int16_t>(p.begin() + clip.size(), p.end()));

    const std::vector<int16_t> u = deliver(gaussian(400.0f, 5), {clip}, SILENCE);
    ASSERT_EQ(clip.size() + SILENCE, u.size());
    const Moments under = moments(u, 0, clip.size());
    EXPECT_NEAR(1000.0, under.mean, 40.0);
    EXPECT_NEAR(400.0, under.sigma, 20.0);
    const Moments after = moments(u, clip.size(), u.size());
    EXPECT_NEAR(400.0, after.sigma, 16.0);
}

// The bed sample by sample as the input defines it: xorshift32 from the seed; the uniform bed the
// draw's remainder over the span of the peak amplitude, the Gaussian one Box-Muller pairs rounded.
struct ReferenceBed {
    ReferenceBed(uint32_t seed, float sigma, int16_t amplitude)
        : state(seed ? seed : 1), sigma(sigma), amplitude(amplitude) {}
    uint32_t draw() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int64_t next() {
        if (sigma > 0.0f) {
            if (!spare.empty()) {
                const double g = spare.back();
                spare.clear();
                return std::llround(g * double(sigma));
            }
            const double u1 = (double(draw()) + 1.0) / 4294967296.0;
            const double u2 = double(draw()) / 4294967296.0;
            const double radius = std::sqrt(-2.0 * std::log(u1));
            spare.push_back(radius * std::sin(2.0 * M_PI * u2));
            return std::llround(radius * std::cos(2.0 * M_PI * u2) * double(sigma));
        }
        if (amplitude == 0)
            return 0;
        return int64_t(draw() % uint32_t(2 * amplitude + 1)) - amplitude;
    }
    uint32_t state;
    float sigma;
    int16_t amplitude;
    std::vector<double> spare;
};

int16_t clamp16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// Every delivered sample is the clip's or silence's plus the reference bed, gained and clamped,
// across block boundaries that fall inside, at the start and at the end of items.
TEST(WavAudioInputBed, DeliveredSamplesAreTheItemsOverTheBedSampleBySample) {
    const std::vector<std::vector<int16_t>> clips = {
        std::vector<int16_t>(700, 32000), std::vector<int16_t>(1, -5), std::vector<int16_t>(512, -32000),
        std::vector<int16_t>(1500, 123)};
    constexpr uint32_t SILENCE = 1333;
    const struct {
        float sigma;
        int16_t amplitude;
        bool bedUnderClips;
        float gainDb;
    } cases[] = {
        {0.0f, 40, true, 0.0f},  {0.0f, 40, true, 6.0f},    {0.0f, 0, true, 0.0f},
        {0.0f, 1, true, 0.0f},   {0.0f, 32767, true, 0.0f}, {900.0f, 0, false, 0.0f},
        {900.0f, 0, true, 0.0f}, {900.0f, 0, true, -4.5f},
    };
    for (const auto& c : cases) {
        WavAudioInput::Options options = bedOptions(c.sigma, c.amplitude, 17, c.bedUnderClips);
        options.initialGainDb = c.gainDb;
        const std::vector<int16_t> got = deliver(options, clips, SILENCE);
        ReferenceBed bed(17, c.sigma, c.amplitude);
        const double factor = std::pow(10.0, double(c.gainDb) / 20.0);
        const auto gained = [&](int64_t v) {
            return c.gainDb == 0.0f ? clamp16(v) : clamp16(std::llround(double(v) * factor));
        };
        std::vector<int16_t> expected;
        for (const auto& clip : clips)
            for (int16_t s : clip)
                expected.push_back(gained(s + (c.bedUnderClips ? bed.next() : 0)));
        for (uint32_t i = 0; i < SILENCE; ++i)
            expected.push_back(gained(bed.next()));
        EXPECT_EQ(expected, got) << c.sigma << " " << c.amplitude << " " << c.bedUnderClips << " "
                                 << c.gainDb;
    }
}

// The bed drawn ahead on request, before the input starts, between items while it runs (more than
// a block's worth or less) and from the consumer's callback, is the same sequence as the bed drawn
// only as blocks need it: every sample is still the item's plus the reference bed.
TEST(WavAudioInputBed, TheBedDrawnAheadOnRequestIsTheSameSequence) {
    const std::vector<std::vector<int16_t>> clips = {
        std::vector<int16_t>(700, 1200), std::vector<int16_t>(1500, -300), std::vector<int16_t>(90, 5)};
    const size_t ahead[] = {0, 5000, 1, 100000};
    constexpr uint32_t SILENCE = 2500;
    const struct {
        float sigma;
        int16_t amplitude;
        bool bedUnderClips;
        size_t inCallback;
    } cases[] = {{900.0f, 0, false, 0}, {0.0f, 40, true, 0}, {300.0f, 0, true, 3000}};
    for (const auto& c : cases) {
        WavAudioInput::Options options = bedOptions(c.sigma, c.amplitude, 23, c.bedUnderClips);
        options.deliverBedWhenIdle = false;
        WavAudioInput input(options);
        Consumer consumer(input);
        consumer.bedDrawnInCallback = c.inCallback;
        ASSERT_TRUE(input.drawBedAhead(ahead[3], BOUND_MS));
        ASSERT_TRUE(input.startInput());
        ReferenceBed bed(23, c.sigma, c.amplitude);
        std::vector<int16_t> expected;
        for (size_t i = 0; i < clips.size(); ++i) {
            ASSERT_TRUE(input.drawBedAhead(ahead[i], BOUND_MS));
            Audio clip;
            clip.samples = clips[i];
            input.queueClip(clip);
            input.queueSilence(SILENCE);
            for (int16_t v : clips[i])
                expected.push_back(clamp16(v + (c.bedUnderClips ? bed.next() : 0)));
            for (uint32_t k = 0; k < SILENCE; ++k)
                expected.push_back(clamp16(bed.next()));
            consumer.waitFor(expected.size());
        }
        EXPECT_EQ(expected, consumer.waitFor(expected.size()))
            << c.sigma << " " << c.amplitude << " " << c.bedUnderClips << " " << c.inCallback;
        EXPECT_TRUE(input.stopInput());
        EXPECT_TRUE(input.unregisterAudioCallback());
    }
}

// A clip queued in its bed into a running input that waits for audio: bed, clip, bed in whole
// blocks over the three, the clip where the call says, as if all had been queued before the start.
TEST(WavAudioInputBed, AClipInItsBedIsDeliveredInTheSameBlocksWhileRunning) {
    WavAudioInput::Options options = gaussian(300.0f, 9);
    options.bedUnderClips = false;
    const std::vector<int16_t> clip(1000, 2000);
    constexpr uint32_t LEAD = 700, TAIL = 900;
    const std::vector<int16_t> expected = [&] {
        std::vector<int16_t> bed = deliver(options, {}, LEAD + TAIL);
        bed.insert(bed.begin() + LEAD, clip.begin(), clip.end());
        return bed;
    }();
    // 2600 samples: five whole blocks and the rest.
    const std::vector<uint32_t> blocks = {512, 512, 512, 512, 512, 40};
    options.deliverBedWhenIdle = false;
    for (int round = 0; round < 20; ++round) {
        WavAudioInput input(options);
        Consumer consumer(input);
        ASSERT_TRUE(input.startInput());
        Audio audio;
        audio.samples = clip;
        EXPECT_EQ(LEAD, input.queueClipInBed(audio, LEAD, TAIL));
        EXPECT_EQ(expected, consumer.waitFor(expected.size()));
        ASSERT_TRUE(input.waitUntilDelivered(BOUND_MS));
        EXPECT_EQ(blocks, consumer.blockSizes);
        EXPECT_TRUE(input.stopInput());
        EXPECT_TRUE(input.unregisterAudioCallback());
    }
}

} // namespace
