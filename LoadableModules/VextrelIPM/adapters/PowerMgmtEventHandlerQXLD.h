// Power-event adapter: the platform power service's state changes as terminal battery codes (0 to
// 3, 255 for anything else); a late-installed callback gets the last transition.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/adapters/CallbackSlot.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/outside/PowerMgmtServiceV1.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class ConfigParamSvcV1;
namespace DidaruzuDovodoro {
class MaintenanceModeServiceV1;
}

namespace VextrelApplication {

class PowerMgmtEventHandlerQXLD : public DidaruzuDovodoro::PowerMgmtEventHandler {
public:
    explicit PowerMgmtEventHandlerQXLD(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
        : m_logger(std::move(logger)) {}

    // Installs the callback; when an event has been stored it is called at once with that pair.
    void setCallback(QXLD_BatteryCallback callback);

    // Equal states are ignored; otherwise both are mapped, stored and passed to the callback.
    void onPowerStateChange(int32_t previousState, int32_t newState) override;

    // 0 to 3 unchanged, any other value 255.
    static uint32_t toTerminalBatteryState(int32_t state);

    // The module's maintenance-mode and configuration services, held as weak references; no
    // event handling uses them.
    void setMaintenanceModeService(std::weak_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1> service);
    void setConfigParamService(std::weak_ptr<ConfigParamSvcV1> service);
    std::shared_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1> maintenanceModeService() const;
    std::shared_ptr<ConfigParamSvcV1> configParamService() const;

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    CallbackSlot<QXLD_BatteryCallback> m_callback;
    // previous state in the high half, new state in the low half, so both change at once.
    mutable std::mutex m_servicesMutex;
    std::weak_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1> m_maintenanceModeService;
    std::weak_ptr<ConfigParamSvcV1> m_configParamService;
    std::atomic<uint64_t> m_states{(uint64_t{QXLD_BATTERY_STATE_UNKNOWN} << 32) | QXLD_BATTERY_STATE_UNKNOWN};
};

} // namespace VextrelApplication
