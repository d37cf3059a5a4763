// Service "CommPortPowerServiceV1": switches the power of a COM port. No module provides it yet;
// without it the "PowerEnabled" channel item has no effect.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>

class CommPortPowerServiceV1 : public DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"CommPortPowerServiceV1";

    virtual void powerOn(const std::wstring& portName) = 0;
    virtual void powerOff(const std::wstring& portName) = 0;
};
