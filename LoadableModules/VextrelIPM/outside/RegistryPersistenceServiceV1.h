// Service "DidaruzuDovodoro::RegistryPersistenceServiceV1": makes the registry's state survive a
// restart of the device.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

namespace DidaruzuDovodoro {

class RegistryPersistenceServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::RegistryPersistenceServiceV1";

    // True when the registry was persisted.
    virtual bool persist() = 0;
};

} // namespace DidaruzuDovodoro
