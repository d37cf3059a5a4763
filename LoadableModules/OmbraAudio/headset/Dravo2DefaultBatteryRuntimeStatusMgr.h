// Battery state of a second-generation headset: thresholds chosen by the battery cell or given by
// the headset, each kind with a normal-temperature and a freezing-temperature value.
#pragma once

#include "LoadableModules/OmbraAudio/headset/OmbraBatteryRuntimeStatusMgr.h"

#include <cstdint>
#include <string>

namespace OmbraAudio {

class Dravo2DefaultBatteryRuntimeStatusMgr : public OmbraBatteryRuntimeStatusMgr {
public:
    explicit Dravo2DefaultBatteryRuntimeStatusMgr(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~Dravo2DefaultBatteryRuntimeStatusMgr() override = default;

    void setVoltage(uint32_t millivolts) override { m_voltage = millivolts; }
    uint32_t getVoltage() override { return m_voltage; }
    void setTemperature(int32_t celsius) override;
    // Below the cold limit the freezing-temperature pair applies; a headset of kind 2 is critical
    // at the normal-temperature critical threshold whatever the temperature.
    int32_t getBatteryState() override;
    bool applyLowThresholdOverride() override;
    bool applyCriticalThresholdOverride() override;
    // Low thresholds for a new or an old battery cell; kept while overridden.
    void selectCellThresholds(bool newCell) override;
    // The thresholds the headset reports; a kind kept while overridden. The cold limit is always
    // taken.
    void setHeadsetThresholds(uint32_t low, uint32_t critical, uint32_t coldLow, uint32_t coldCritical,
                              int32_t coldTemperature) override;
    void setHeadsetKind(int32_t kind) override { m_headsetKind = kind; }

private:
    void logInfo(const std::wstring& text, int64_t value);

    uint32_t m_voltage = 0;
    int32_t m_headsetKind = 2;
    uint32_t m_lowThresholdNormal = 0;
    uint32_t m_lowThresholdFreezing = 0;
    uint32_t m_criticalThresholdNormal = 3150;
    uint32_t m_criticalThresholdFreezing = 3150;
    int32_t m_coldLimit = -15;
    bool m_lowThresholdOverridden = false;
    bool m_criticalThresholdOverridden = false;
    bool m_temperatureKnown = false;
    int32_t m_temperature = 0;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace OmbraAudio
