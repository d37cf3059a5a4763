#include "LoadableModules/VextrelIPM/adapters/PowerMgmtEventHandlerQXLD.h"

namespace VextrelApplication {

uint32_t PowerMgmtEventHandlerQXLD::toTerminalBatteryState(int32_t state) {
    return (state >= 0 && state <= 3) ? static_cast<uint32_t>(state) : uint32_t{QXLD_BATTERY_STATE_UNKNOWN};
}

void PowerMgmtEventHandlerQXLD::setCallback(QXLD_BatteryCallback callback) {
    m_callback.set(callback);
    const uint64_t states = m_states.load();
    const auto previous = static_cast<uint32_t>(states >> 32);
    const auto current = static_cast<uint32_t>(states);
    if (callback && (previous != QXLD_BATTERY_STATE_UNKNOWN || current != QXLD_BATTERY_STATE_UNKNOWN))
        m_callback.call(previous, current);
}

void PowerMgmtEventHandlerQXLD::onPowerStateChange(int32_t previousState, int32_t newState) {
    if (previousState == newState)
        return;
    const uint32_t previous = toTerminalBatteryState(previousState);
    const uint32_t current = toTerminalBatteryState(newState);
    m_states.store((uint64_t{previous} << 32) | current);
    m_callback.call(previous, current);
}

void PowerMgmtEventHandlerQXLD::setMaintenanceModeService(
    std::weak_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1> service) {
    std::lock_guard<std::mutex> lock(m_servicesMutex);
    m_maintenanceModeService = std::move(service);
}

void PowerMgmtEventHandlerQXLD::setConfigParamService(std::weak_ptr<ConfigParamSvcV1> service) {
    std::lock_guard<std::mutex> lock(m_servicesMutex);
    m_configParamService = std::move(service);
}

std::shared_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1>
PowerMgmtEventHandlerQXLD::maintenanceModeService() const {
    std::lock_guard<std::mutex> lock(m_servicesMutex);
    return m_maintenanceModeService.lock();
}

std::shared_ptr<ConfigParamSvcV1> PowerMgmtEventHandlerQXLD::configParamService() const {
    std::lock_guard<std::mutex> lock(m_servicesMutex);
    return m_configParamService.lock();
}

} // namespace VextrelApplication
