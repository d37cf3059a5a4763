// First-generation battery thresholds.
#include "LoadableModules/OmbraAudio/headset/Dravo1BatteryRuntimeStatusMgr.h"

#include <utility>

namespace OmbraAudio {

Dravo1BatteryRuntimeStatusMgr::Dravo1BatteryRuntimeStatusMgr(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {
    BRONTHEIM_LOG(m_logger, info, L"Using DRAVO 1 low battery thresholds");
    applyLowThresholdOverride();
    applyCriticalThresholdOverride();
}

int32_t Dravo1BatteryRuntimeStatusMgr::getBatteryState() {
    if (m_voltage == 0)
        return 0;
    if (m_voltage > m_lowThreshold)
        return 1;
    if (m_voltage > m_criticalThreshold)
        return 2;
    return 3;
}

bool Dravo1BatteryRuntimeStatusMgr::applyLowThresholdOverride() {
    const int32_t value = readThresholdSetting(LOW_VOLTAGE_THRESHOLD_KEY);
    if (!logOverride(m_logger, L"DRAVO low battery threshold overridden to: ", value))
        return false;
    m_lowThreshold = static_cast<uint32_t>(value);
    return true;
}

bool Dravo1BatteryRuntimeStatusMgr::applyCriticalThresholdOverride() {
    const int32_t value = readThresholdSetting(CRITICAL_VOLTAGE_THRESHOLD_KEY);
    if (!logOverride(m_logger, L"DRAVO critical battery threshold overridden to: ", value))
        return false;
    m_criticalThreshold = static_cast<uint32_t>(value);
    return true;
}

} // namespace OmbraAudio
