// The clip feeder: a sox-made clip arrives bit-exactly in 512-sample blocks over a silent bed, the
// gain steps are applied, end of input follows the queue, and unreturned audio holds it back.
#include "lib_vextrel/recognit/testsupport/WavClipFeeder.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

using recogtest::Clip;
using recogtest::WavClipFeeder;
using namespace std::chrono_literals;

constexpr uint32_t BOUND_MS = 10000;

void runTool(const std::vector<std::string>& argv) {
    auto child = testsupport::ChildProcess::start(argv, {});
    const auto status = child.wait(10s);
    ASSERT_TRUE(status.has_value() && testsupport::exitCodeFromStatus(*status) == 0) << argv[0] << " failed";
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A consumer that keeps what it gets and, when told to, hands the blocks back at once.
struct Consumer {
    explicit Consumer(WavClipFeeder& feeder, bool returnAtOnce = true)
        : feeder(feeder), returnAtOnce(returnAtOnce) {
        EXPECT_TRUE(feeder.registerAudioCallback(this, &Consumer::onRecord));
    }
    static void onRecord(const Recognizer::RecognizerAudioCallbackRecord* record, void* context) {
        auto* self = static_cast<Consumer*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (record->kind == Recognizer::RECOGNIZER_AUDIO_END) {
            self->ended = true;
        } else if (record->kind == Recognizer::RECOGNIZER_AUDIO_RAW) {
            const Recognizer::RecognizerAudioBlock* block = record->block;
            self->blockSizes.push_back(block->samplesPerChannel);
            self->gains.push_back(block->inputGain);
            self->samples.insert(self->samples.end(), block->samples,
                                 block->samples + block->samplesPerChannel);
            if (self->returnAtOnce)
                EXPECT_EQ(0, self->feeder.returnInputBufferAlt(record->block));
            else
                self->held.push_back(record->block);
        }
        self->changed.notify_all();
    }
    bool waitFor(size_t sampleCount) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(BOUND_MS),
                                [&] { return samples.size() >= sampleCount; });
    }
    bool waitForEnd() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(BOUND_MS), [&] { return ended; });
    }

    WavClipFeeder& feeder;
    bool returnAtOnce;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int16_t> samples;
    std::vector<uint32_t> blockSizes;
    std::vector<float> gains;
    std::vector<void*> held;
    bool ended = false;
};

WavClipFeeder::Options quietOptions() {
    WavClipFeeder::Options options;
    options.deliverBedWhenIdle = false;
    return options;
}

