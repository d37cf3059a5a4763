// Service "DidaruzuDovodoro::Audio::AiRegistrationServiceV1": audio interfaces register with the
// audio path controller, which chooses the active one.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::Audio {

class AiRegistrationServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::AiRegistrationServiceV1";

    AiRegistrationServiceV1() = default;
    AiRegistrationServiceV1(const AiRegistrationServiceV1&) = delete;
    AiRegistrationServiceV1& operator=(const AiRegistrationServiceV1&) = delete;
    ~AiRegistrationServiceV1() override = default;

    // name is also the interface's service-group name in the service selector; aiId is kept
    // with the interface. A second interface of a registered type throws std::runtime_error.
    virtual void registerAi(std::shared_ptr<AudioInterfaceServiceV1> ai, int32_t aiType,
                            const std::wstring& name, int32_t aiId) = 0;
};

} // namespace DidaruzuDovodoro::Audio
