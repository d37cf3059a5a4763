// System-audio output and controls over the bridge fakes: the registered filter and the boost
// change the samples before they are submitted, the consumer hears what was played, the volume
// takes its boost, the input gain sets "Initial Hardware Gain", and the equaliser's installation.
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"

#include "LoadableModules/VextrelIPM/tests/library/SYSAUDIO/SysaudioTestSupport.h"
#include "lib_vextrel/SYSAUDIO/AudioFilter.h"
#include "lib_vextrel/SYSAUDIO/OPERDATVOLUME.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"

#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The volume is stored as a parameter.
const auto& g_root = testsupport::processDataRoot();

// Played records the consumer heard.
std::atomic<size_t> g_played{0};
void countPlayed(const SYSAUDIO_CONSUMER_RECORD* record, void*) {
    if (record != nullptr && record->kind == SYSAUDIO_RECORD_PLAYED)
        ++g_played;
}

std::vector<int32_t> g_filterRates;
void halve(int16_t* samples, int32_t count, int32_t rate) {
    g_filterRates.push_back(rate);
    for (int32_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(samples[i] / 2);
}

class SysaudioOutputTest : public sysaudiotest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        g_filterRates.clear();
        g_played = 0;
        record->outputAudioStream = stream;
        record->volumeService = volume;
        record->inputGainService = gain;
        ASSERT_EQ(0, SYSAUDIO_startup());
    }
    void TearDown() override {
        SYSAUDIO_setVolumeLevel(5); // no boost left for the next test
        SYSAUDIO_unregisterInputCallback();
        SYSAUDIO_shutdown();
        AUDFILT_setSelection(0);
        LibraryTest::TearDown();
    }
    // The samples of the last packet submitted.
    std::vector<int16_t> lastSubmitted() {
        std::lock_guard<std::mutex> lock(stream->mutex);
        if (stream->written.empty())
            return {};
        const auto& bytes = downcastToRawPacket(stream->written.back())->data.buffer;
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }
    std::shared_ptr<bridgetest::FakeOutputStream> stream =
        std::make_shared<bridgetest::FakeOutputStream>(4, 4096);
    std::shared_ptr<bridgetest::FakeVolume> volume =
        std::make_shared<bridgetest::FakeVolume>(1000, 60000, 30000);
    std::shared_ptr<bridgetest::FakeInputGain> gain = std::make_shared<bridgetest::FakeInputGain>();
};

TEST_F(SysaudioOutputTest, FilterThenBoostThenSubmitThenTheConsumerHears) {
    ASSERT_EQ(0, SYSAUDIO_registerInputCallback(nullptr, countPlayed));
    ASSERT_EQ(0, SYSAUDIO_registerOutputFilter(halve));
    ASSERT_EQ(0, SYSAUDIO_setVolumeLevel(11)); // 104.8 dB: 6 dB boost, 98.8 dB on the hardware
    std::vector<int16_t> samples = {20000, -20000, 8000, 0};
    ASSERT_EQ(0, SYSAUDIO_playSamples(0, samples.data(), static_cast<uint32_t>(samples.size())));
    EXPECT_EQ(std::vector<int32_t>{22050}, g_filterRates);
    // Halved, then times 32690 / 16384 with an arithmetic shift.
    const std::vector<int16_t> expected = {19952, -19953, 7980, 0};
    EXPECT_EQ(expected, lastSubmitted());
    EXPECT_EQ(expected, samples); // in place
    EXPECT_EQ(1u, g_played.load());
    EXPECT_EQ(Vextrel::Sysaudio::dbToUnits(1000, 60000, 98.8), static_cast<unsigned>(volume->volume));
    // Reading converts the units over the whole unit range and adds the boost back.
    const double read = Vextrel::Sysaudio::unitsToDb(static_cast<unsigned>(volume->volume)) + 6;
    EXPECT_NEAR(read, SYSAUDIO_getVolumeDb(), 1e-3);
    EXPECT_EQ(Vextrel::Sysaudio::dbToLevel(read), SYSAUDIO_getVolumeLevel());

    EXPECT_EQ(2, SYSAUDIO_playSamples(1, samples.data(), 4));
    EXPECT_TRUE(fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"SYSAUDIO got illegal data format = 1"));
}

// The speech thread may still be handing samples over while the module shuts the audio down: the
// play ends over the state it began with (a shutdown freed it under the play before), and no
// consumer hears it once the shutdown is done.
std::mutex g_gateMutex;
std::condition_variable g_gateChanged;
bool g_inFilter = false;
bool g_gateOpen = false;
void waitAtGate(int16_t*, int32_t, int32_t) {
    std::unique_lock<std::mutex> lock(g_gateMutex);
    g_inFilter = true;
    g_gateChanged.notify_all();
    g_gateChanged.wait_for(lock, std::chrono::seconds(10), [] { return g_gateOpen; });
}

