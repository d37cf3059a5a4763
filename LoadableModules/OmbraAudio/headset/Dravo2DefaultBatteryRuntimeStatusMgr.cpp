// Second-generation battery thresholds.
#include "LoadableModules/OmbraAudio/headset/Dravo2DefaultBatteryRuntimeStatusMgr.h"

#include <string>
#include <utility>

namespace OmbraAudio {

Dravo2DefaultBatteryRuntimeStatusMgr::Dravo2DefaultBatteryRuntimeStatusMgr(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {
    BRONTHEIM_LOG(m_logger, info, L"Using DRAVO headset low battery thresholds");
    m_lowThresholdOverridden = applyLowThresholdOverride();
    m_criticalThresholdOverridden = applyCriticalThresholdOverride();
}

void Dravo2DefaultBatteryRuntimeStatusMgr::logInfo(const std::wstring& text, int64_t value) {
    BRONTHEIM_LOG(m_logger, info, text + std::to_wstring(value));
}

void Dravo2DefaultBatteryRuntimeStatusMgr::setTemperature(int32_t celsius) {
    m_temperature = celsius;
    m_temperatureKnown = true;
}

int32_t Dravo2DefaultBatteryRuntimeStatusMgr::getBatteryState() {
    if (m_voltage == 0)
        return 0;
    if (m_headsetKind < 3 && m_voltage <= m_criticalThresholdNormal)
        return 3;
    const bool freezing = m_temperatureKnown && m_temperature < m_coldLimit;
    const uint32_t low = freezing ? m_lowThresholdFreezing : m_lowThresholdNormal;
    const uint32_t critical = freezing ? m_criticalThresholdFreezing : m_criticalThresholdNormal;
    if (m_voltage > low)
        return 1;
    if (m_voltage > critical)
        return 2;
    return 3;
}

bool Dravo2DefaultBatteryRuntimeStatusMgr::applyLowThresholdOverride() {
    const int32_t value = readThresholdSetting(LOW_VOLTAGE_THRESHOLD_KEY);
    if (!logOverride(m_logger, L"DRAVO low battery threshold overridden to: ", value))
        return false;
    m_lowThresholdNormal = m_lowThresholdFreezing = static_cast<uint32_t>(value);
    return true;
}

bool Dravo2DefaultBatteryRuntimeStatusMgr::applyCriticalThresholdOverride() {
    const int32_t value = readThresholdSetting(CRITICAL_VOLTAGE_THRESHOLD_KEY);
    if (!logOverride(m_logger, L"DRAVO critical battery threshold overridden to: ", value))
        return false;
    m_criticalThresholdNormal = m_criticalThresholdFreezing = static_cast<uint32_t>(value);
    return true;
}

void Dravo2DefaultBatteryRuntimeStatusMgr::selectCellThresholds(bool newCell) {
    if (m_lowThresholdOverridden)
        return;
    m_lowThresholdNormal = newCell ? 3500 : 3260;
    m_lowThresholdFreezing = newCell ? 3400 : 3220;
    logInfo(L" Setting DRAVO 2 low battery threshold for Normal temperature to ::", m_lowThresholdNormal);
    logInfo(L" Setting DRAVO 2 low battery threshold for Freezing temperature to ::", m_lowThresholdFreezing);
}

void Dravo2DefaultBatteryRuntimeStatusMgr::setHeadsetThresholds(uint32_t low, uint32_t critical,
                                                                uint32_t coldLow, uint32_t coldCritical,
                                                                int32_t coldTemperature) {
    if (!m_lowThresholdOverridden) {
        m_lowThresholdNormal = low;
        m_lowThresholdFreezing = coldLow;
        logInfo(L" Setting DRAVO low battery threshold dynamically for Normal temperature to ::", low);
        logInfo(L" Setting DRAVO low battery threshold dynamically for Freezing temperature to ::", coldLow);
    }
    if (!m_criticalThresholdOverridden) {
        m_criticalThresholdNormal = critical;
        m_criticalThresholdFreezing = coldCritical;
        logInfo(L" Setting DRAVO critical battery threshold dynamically for Normal temperature to ::",
                critical);
        logInfo(L" Setting DRAVO critical battery threshold dynamically for Freezing temperature to ::",
                coldCritical);
    }
    m_coldLimit = coldTemperature;
    logInfo(L" Setting DRAVO low temperature threshold dynamically to ::", coldTemperature);
}

} // namespace OmbraAudio
