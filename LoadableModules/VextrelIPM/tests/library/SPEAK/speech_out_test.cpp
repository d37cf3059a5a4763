// The speech-out path against a recording output stream at 22050 Hz that never drains: blocks of
// at most 2048 bytes, conversion from other rates, 8-bit samples, the tone generator's periods
// and silence blocks, a kill between blocks, and the drain wait's 20 s limit on an injected clock
// (the audio interface disconnected, or a fatal error and a platform shutdown).
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_System.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/SPEAK/Resampler.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/SpeakTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <vector>

using namespace Vextrel::Speak;

namespace {

constexpr int32_t STREAM_RATE = 22050;

class SpeechOutTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("SPKOUTTEST", 64, &self));
        record->outputAudioStream = stream;
        record->audioPathControlService = audioPath;
        // Each reading of the clock is `step` later, so the drain wait reaches its limit at once.
        setSpeechOutClockForTesting([this] { return now += step; });
        ASSERT_EQ(0, SPK_speechOutInitialize());
        SPK_setSpeechType(SPK_SPEECH_KILLABLE);
    }
    void TearDown() override {
        SPK_speechOutCleanUp();
        setSpeechOutClockForTesting(nullptr);
        PMS_disconnect(self);
        DidaruzuDovodoro::setPmsService(nullptr);
        BridgeTest::TearDown();
    }

    std::vector<size_t> blockSizes() {
        std::lock_guard<std::mutex> lock(stream->mutex);
        std::vector<size_t> sizes;
        for (const auto& token : stream->written)
            sizes.push_back(downcastToRawPacket(token)->data.buffer.size());
        return sizes;
    }
    std::vector<int16_t> writtenSamples() {
        std::lock_guard<std::mutex> lock(stream->mutex);
        std::vector<int16_t> samples;
        for (const auto& token : stream->written) {
            const auto& buffer = downcastToRawPacket(token)->data.buffer;
            const size_t start = samples.size();
            samples.resize(start + buffer.size() / 2);
            std::memcpy(samples.data() + start, buffer.data(), buffer.size() / 2 * 2);
        }
        return samples;
    }
    size_t writtenBytes() {
        const auto sizes = blockSizes();
        return std::accumulate(sizes.begin(), sizes.end(), size_t(0));
    }

    uint16_t self = PMS_INVALID_ID_NUM;
    std::atomic<uint32_t> now{0};
    std::atomic<uint32_t> step{10000};
    std::shared_ptr<bridgetest::FakeOutputStream> stream =
        std::make_shared<bridgetest::FakeOutputStream>(1024, 2048);
    std::shared_ptr<bridgetest::FakeAudioPathControl> audioPath =
        std::make_shared<bridgetest::FakeAudioPathControl>();
};

} // namespace

TEST_F(SpeechOutTest, APromptGoesOutInBlocksOfAtMost2048BytesAndItsEndWaitsForTheDrain) {
    std::vector<int16_t> samples(2500, 1234);
    EXPECT_EQ(0, SPK_output16BitSamples(samples.data(), 5000, STREAM_RATE));
    EXPECT_EQ((std::vector<size_t>{2048, 2048, 904}), blockSizes());
    EXPECT_TRUE(SPK_isDspNeeded());
    step = 1000;
    // The stream never drains: after 20 s the audio interface is disconnected, which ends the wait.
    EXPECT_EQ(0, SPK_output16BitSamples(nullptr, -1, STREAM_RATE));
    const auto pathCalls = audioPath->log.get();
    EXPECT_EQ(1, std::count(pathCalls.begin(), pathCalls.end(), "restart"));
    EXPECT_EQ(21u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                               L"SPEAK: Waiting for end of speak, time since start = "))
        << fieldDebug->dump();
    EXPECT_EQ(std::vector<int16_t>(2500, 1234), writtenSamples());
}

