// Base of the battery runtime status managers: turns the headset's battery readings into one
// battery state (0 no reading, 1 normal, 2 low, 3 critical).
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <cstdint>
#include <memory>

namespace OmbraAudio {

// No lock of its own: the audio interface makes every call under its battery lock.
class OmbraBatteryRuntimeStatusMgr {
public:
    virtual ~OmbraBatteryRuntimeStatusMgr() = default;
    virtual void setVoltage(uint32_t millivolts) = 0;
    virtual uint32_t getVoltage() = 0;
    virtual void setTemperature(int32_t /*celsius*/) {}
    virtual int32_t getBatteryState() = 0;
    // Apply "DravoLowVoltageThreshold" / "DravoCriticalVoltageThreshold" from the configuration;
    // true when a non-zero value replaced the thresholds of that kind.
    virtual bool applyLowThresholdOverride() = 0;
    virtual bool applyCriticalThresholdOverride() = 0;
    virtual void selectCellThresholds(bool /*newCell*/) {}
    virtual void setHeadsetThresholds(uint32_t /*low*/, uint32_t /*critical*/, uint32_t /*coldLow*/,
                                      uint32_t /*coldCritical*/, int32_t /*coldTemperature*/) {}
    virtual void setHeadsetKind(int32_t /*kind*/) {}

protected:
    // The configured integer, 0 when absent or unreadable.
    static int32_t readThresholdSetting(const wchar_t* name);
    // Logs "<text><value>" at info level; 0 leaves the override unapplied and logs nothing.
    static bool logOverride(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger, const wchar_t* text,
                            int32_t value);
};

inline constexpr const wchar_t* LOW_VOLTAGE_THRESHOLD_KEY = L"DravoLowVoltageThreshold";
inline constexpr const wchar_t* CRITICAL_VOLTAGE_THRESHOLD_KEY = L"DravoCriticalVoltageThreshold";

} // namespace OmbraAudio
