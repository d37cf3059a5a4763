// Service "DidaruzuDovodoro::Audio::SupervisorAudioServiceV1": the supervisor's second output
// (0 off, 1 "TTS + MIC", 2 "TTS Only", 3 "Loopback").
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>

namespace DidaruzuDovodoro::Audio {

enum SupervisorAudioMode : int32_t {
    SUPERVISOR_AUDIO_OFF = 0,
    SUPERVISOR_AUDIO_TTS_AND_MIC = 1,
    SUPERVISOR_AUDIO_TTS_ONLY = 2,
    SUPERVISOR_AUDIO_LOOPBACK = 3,
};

class SupervisorAudioServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::SupervisorAudioServiceV1";

    SupervisorAudioServiceV1() = default;
    SupervisorAudioServiceV1(const SupervisorAudioServiceV1&) = delete;
    SupervisorAudioServiceV1& operator=(const SupervisorAudioServiceV1&) = delete;
    ~SupervisorAudioServiceV1() override = default;

    // The mode last accepted by setSupervisorAudioMode.
    virtual int32_t getSupervisorAudioMode() = 0;
    // A mode outside 0..3 throws std::invalid_argument "Invalid supervisor audio mode provided"
    // and leaves the current mode in force.
    virtual void setSupervisorAudioMode(int32_t mode) = 0;
    // Reads "DravoSupervisorAudioEnable" and applies it (not with a wired headset enabled).
    virtual void applySupervisorAudioConfig() = 0;
};

} // namespace DidaruzuDovodoro::Audio
