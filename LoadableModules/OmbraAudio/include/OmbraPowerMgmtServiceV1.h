// Service "DidaruzuDovodoro::DravoPowerMgmtServiceV1": the wireless headset's battery.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <memory>

namespace DidaruzuDovodoro {

// Battery states: 0 unknown (no reading yet), 1 normal, 2 low, 3 critical. Called on the headset
// reader thread under the service's listener lock: return quickly, do not (un)register there.
class OmbraPowerMgmtEventHandler {
public:
    virtual ~OmbraPowerMgmtEventHandler() = default;
    virtual void onStateChange(int32_t oldState, int32_t newState) = 0;
};

class OmbraPowerMgmtServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::DravoPowerMgmtServiceV1";

    enum BatteryState : int32_t { UNKNOWN = 0, NORMAL = 1, LOW = 2, CRITICAL = 3 };
    // The battery age verdict written into the headset; 3 is never sent.
    enum HeadsetHealthStatus : int32_t {
        HEALTH_GOOD = 0, // also when the headset has no first-use date
        HEALTH_REPLACE_SOON = 1,
        HEALTH_REPLACE_NOW = 2,
        HEALTH_UNKNOWN = 3, // replacement ages not received yet
    };
    enum HeadsetGeneration : int32_t {
        GENERATION_UNKNOWN = 0, // no configuration answer yet
        GENERATION_1 = 1,       // DRVCOMM protocol below 2.0
        GENERATION_2 = 2,       // hardware version 0x0200
        GENERATION_3 = 3,       // any other hardware
    };

    // Any thread. 0 without a battery status manager.
    virtual int32_t getBatteryState() = 0;
    // Held weakly; one entry per object, an expired one dropped at the next notification.
    virtual void registerPowerStatusListener(std::weak_ptr<OmbraPowerMgmtEventHandler> listener) = 0;
    virtual void unregisterPowerStatusListener(std::weak_ptr<OmbraPowerMgmtEventHandler> listener) = 0;
    // The last battery voltage reading in millivolts; 0 without one.
    virtual uint16_t getBatteryLevel() = 0;
    // Battery ages, in days, at which it should be replaced soon and now.
    virtual void setBatteryReplacementThresholds(int32_t replaceSoonDays, int32_t replaceNowDays) = 0;
    // 0 not known yet, 1 protocol below 2.0, 2 hardware 0x0200, 3 any other hardware.
    virtual int32_t getHeadsetGeneration() = 0;

    // Name the voice client's bridge uses.
    void setBatteryThresholds(int32_t warningDays, int32_t criticalDays) {
        setBatteryReplacementThresholds(warningDays, criticalDays);
    }
};

} // namespace DidaruzuDovodoro
