// Service interfaces every audio interface offers (input, gain, output, volume, mute, sidetone,
// status), their registration strings and the status listener an interface reports to.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "DidaruzuDovodoro/ServiceDirectory/SelectableService.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro::Audio {

// The supervisor's second output, registered directly in the directory under names of its own.
inline constexpr const wchar_t* MIXED_OUTPUT_SERVICE_V1_NAME =
    L"DidaruzuDovodoro::Audio::MixedOutputServiceV1";
inline constexpr const wchar_t* MIXED_AUDIO_VOLUME_SERVICE_V1_NAME =
    L"DidaruzuDovodoro::Audio::MixedAudioVolumeServiceV1";

// Audio-interface types.
enum AiType : int32_t {
    AI_TYPE_NONE = 0,
    AI_TYPE_WIRED_ANALOG = 100,
    AI_TYPE_WIRELESS_HEADSET = 101,
    AI_TYPE_AUDIO_CARD = 102,
};

// Thrown when an operation needs an interface or device link that is not there.
class AudioInterfaceUnavailableException : public std::runtime_error {
public:
    explicit AudioInterfaceUnavailableException(const std::string& what) : std::runtime_error(what) {}
};

struct AiSupportFeatures {
    bool supportsMultiMicSpeechDetect = false;
};

class InputServiceV1 : public SelectableService {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::InputServiceV1";

    ~InputServiceV1() override = default;
    // activate/deactivate (SelectableService): the interface's input is (de)selected.
    // Unsupported format: std::invalid_argument.
    virtual std::shared_ptr<InputAudioStream> getInputStream(int32_t format) = 0;
    virtual void resumeInput() = 0;
    virtual void suspendInput() = 0;
    virtual AiSupportFeatures getSupportFeatures() = 0;
    // False when the interface does not support speech detection.
    virtual bool speechDetectControl(int32_t control) = 0;
    virtual bool speechDetectNotification(int32_t code, int32_t value) = 0;

    void startCapture() { resumeInput(); }
    void stopCapture() { suspendInput(); }
    bool setSpeechDetection(uint8_t on) { return speechDetectControl(on); }
    bool setSpeechDetectionIndication(uint8_t on, uint32_t value) {
        return speechDetectNotification(on, static_cast<int32_t>(value));
    }
};

// Microphone gain in dB.
class InputGainServiceV2 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::InputGainServiceV2";

    ~InputGainServiceV2() override = default;
    virtual float getMinInputGain() = 0;
    virtual float getMaxInputGain() = 0;
    virtual float getInputGain() = 0;
    // The gain the device would use for the request: clamped and rounded to a device step.
    virtual float calcClosestGain(float requested) = 0;
    // Returns the gain now in effect.
    virtual float setInputGainInDb(float requested) = 0;
    virtual int32_t getInputGainChangeLatencyInMsec() = 0;

    float getMinInputGainInDb() { return getMinInputGain(); }
    float getMaxInputGainInDb() { return getMaxInputGain(); }
    float getInputGainInDb() { return getInputGain(); }
    float getClosestSupportedGainInDb(float requested) { return calcClosestGain(requested); }
};

// Sidetone levels in the interface's own scale.
class SidetoneServiceV2 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::SidetoneServiceV2";

    ~SidetoneServiceV2() override = default;
    virtual void enableSidetone() = 0;
    virtual void disableSidetone() = 0;
    virtual bool isSidetoneEnabled() = 0;
    virtual float getMinSidetoneGain() = 0;
    virtual float getMaxSidetoneGain() = 0;
    virtual float getSidetoneGain() = 0;
    virtual float setSidetoneGain(float gain) = 0;
};

// Microphone monitoring in the headset's ear (headset only).
class MicMonitorServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::MicMonitorServiceV1";

    ~MicMonitorServiceV1() override = default;
    virtual void enableMicMonitor() = 0;
    virtual void disableMicMonitor() = 0;
    virtual bool isMicMonitorEnabled() = 0;
};

class OutputServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::OutputServiceV1";

    ~OutputServiceV1() override = default;
    // Unsupported format: std::invalid_argument.
    virtual std::shared_ptr<OutputAudioStream> getOutputStream(int32_t format) = 0;
    virtual void activateOutput() = 0;
    // Stops accepting audio and drops what is pending.
    virtual void deactivateOutput() = 0;
    virtual int32_t getSpeechOutDelay() = 0;

    void enableOutput() { activateOutput(); }
    void disableOutput() { deactivateOutput(); }
};

class OutputServiceV2 : public OutputServiceV1 {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::OutputServiceV2";

    OutputServiceV2() = default;
    OutputServiceV2(const OutputServiceV2&) = delete;
    OutputServiceV2& operator=(const OutputServiceV2&) = delete;
    ~OutputServiceV2() override = default;
    // True when the output now plays at hz; false leaves it as it was.
    virtual bool setSampleRate(int32_t hz) = 0;

    bool setOutputSampleRate(int32_t hz) { return setSampleRate(hz); }
};

// Output volume in the interface's own units; device errors are std::runtime_error.
class VolumeServiceV2 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::VolumeServiceV2";

    ~VolumeServiceV2() override = default;
    virtual int32_t getMaxUsableVolume() = 0;
    virtual int32_t getMinUsableVolume() = 0;
    virtual int32_t getOutputVolume() = 0;
    virtual void setOutputVolume(int32_t volume) = 0;

    int32_t getMaxVolume() { return getMaxUsableVolume(); }
    int32_t getMinVolume() { return getMinUsableVolume(); }
    int32_t getVolume() { return getOutputVolume(); }
};

class MutableOutput {
public:
    virtual void mute() = 0;
    virtual void unmute() = 0;
    virtual bool isMuted() = 0;

protected:
    ~MutableOutput() = default;
};

// The combined output: registered under the output names and, through its second base, under
// the volume name.
class AudioOutputServiceV2 : public OutputServiceV2, public VolumeServiceV2, public MutableOutput {
public:
    ~AudioOutputServiceV2() override = default;
};

// Called by an interface on its own threads.
class AudioInterfaceStatusListener {
public:
    virtual void onAvailable() = 0;
    virtual void onUnavailable() = 0;
    virtual void onHeadsetConnect(const HeadsetInfo& info) = 0;
    virtual void onHeadsetDisconnect() = 0;

protected:
    ~AudioInterfaceStatusListener() = default;
};

class AudioInterfaceServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::AudioInterfaceServiceV1";

    ~AudioInterfaceServiceV1() override = default;
    virtual bool isAvailable() = 0;
    virtual void registerStatusListener(std::shared_ptr<AudioInterfaceStatusListener> listener) = 0;
    virtual void unregisterStatusListener(std::shared_ptr<AudioInterfaceStatusListener> listener) = 0;
    // False (record untouched) when there is no headset information.
    virtual bool getHeadsetInfo(HeadsetInfo& info) = 0;
    // A null pointer clears the identity.
    virtual void setFakeHeadsetId(const char* id) = 0;
    virtual bool restartConnection() { return false; }
};

// Base of an interface that implements every service in one object.
class AudioInterface : public InputServiceV1,
                       public InputGainServiceV2,
                       public MicMonitorServiceV1,
                       public OutputServiceV2,
                       public VolumeServiceV2,
                       public SidetoneServiceV2,
                       public AudioInterfaceServiceV1 {
public:
    ~AudioInterface() override = default;
};

} // namespace DidaruzuDovodoro::Audio