TEST_F(SpeechOutTest, AnotherInputRateIsConvertedToTheStreamsRateAndFlushedAtTheEnd) {
    for (const int32_t rate : {8000, 11025, 16000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        stream->written.clear();
        SPK_speechOutReset();
        std::vector<int16_t> samples(static_cast<size_t>(rate) / 4);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 300.0 * i / rate));
        // In two calls, as the engine hands its buffers over.
        const auto half = static_cast<int32_t>(samples.size() / 2);
        EXPECT_EQ(0, SPK_output16BitSamples(samples.data(), half * 2, rate));
        EXPECT_EQ(0, SPK_output16BitSamples(samples.data() + half,
                                            static_cast<int32_t>(samples.size() - half) * 2, rate));
        EXPECT_EQ(0, SPK_output16BitSamples(nullptr, -1, rate));
        EXPECT_EQ(2 * Resampler::outputCountFor(samples.size(), rate, STREAM_RATE), writtenBytes());
        for (const size_t size : blockSizes())
            EXPECT_LE(size, 2048u);
    }
}

TEST_F(SpeechOutTest, EightBitSamplesBecomeSixteenBitAroundZero) {
    const uint8_t samples[] = {0, 127, 128, 129, 255};
    EXPECT_EQ(0, SPK_output8BitSamples(samples, sizeof samples, STREAM_RATE));
    EXPECT_EQ((std::vector<int16_t>{-32768, -256, 0, 256, 32512}), writtenSamples());
    EXPECT_EQ(0, SPK_output8BitSamples(nullptr, -1, STREAM_RATE));
}

TEST_F(SpeechOutTest, ToneHasItsPeriodsAndSilenceItsBlocks) {
    // 375 Hz for 2 tenths: 37 * 2 = 74 periods of 2 * 29 samples, sent as two 4096-sample buffers.
    SPK_playTone(2, 375);
    const auto tone = writtenSamples();
    EXPECT_EQ(2u * 4096, tone.size());
    EXPECT_EQ(74, std::count(tone.begin(), tone.end(), int16_t(10000)));
    EXPECT_EQ(74, std::count(tone.begin(), tone.end(), int16_t(-10000)));
    EXPECT_TRUE(std::all_of(tone.begin() + 74 * 58, tone.end(), [](int16_t s) { return s == 0; }));

    // Silence of 10 tenths at 22050 Hz: (22050 + 32) / 64 = 345 blocks of 64 samples.
    stream->written.clear();
    SPK_playTone(10, -1);
    EXPECT_EQ(std::vector<size_t>(345, 128), blockSizes());

    // A frequency too high for one sample per half period plays nothing.
    stream->written.clear();
    SPK_playTone(5, 30000);
    EXPECT_TRUE(blockSizes().empty());
}

TEST_F(SpeechOutTest, AKillStopsTheOutputBeforeTheNextBlock) {
    ASSERT_TRUE(SPK_modifyKillKillableEvent(1));
    const size_t resetsBefore = stream->log.get().size();
    std::vector<int16_t> samples(4000, 77);
    EXPECT_EQ(-1, SPK_output16BitSamples(samples.data(), 8000, STREAM_RATE));
    EXPECT_TRUE(blockSizes().empty());
    // Reset for the kill, and once more in the drain wait that the kill ends in.
    const auto streamCalls = stream->log.get();
    EXPECT_EQ(2, std::count(streamCalls.begin() + static_cast<std::ptrdiff_t>(resetsBefore),
                            streamCalls.end(), "reset"));
    // Unkillable output goes on under the same kill.
    SPK_setSpeechType(SPK_SPEECH_UNKILLABLE);
    EXPECT_EQ(0, SPK_output16BitSamples(samples.data(), 8000, STREAM_RATE));
    EXPECT_EQ(8000u, writtenBytes());
    ASSERT_TRUE(SPK_modifyKillKillableEvent(-1));
}

TEST_F(SpeechOutTest, AnOutputThatNeverDrainsAndCannotBeDisconnectedShutsThePlatformDown) {
    record->audioPathControlService.reset();
    std::vector<int16_t> samples(100, 5);
    EXPECT_EQ(0, SPK_output16BitSamples(samples.data(), 200, STREAM_RATE));
    EXPECT_FALSE(VextrelApplication::Bridge::isPlatformShutdownRequested());
    EXPECT_EQ(-1, SPK_output16BitSamples(nullptr, -1, STREAM_RATE));
    EXPECT_EQ(1u,
              fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                          L"SYSTEM ERROR 0x0804 : Speech-out failed.  Audio system failure."))
        << fieldDebug->dump();
    EXPECT_EQ(1u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                              L"SPEAK: Timeout out waiting for completion. Shutting down"));
    EXPECT_TRUE(VextrelApplication::Bridge::isPlatformShutdownRequested());
}
