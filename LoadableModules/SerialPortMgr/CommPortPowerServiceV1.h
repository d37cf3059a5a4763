// Service "CommPortPowerServiceV1": switches the power of a COM port. No module provides it yet;
// without it the "PowerEnabled" channel item has no effect.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>

inline constexpr wchar_t COMM_PORT_POWER_SERVICE_NAME[] = L"CommPortPowerServiceV1";

class CommPortPowerServiceV1 : public DidaruzuDovodoro::Service {
public:
    virtual void powerOn(const std::wstring& portName) = 0;
    virtual void powerOff(const std::wstring& portName) = 0;
};