TEST_F(SysaudioOutputTest, APlayUnderWayOutlivesAShutdown) {
    ASSERT_EQ(0, SYSAUDIO_registerInputCallback(nullptr, countPlayed));
    ASSERT_EQ(0, SYSAUDIO_registerOutputFilter(waitAtGate));
    g_inFilter = false;
    g_gateOpen = false;
    std::vector<int16_t> samples = {100, -100, 50, 0};
    std::atomic<int32_t> played{-1};
    std::thread speech(
        [&] { played = SYSAUDIO_playSamples(0, samples.data(), static_cast<uint32_t>(samples.size())); });
    {
        std::unique_lock<std::mutex> lock(g_gateMutex);
        ASSERT_TRUE(g_gateChanged.wait_for(lock, std::chrono::seconds(10), [] { return g_inFilter; }));
    }
    EXPECT_EQ(0, SYSAUDIO_shutdown());
    {
        std::lock_guard<std::mutex> lock(g_gateMutex);
        g_gateOpen = true;
    }
    g_gateChanged.notify_all();
    speech.join();
    EXPECT_EQ(0, played.load());
    EXPECT_EQ(0u, g_played.load()) << "no consumer is told once the audio is shut down";
    ASSERT_EQ(0, SYSAUDIO_startup()); // for the fixture's tear-down
}

TEST_F(SysaudioOutputTest, LevelTenNeedsNoBoost) {
    ASSERT_EQ(0, SYSAUDIO_setVolumeLevel(10));
    std::vector<int16_t> samples = {20000, -3};
    ASSERT_EQ(0, SYSAUDIO_playSamples(0, samples.data(), 2));
    EXPECT_EQ((std::vector<int16_t>{20000, -3}), lastSubmitted());
    EXPECT_EQ(60000, volume->volume);
}

TEST_F(SysaudioOutputTest, InputGainIsRelativeAndSetsInitialHardwareGain) {
    EXPECT_FALSE(Vextrel::Sysaudio::waitForInitialHardwareGain(std::chrono::milliseconds(0)));
    EXPECT_EQ(0, SYSAUDIO_setInputGain(3.0f));
    EXPECT_TRUE(Vextrel::Sysaudio::waitForInitialHardwareGain(std::chrono::milliseconds(0)));
    EXPECT_FLOAT_EQ(5.0f, SYSAUDIO_getInputGain()); // the offset parameter is 0 here
    EXPECT_FLOAT_EQ(-10.0f, SYSAUDIO_getMinGain());
    EXPECT_FLOAT_EQ(20.0f, SYSAUDIO_getMaxGain());
    EXPECT_FLOAT_EQ(3.25f, SYSAUDIO_calcClosestHardwareGain(3.0f));
    EXPECT_EQ(0, SYSAUDIO_isGainAtMin());

    gain->mode = bridgetest::Mode::ThrowsStd;
    EXPECT_EQ(1, SYSAUDIO_setInputGain(3.0f));
    EXPECT_FLOAT_EQ(0.0f, SYSAUDIO_getInputGain());
    EXPECT_TRUE(fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                L"SYSAUDIO_setInputGain Failure: QXLD_SetInputGain failed"));
    EXPECT_TRUE(fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                L"SYSAUDIO_getInputGain Failure: QXLD_GetInputGain failed"));
}

TEST_F(SysaudioOutputTest, VolumeSettingInstallsTheEqualiser) {
    AUDFILT_setSelection(0);
    int32_t level = 7;
    OPERDAT_adjustOutputVolume(0, &level);
    // Not configured: the parameter's default, set 2, and the equaliser registered.
    EXPECT_EQ(2, Vextrel::Sysaudio::audioFilterSelection());
    int8_t stored = 0;
    OPERDAT_getOutputVolume(&stored);
    EXPECT_EQ(7, stored);
    std::vector<int16_t> samples(64, 5000);
    ASSERT_EQ(0, SYSAUDIO_playSamples(0, samples.data(), 64));
    // The stream plays at 22050 Hz: the equaliser leaves it alone.
    EXPECT_EQ(std::vector<int16_t>(64, 5000), lastSubmitted());
    int32_t up = 5;
    OPERDAT_adjustOutputVolume(1, &up);
    EXPECT_EQ(10, up); // 7 + 5, clamped
}

} // namespace
