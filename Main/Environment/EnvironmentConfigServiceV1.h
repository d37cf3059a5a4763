// Service "DidaruzuDovodoro::EnvironmentConfigServiceV1": the write side of the environment,
// handed to every module in its setupEnvironment phase.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "Main/Environment/EnvironmentValueV1.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {

// A key stands in at most one of the static and the dynamic table: entering it into one removes
// it from the other. Any thread may call it; nothing throws for an unknown key.
class EnvironmentConfigServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::EnvironmentConfigServiceV1";

    ~EnvironmentConfigServiceV1() override = default;

    // From now on the key is answered by asking the value. Only a weak reference is kept: the
    // caller keeps the value alive. The value is given the environment's logger.
    virtual void addDynamicValue(const std::wstring& key, std::shared_ptr<EnvironmentValueV1> value) = 0;

    // Stores (or replaces) a fixed text under the key.
    virtual void addStaticValue(const std::wstring& key, const std::wstring& value) = 0;

    // Empties both tables.
    virtual void removeAll() = 0;
};

} // namespace DidaruzuDovodoro
