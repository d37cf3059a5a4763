// Fakes and helpers shared by the audio path controller tests: output and input streams that
// record what they get, fake interface services, and a data root per test process.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/CapturingLogger.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace apctest {

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::Audio;
using testsupport::CapturingLogger;

// The test process's data root ($BRONTHEIM_HOME), made before any test runs.
std::string dataRoot();

// A capturing logger whose sub-loggers are itself, so every line lands in one list.
inline std::shared_ptr<CapturingLogger> treeLogger() {
    return std::make_shared<CapturingLogger>(
        CapturingLogger::Options{.subLoggers = CapturingLogger::SubLoggers::Self});
}

std::vector<uint8_t> samplesToBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> bytesToSamples(const std::vector<uint8_t>& bytes);

// A raw packet token holding the given bytes (its own one-packet pool).
std::shared_ptr<AudioPacketToken> makeToken(const std::vector<uint8_t>& bytes, int32_t sampleRate = 16000);

// An output stream with its own pool that keeps copies of every buffer it receives.
class RecordingOutputStream : public OutputAudioStream {
public:
    RecordingOutputStream(int32_t sampleRate, int32_t bufferSize, int32_t numBuffers, bool provides = false);
    virtual ~RecordingOutputStream() = default;

    int32_t getFormat() override { return format; }
    int32_t getSampleRate() override { return sampleRate; }
    std::shared_ptr<AudioPacketToken> getBuffer() override;
    int32_t getBufferSize() override { return bufferSize; }
    int32_t getNumBuffers() override { return numBuffers; }
    int32_t getNumPendingBuffers() override { return pending; }
    void reset() override;
    bool setSampleRate(int32_t hz) override;
    bool providesBuffers() override { return provides; }
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override;
    void notifyPromptEnd() override;

    // Waits up to two seconds until at least count buffers have arrived.
    bool waitForBuffers(size_t count);
    std::vector<std::vector<uint8_t>> received();
    int resets();

    int32_t format = 0;
    int32_t sampleRate;
    int32_t bufferSize;
    int32_t numBuffers;
    bool provides;
    int32_t pending = 0;
    bool acceptRateChange = true;
    std::shared_ptr<RawAudioPacketFactory> pool;

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::vector<uint8_t>> m_received;
    int m_resets = 0;
};

// An input stream whose test pushes packets to its receivers on the test's thread.
class ManualInputStream : public InputAudioStream {
public:
    explicit ManualInputStream(int32_t sampleRate) : m_sampleRate(sampleRate) {}
    virtual ~ManualInputStream() = default;
    int32_t getFormat() override { return 0; }
    int32_t getSampleRate() override { return m_sampleRate; }
    void start(std::shared_ptr<InputAudioReceiver> receiver) override;
    void stop(std::shared_ptr<InputAudioReceiver> receiver) override;
    void reservedHook() override {}

    // Delivers the bytes in one packet to every receiver.
    void deliver(const std::vector<uint8_t>& bytes);
    size_t receiverCount();

private:
    int32_t m_sampleRate;
    std::mutex m_mutex;
    std::vector<std::weak_ptr<InputAudioReceiver>> m_receivers;
};

// Journal of calls made on the fakes, in order.
struct Journal {
    std::vector<std::wstring> entries;
    void add(const std::wstring& e) { entries.push_back(e); }
};

// All the services of one audio interface in one object; registered through its selectable parts.
class FakeAudioInterface : public InputServiceV1,
                           public AudioOutputServiceV2,
                           public InputGainServiceV2,
                           public SidetoneServiceV2,
                           public AudioInterfaceServiceV1,
                           public std::enable_shared_from_this<FakeAudioInterface> {
public:
    FakeAudioInterface(std::wstring name, int32_t sampleRate, Journal* journal = nullptr);
    virtual ~FakeAudioInterface() = default;

    // SelectableService (input)
    void activate() override {}
    void deactivate() override {}
    std::shared_ptr<InputAudioStream> getInputStream(int32_t format) override;
    void resumeInput() override {}
    void suspendInput() override {}
    AiSupportFeatures getSupportFeatures() override { return {}; }
    bool speechDetectControl(int32_t) override { return false; }
    bool speechDetectNotification(int32_t, int32_t) override { return false; }
    // output
    std::shared_ptr<OutputAudioStream> getOutputStream(int32_t format) override;
    void activateOutput() override;
    void deactivateOutput() override;
    int32_t getSpeechOutDelay() override { return speechOutDelay; }
    bool setSampleRate(int32_t hz) override;
    // volume
    int32_t getMaxUsableVolume() override { return maxVolume; }
    int32_t getMinUsableVolume() override { return minVolume; }
    int32_t getOutputVolume() override { return volume; }
    void setOutputVolume(int32_t v) override { volume = v; }
    void mute() override {}
    void unmute() override {}
    bool isMuted() override { return false; }
    // gain
    float getMinInputGain() override { return -10.0f; }
    float getMaxInputGain() override { return 30.0f; }
    float getInputGain() override { return gain; }
    float calcClosestGain(float g) override { return g; }
    float setInputGainInDb(float g) override {
        gain = g;
        return g;
    }
    int32_t getInputGainChangeLatencyInMsec() override { return 0; }
    // sidetone
    void enableSidetone() override { sidetoneEnabled = true; }
    void disableSidetone() override { sidetoneEnabled = false; }
    bool isSidetoneEnabled() override { return sidetoneEnabled; }
    float getMinSidetoneGain() override { return minSidetone; }
    float getMaxSidetoneGain() override { return maxSidetone; }
    float getSidetoneGain() override { return sidetone; }
    float setSidetoneGain(float g) override {
        sidetone = g;
        return g;
    }
    // interface
    bool isAvailable() override { return available; }
    void registerStatusListener(std::shared_ptr<AudioInterfaceStatusListener> listener) override {
        statusListener = listener;
    }
    void unregisterStatusListener(std::shared_ptr<AudioInterfaceStatusListener>) override {
        statusListener.reset();
    }
    bool getHeadsetInfo(HeadsetInfo& info) override;
    void setFakeHeadsetId(const char*) override {}

    std::wstring name;
    Journal* journal;
    std::shared_ptr<RecordingOutputStream> output;
    std::shared_ptr<ManualInputStream> input;
    std::vector<int32_t> acceptedRates; // empty: any
    std::vector<int32_t> rateRequests;
    int32_t speechOutDelay = 7;
    int32_t minVolume = 0, maxVolume = 100, volume = 50;
    float gain = 0.0f;
    bool sidetoneEnabled = false;
    float minSidetone = 0.0f, maxSidetone = 10.0f, sidetone = 0.0f;
    bool available = true;
    std::string headsetId; // reported by getHeadsetInfo when not empty
    std::shared_ptr<AudioInterfaceStatusListener> statusListener;
};

} // namespace apctest
