// Service "DidaruzuDovodoro::EnvironmentServiceV1": the read side of the device's environment,
// a dictionary of facts keyed by case-sensitive wide text.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>
#include <vector>

namespace DidaruzuDovodoro {

// Any thread may call it.
class EnvironmentServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::EnvironmentServiceV1";

    ~EnvironmentServiceV1() override = default;

    // True when the key is known: value then holds its text (a dynamic value computed now, or the
    // empty text when its object has gone). False for an unknown key, value left as it was.
    virtual bool getValue(const std::wstring& key, std::wstring& value) = 0;

    // Replaces keys with every static key in ascending order, then every dynamic key in ascending
    // order (including those whose object has gone).
    virtual void getKeys(std::vector<std::wstring>& keys) = 0;
};

} // namespace DidaruzuDovodoro
