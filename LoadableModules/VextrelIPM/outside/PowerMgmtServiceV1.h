// Service "DidaruzuDovodoro::PowerMgmtServiceV1": the device's main battery.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <memory>

namespace DidaruzuDovodoro {

// Told of battery state transitions on the service's thread.
class PowerMgmtEventHandler {
public:
    virtual ~PowerMgmtEventHandler() = default;
    virtual void onPowerStateChange(int32_t previousState, int32_t newState) = 0;
};

class PowerMgmtServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::PowerMgmtServiceV1";

    virtual void registerEventHandler(std::shared_ptr<PowerMgmtEventHandler> handler) = 0;
    virtual void unregisterEventHandler(std::shared_ptr<PowerMgmtEventHandler> handler) = 0;
    // The device's battery state code.
    virtual int32_t getBatteryState() = 0;
    // Volts.
    virtual float getBatteryVoltage() = 0;
    // Percent of charge.
    virtual float getBatteryLevel() = 0;
};

} // namespace DidaruzuDovodoro
