// The sound card as an audio interface: input with microphone gain, output with volume and mute,
// a sidetone service that does nothing and a status service with no headset information.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/ZEDOV32/AnalogInputAudioStream.h"
#include "LoadableModules/ZEDOV32/AnalogOutputAudioStream.h"
#include "Platform/WaveAudio/WaveAudio.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::Audio {

// Services that the service selector switches but that have nothing to do when (de)selected.
// The selector takes selectable services only; lookups still find the audio interfaces by cast.
class PassiveSelectableService : public SelectableService {
public:
    void activate() override {}
    void deactivate() override {}
};

// Capture runs while the input is both selected (activate) and enabled (resumeInput).
class AnalogAudioInput : public InputServiceV1 {
public:
    AnalogAudioInput(std::shared_ptr<Logger> logger, int32_t sampleRate, int32_t bufferCount,
                     int32_t bufferSize,
                     std::shared_ptr<DidaruzuDovodoro::Platform::WaveAudio::WaveDriver> driver);
    AnalogAudioInput(const AnalogAudioInput&) = delete;
    AnalogAudioInput& operator=(const AnalogAudioInput&) = delete;
    ~AnalogAudioInput() override;

    void activate() override;
    void deactivate() override;
    std::shared_ptr<InputAudioStream> getInputStream(int32_t format) override;
    void resumeInput() override;
    void suspendInput() override;
    AiSupportFeatures getSupportFeatures() override { return {}; }
    bool speechDetectControl(int32_t) override { return false; }
    bool speechDetectNotification(int32_t, int32_t) override { return false; }

    const std::shared_ptr<AnalogInputAudioStream>& stream() const { return m_stream; }

protected:
    std::shared_ptr<AnalogInputAudioStream> m_stream;
    std::shared_ptr<Logger> m_logger;

private:
    void applyGate();

    OSIL::Mutex m_gateLock;
    bool m_selected = true;
    bool m_enabled = true;
};

// Microphone gain through the input mixer; without a usable volume control every gain query
// answers 0.0.
class ZeDov32AnalogInput : public AnalogAudioInput, public InputGainServiceV2 {
public:
    static constexpr float MIN_GAIN_DB = -2.1812496f;
    static constexpr float MAX_GAIN_DB = 38.6f;

    ZeDov32AnalogInput(std::shared_ptr<Logger> logger, int32_t sampleRate,
                       std::shared_ptr<DidaruzuDovodoro::Platform::WaveAudio::WaveDriver> driver =
                           DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::getDefault());
    ~ZeDov32AnalogInput() override;

    float getMinInputGain() override;
    float getMaxInputGain() override;
    float getInputGain() override;
    float calcClosestGain(float requested) override;
    float setInputGainInDb(float requested) override;
    int32_t getInputGainChangeLatencyInMsec() override { return 0; }

    void disableGainService();
    bool isGainUsable() const;

    // Mixer value (0..65535 for the range) of a gain in dB, rounded half away from zero.
    static long dbToValue(float db);
    static float valueToDb(uint32_t value);

private:
    void findControls();
    bool readControl(uint32_t controlId, uint32_t& value, const wchar_t* failureText);
    bool writeControl(uint32_t controlId, uint32_t value, bool isVolume);

    DidaruzuDovodoro::Platform::WaveAudio::Mixer* m_mixer = nullptr;
    uint32_t m_volumeControl = 0;
    uint32_t m_boostControl = 0;
    std::atomic<bool> m_gainServiceEnabled{true};
    std::shared_ptr<DidaruzuDovodoro::Platform::WaveAudio::WaveDriver> m_driver;
};

class AnalogAudioOutput : public AudioOutputServiceV2 {
public:
    AnalogAudioOutput(std::shared_ptr<Logger> logger, int32_t sampleRate, int32_t bufferCount,
                      int32_t bufferSize, int32_t speechOutDelay,
                      std::shared_ptr<DidaruzuDovodoro::Platform::WaveAudio::WaveDriver> driver);
    ~AnalogAudioOutput() override;

    std::shared_ptr<OutputAudioStream> getOutputStream(int32_t format) override;
    void activateOutput() override;
    void deactivateOutput() override;
    int32_t getSpeechOutDelay() override { return m_speechOutDelay; }
    // Keeps the volume across the reopen a new rate needs.
    bool setSampleRate(int32_t hz) override;

    void mute() override;
    void unmute() override;
    bool isMuted() override;

    const std::shared_ptr<AnalogOutputAudioStream>& stream() const { return m_stream; }

protected:
    std::shared_ptr<Logger> m_logger;
    std::shared_ptr<AnalogOutputAudioStream> m_stream;
    int32_t m_speechOutDelay;
};

// 11025 Hz, 18 buffers of 2048 bytes; volume 4096..65535 on the device's two channels.
class ZeDov32AnalogOutput : public AnalogAudioOutput, public PassiveSelectableService {
public:
    explicit ZeDov32AnalogOutput(std::shared_ptr<Logger> logger,
                                 std::shared_ptr<DidaruzuDovodoro::Platform::WaveAudio::WaveDriver> driver =
                                     DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::getDefault());
    ~ZeDov32AnalogOutput() override;

    int32_t getMaxUsableVolume() override { return 0xFFFF; }
    int32_t getMinUsableVolume() override { return 4096; }
    // Mean of the two channels; std::runtime_error "failed to get volume".
    int32_t getOutputVolume() override;
    // Both channels (a value above 0xFFFF is taken as both channels packed); ignored while
    // silent; std::runtime_error "unable to set volume".
    void setOutputVolume(int32_t volume) override;

    void setSilent(bool silent) { m_silent = silent; }
    bool isSilent() const { return m_silent; }

private:
    std::atomic<bool> m_silent{false};
};

class NullSidetoneService : public SidetoneServiceV2, public PassiveSelectableService {
public:
    void enableSidetone() override {}
    void disableSidetone() override {}
    bool isSidetoneEnabled() override { return false; }
    float getMinSidetoneGain() override { return 0.0f; }
    float getMaxSidetoneGain() override { return 0.0f; }
    float getSidetoneGain() override { return 0.0f; }
    float setSidetoneGain(float) override { return 0.0f; }
};

// Always available, keeps no listeners, knows no headset.
class NullAudioInterfaceService : public AudioInterfaceServiceV1, public PassiveSelectableService {
public:
    bool isAvailable() override { return true; }
    void registerStatusListener(std::shared_ptr<AudioInterfaceStatusListener>) override {}
    void unregisterStatusListener(std::shared_ptr<AudioInterfaceStatusListener>) override {}
    bool getHeadsetInfo(HeadsetInfo&) override { return false; }
    void setFakeHeadsetId(const char* id) override;
    std::string getFakeHeadsetId();

private:
    OSIL::Mutex m_lock;
    std::string m_fakeHeadsetId;
};

} // namespace DidaruzuDovodoro::Audio
