// Service "DidaruzuDovodoro::SmartBatteryDataServiceV1": the smart battery's own records.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro {

class SmartBatteryDataServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::SmartBatteryDataServiceV1";

    virtual std::string getPartNumber() = 0;
    virtual std::string getSerialNumber() = 0;
    virtual uint16_t getRunTime() = 0;
};

} // namespace DidaruzuDovodoro
