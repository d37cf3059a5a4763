// Battery state of a first-generation headset: fixed low and critical thresholds.
#pragma once

#include "LoadableModules/OmbraAudio/headset/OmbraBatteryRuntimeStatusMgr.h"

namespace OmbraAudio {

class Dravo1BatteryRuntimeStatusMgr : public OmbraBatteryRuntimeStatusMgr {
public:
    explicit Dravo1BatteryRuntimeStatusMgr(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~Dravo1BatteryRuntimeStatusMgr() override = default;

    void setVoltage(uint32_t millivolts) override { m_voltage = millivolts; }
    uint32_t getVoltage() override { return m_voltage; }
    // A voltage equal to a threshold counts as below it.
    int32_t getBatteryState() override;
    bool applyLowThresholdOverride() override;
    bool applyCriticalThresholdOverride() override;

private:
    uint32_t m_voltage = 0;
    uint32_t m_lowThreshold = 3300;
    uint32_t m_criticalThreshold = 3100;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace OmbraAudio
