// Service "DidaruzuDovodoro::Audio::AudioPathControlServiceV1": the active audio interface's
// streams and headset facts, and the listener told when the active interface changes.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro::Audio {

// Called with the controller's mutex held, on the thread that caused the change (registration,
// an interface's own event thread, a mode change): must not block on a thread that needs the
// controller. An exception ends that notification.
class AudioPathEventListenerV1 {
public:
    virtual void onAiChange(int32_t aiType) = 0;
    virtual void onHeadsetConnect(HeadsetInfo& headsetInfo) = 0;
    virtual void onHeadsetDisconnect(int32_t aiType) = 0;

protected:
    ~AudioPathEventListenerV1() = default;
};

class AudioPathControlServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::AudioPathControlServiceV1";

    AudioPathControlServiceV1() = default;
    AudioPathControlServiceV1(const AudioPathControlServiceV1&) = delete;
    AudioPathControlServiceV1& operator=(const AudioPathControlServiceV1&) = delete;
    ~AudioPathControlServiceV1() override = default;

    // Held weakly; told onAiChange at once when an interface is active. A listener already
    // registered throws std::invalid_argument "listener already registered".
    virtual void registerListener(std::shared_ptr<AudioPathEventListenerV1> listener) = 0;
    virtual void unregisterListener(std::shared_ptr<AudioPathEventListenerV1> listener) = 0;
    // AiType of the active interface (AI_TYPE_NONE before the first activation).
    virtual int32_t getActiveAiType() = 0;
    virtual int32_t getActiveAiId() = 0;
    // The next four throw AudioInterfaceUnavailableException "<operation>: no active AI" when
    // the active interface's service is not registered.
    virtual bool getHeadsetInfo(HeadsetInfo& headsetInfo) = 0;
    virtual std::shared_ptr<InputAudioStream> getInputStream(int32_t format) = 0;
    // While supervisor audio runs, format 0 gives the splitter that feeds both outputs.
    virtual std::shared_ptr<OutputAudioStream> getOutputStream(int32_t format) = 0;
    virtual int32_t getSpeechOutDelay() = 0;
    // Sets the output rate to the best one the output accepts; always 0.
    virtual int32_t matchOutputSampleRate() = 0;
    // True without an active interface.
    virtual bool restartCurrentAiConnection() = 0;
};

} // namespace DidaruzuDovodoro::Audio