TEST(WavClipFeeder, DeliversASoxClipBitExactlyInBlocksOf512) {
    testsupport::TempDir dir("recog-feeder");
    const std::string wav = dir / "tone.wav";
    const std::string raw = dir / "tone.raw";
    runTool({"sox", "-n", "-r", "11025", "-b", "16", "-c", "1", wav, "synth", "0.3", "sine", "1000"});
    runTool({"sox", wav, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", raw});
    const std::vector<uint8_t> expectedBytes = fileBytes(raw);
    std::vector<int16_t> expected(expectedBytes.size() / 2);
    std::memcpy(expected.data(), expectedBytes.data(), expected.size() * 2);
    const size_t wholeBlocks = expected.size() / 512;
    ASSERT_GT(wholeBlocks, 5u);

    WavClipFeeder feeder(quietOptions());
    Consumer consumer(feeder);
    EXPECT_EQ(0u, feeder.queueClipFile(wav));
    feeder.queueEndOfInput();
    ASSERT_TRUE(feeder.startInput());
    ASSERT_TRUE(consumer.waitForEnd());
    ASSERT_TRUE(feeder.waitUntilReturned(BOUND_MS));
    EXPECT_EQ(expected, consumer.samples);
    // Whole blocks, then the rest before the end of input.
    ASSERT_EQ(wholeBlocks + 1, consumer.blockSizes.size());
    for (size_t i = 0; i < wholeBlocks; ++i)
        EXPECT_EQ(512u, consumer.blockSizes[i]);
    EXPECT_EQ(expected.size() - wholeBlocks * 512, consumer.blockSizes.back());
    EXPECT_EQ(0u, feeder.badReturns());
}

TEST(WavClipFeeder, GainStepsAreAppliedAndReportedWithEachBlock) {
    WavClipFeeder feeder(quietOptions());
    // Multiples of 1.5 dB; the ends are -50 and +20.
    const struct {
        float asked;
        float closest;
    } cases[] = {{-6.4f, -6.0f},   {0.7f, 0.0f},   {0.8f, 1.5f},
                 {-80.0f, -50.0f}, {25.0f, 20.0f}, {-49.4f, -49.5f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.closest, feeder.getClosestHardwareGain(c.asked)) << c.asked;

    Consumer consumer(feeder);
    Clip clip;
    clip.samples.assign(600, 1000);
    ASSERT_TRUE(feeder.setInputGain(-6.2f, 0));
    feeder.queueClip(clip);
    ASSERT_TRUE(feeder.startInput());
    ASSERT_TRUE(consumer.waitFor(600));
    ASSERT_TRUE(feeder.stopInput());
    // 1000 at -6 dB.
    EXPECT_EQ(501, consumer.samples.front());
    EXPECT_EQ(501, consumer.samples.back());
    EXPECT_FLOAT_EQ(-6.0f, consumer.gains.front());

    EXPECT_FALSE(feeder.isGainAtMinimum());
    ASSERT_TRUE(feeder.setInputGain(-80.0f, 0));
    EXPECT_TRUE(feeder.isGainAtMinimum());
    EXPECT_EQ((std::vector<float>{-6.0f, -50.0f}), feeder.gainHistory());
}

TEST(WavClipFeeder, HoldsBackWhileTheConsumerKeepsMoreThan400FramesOfBlocks) {
    WavClipFeeder::Options options;
    options.noiseAmplitude = 100;
    WavClipFeeder feeder(options);
    Consumer consumer(feeder, false);
    ASSERT_TRUE(feeder.startInput());
    // 400 frames of 130 samples: the feeder stops once it has lent more than 52000 samples,
    // that is after the 102nd block.
    ASSERT_TRUE(consumer.waitFor(102 * 512));
    ASSERT_TRUE(feeder.stopInput());
    EXPECT_EQ(102u, consumer.blockSizes.size());
    EXPECT_EQ(102u, feeder.blocksOutstanding());
    // Once the blocks come back it goes on.
    std::vector<void*> held;
    {
        std::lock_guard<std::mutex> lock(consumer.mutex);
        held.swap(consumer.held);
        consumer.returnAtOnce = true;
    }
    for (void* block : held)
        EXPECT_EQ(0, feeder.returnInputBufferAlt(block));
    EXPECT_EQ(2, feeder.returnInputBufferAlt(held.front()));
    EXPECT_EQ(1u, feeder.badReturns());
    ASSERT_TRUE(feeder.startInput());
    ASSERT_TRUE(consumer.waitFor(200 * 512));
    ASSERT_TRUE(feeder.stopInput());
}

// Returns made while the input runs, from the consumer's side, wake the held-back feeder once it is
// down to half of its limit: it goes on without a restart.
TEST(WavClipFeeder, ReturnsWhileRunningResumeAHeldBackFeederAtHalfItsLimit) {
    WavClipFeeder::Options options;
    options.noiseAmplitude = 100;
    WavClipFeeder feeder(options);
    Consumer consumer(feeder, false);
    ASSERT_TRUE(feeder.startInput());
    ASSERT_TRUE(consumer.waitFor(102 * 512));
    std::vector<void*> held;
    {
        std::lock_guard<std::mutex> lock(consumer.mutex);
        held.swap(consumer.held);
    }
    ASSERT_EQ(102u, held.size());
    // 200 frames are 26000 samples: 51 blocks still out hold it back, 50 do not.
    for (size_t i = 0; i < 51; ++i)
        EXPECT_EQ(0, feeder.returnInputBufferAlt(held[i]));
    EXPECT_EQ(51u, feeder.blocksOutstanding());
    EXPECT_EQ(0, feeder.returnInputBufferAlt(held[51]));
    EXPECT_TRUE(consumer.waitFor(103 * 512));
    ASSERT_TRUE(feeder.stopInput());
    EXPECT_EQ(0u, feeder.badReturns());
}

// Paced at real time, the idle bed never runs ahead of the clock by more than two blocks;
// a clip queued meanwhile goes out at once, unpaced.
TEST(WavClipFeeder, PacedIdleBedKeepsToItsRateAndQueuedClipsAreNotHeldBack) {
    WavClipFeeder::Options options;
    options.noiseAmplitude = 10;
    options.idleBedSpeedup = 1;
    WavClipFeeder feeder(options);
    Consumer consumer(feeder);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(feeder.startInput());
    ASSERT_TRUE(consumer.waitFor(3 * 512));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    {
        std::lock_guard<std::mutex> lock(consumer.mutex);
        EXPECT_LE(double(consumer.samples.size()), elapsed * options.sampleRate + 2 * 512.0)
            << "samples delivered in " << elapsed << " s";
    }
    // Eleven seconds of clip at real time would far outlast the bound.
    Clip clip;
    clip.samples.assign(11 * options.sampleRate, 1000);
    feeder.queueClip(clip);
    EXPECT_TRUE(feeder.waitUntilDelivered(BOUND_MS));
    ASSERT_TRUE(feeder.stopInput());
}

// Clips paced at real time (as a microphone delivers them, switched on while running) never run
// ahead of the clock; each delivered sample's block has its hand-over time, later blocks later,
// and a sample not delivered yet has none.
TEST(WavClipFeeder, PacedClipsKeepToTheClockAndTellWhenEachBlockWentOut) {
    WavClipFeeder::Options options;
    options.deliverBedWhenIdle = false;
    WavClipFeeder feeder(options);
    Consumer consumer(feeder);
    ASSERT_TRUE(feeder.startInput());
    Clip fast;
    fast.samples.assign(20 * 512, 500);
    feeder.queueClip(fast);
    ASSERT_TRUE(feeder.waitUntilDelivered(BOUND_MS));
    EXPECT_FALSE(feeder.deliveryTime(20 * 512).has_value()) << "not delivered yet";

    feeder.setClipSpeedup(1);
    Clip paced;
    paced.samples.assign(options.sampleRate / 2, 700);
    const uint64_t first = feeder.queueClip(paced);
    EXPECT_EQ(20u * 512, first);
    ASSERT_TRUE(feeder.waitUntilDelivered(BOUND_MS));
    const auto start = feeder.deliveryTime(first);
    const auto lastSample = first + paced.samples.size() - 1;
    const auto end = feeder.deliveryTime(lastSample);
    ASSERT_TRUE(start && end);
    // The block holding the last sample starts this many samples after the first one.
    const uint64_t lastBlockStart = first + (lastSample - first) / 512 * 512;
    const double seconds = std::chrono::duration<double>(*end - *start).count();
    EXPECT_GE(seconds + 1e-3, double(lastBlockStart - first) / options.sampleRate);
    // Samples of one block share its time; the fast clip went out before.
    EXPECT_EQ(*feeder.deliveryTime(first), *feeder.deliveryTime(first + 511));
    ASSERT_TRUE(feeder.deliveryTime(0).has_value());
    EXPECT_LE(*feeder.deliveryTime(0), *start);
    ASSERT_TRUE(consumer.waitFor(20 * 512 + paced.samples.size()));
    ASSERT_TRUE(feeder.stopInput());
}

TEST(WavClipFeeder, ClipsAreMixedOverTheSameSeededBed) {
    WavClipFeeder::Options options = quietOptions();
    options.noiseAmplitude = 50;
    options.noiseSeed = 7;
    std::vector<int16_t> runs[2];
    for (auto& run : runs) {
        WavClipFeeder feeder(options);
        Consumer consumer(feeder);
        Clip clip;
        clip.samples.assign(1000, 2000);
        feeder.queueSilence(1000);
        EXPECT_EQ(1000u, feeder.queueClip(clip));
        feeder.queueEndOfInput();
        ASSERT_TRUE(feeder.startInput());
        ASSERT_TRUE(consumer.waitForEnd());
        run = consumer.samples;
    }
    EXPECT_EQ(runs[0], runs[1]);
    ASSERT_EQ(2000u, runs[0].size());
    bool bedVaries = false;
    for (size_t i = 0; i < 1000; ++i) {
        EXPECT_LE(std::abs(runs[0][i]), 50);
        EXPECT_LE(std::abs(runs[0][1000 + i] - 2000), 50);
        bedVaries |= runs[0][i] != runs[0][0];
    }
    EXPECT_TRUE(bedVaries);
}

TEST(WavClipFeeder, RefusesWhatIsNotPcm16Mono) {
    testsupport::TempDir dir("recog-feeder");
    const std::string stereo = dir / "stereo.wav";
    runTool({"sox", "-n", "-r", "11025", "-b", "16", "-c", "2", stereo, "synth", "0.1", "sine", "500"});
    EXPECT_THROW(recogtest::readWavClip(stereo), std::runtime_error);
    const uint8_t truncated[] = {'R', 'I', 'F', 'F', 0,   0,   0,   0, 'W', 'A',
                                 'V', 'E', 'f', 'm', 't', ' ', 200, 0, 0,   0};
    EXPECT_THROW(recogtest::parseWavClip(truncated, sizeof truncated), std::runtime_error);
    WavClipFeeder feeder;
    Clip other;
    other.sampleRate = 22050;
    other.samples.assign(10, 0);
    EXPECT_THROW(feeder.queueClip(other), std::runtime_error);
    EXPECT_FALSE(feeder.startInput()); // no consumer registered
}

} // namespace
