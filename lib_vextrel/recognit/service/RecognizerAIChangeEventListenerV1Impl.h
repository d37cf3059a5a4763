// Adapts the recognizer to the active audio interface: the confidence score offset of the device
// (lowered on a few handhelds unless the wireless headset is in use), and automatic gain control
// and adaptation on only for the terminal's own headsets and audio card.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace Recognizer {

class RecognizerAIChangeEventListenerV1Impl final
    : public DidaruzuDovodoro::Audio::AudioPathEventListenerV1,
      public std::enable_shared_from_this<RecognizerAIChangeEventListenerV1Impl> {
public:
    static constexpr int32_t WIRELESS_HEADSET_AI_TYPE = 101;
    static constexpr float LISTED_DEVICE_OFFSET = -0.6f;
    // Device types (exact, case-sensitive) whose confidence scores are lowered.
    static constexpr std::array<const wchar_t*, 5> LISTED_DEVICES = {
        L"Kelvaron-HC700", L"Kelvaron-HC710", L"Kelvaron-HC750", L"Kelvaron-HC800", L"Vextrel-T5",
    };

    // What the listener asks the terminal: the device type, whether the active audio interface is
    // a wired or wireless headset or the audio card, and the enciphered debug line.
    struct Terminal {
        std::function<std::wstring()> deviceType;
        std::function<bool()> isOwnAudioInterfaceActive;
        std::function<void(const std::wstring&)> debugLine;
    };
    // The terminal bridge's answers.
    static Terminal bridgeTerminal();

    RecognizerAIChangeEventListenerV1Impl(
        const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory,
        std::shared_ptr<DidaruzuDovodoro::Logger> logger, Terminal terminal = bridgeTerminal());

    void linkToAudioPathControl();
    void unlinkFromAudioPathControl();

    void onAiChange(int32_t aiType) override;
    void onHeadsetConnect(DidaruzuDovodoro::Audio::HeadsetInfo& headsetInfo) override;
    void onHeadsetDisconnect(int32_t aiType) override;

    float getDeviceConfidenceOffset() const { return deviceConfidenceOffset; }

private:
    void updateDeviceConfidenceOffset();
    void applyConfidenceScoreOffset(float offset);
    void applyAgcAndAdaptation();
    void warn(const wchar_t* text);

    std::weak_ptr<DidaruzuDovodoro::Audio::AudioPathControlServiceV1> audioPathControl;
    std::weak_ptr<RecognizerServiceV1> recognizer;
    std::shared_ptr<DidaruzuDovodoro::Logger> logger;
    float deviceConfidenceOffset = 0.0f;
    Terminal terminal;
};

} // namespace Recognizer
