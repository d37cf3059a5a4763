// Maintenance mode, idle timer and status indicator.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Maintenance.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/NuvoGui/include/IndicatorServiceV1.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/BacklightServiceV1.h"

#include <mutex>

using namespace VextrelApplication::Bridge;

namespace {

constexpr int BUSY_INDICATOR_STATE = 3;
constexpr int MAINTENANCE_FLASH_PERIOD_MS = 125;
constexpr int NORMAL_FLASH_PERIOD_MS = 500;

struct BusyWaitClock {
    std::mutex mutex;
    std::function<uint32_t()> tickCount;
    std::function<void(uint32_t)> sleep;
};

BusyWaitClock& busyWaitClock() {
    static BusyWaitClock clock;
    return clock;
}

uint32_t tickNow() {
    auto& clock = busyWaitClock();
    std::function<uint32_t()> tick;
    {
        std::lock_guard<std::mutex> lock(clock.mutex);
        tick = clock.tickCount;
    }
    return tick ? tick() : DidaruzuDovodoro::OSIL::getTickCount();
}

void sleepFor(uint32_t ms) {
    auto& clock = busyWaitClock();
    std::function<void(uint32_t)> sleep;
    {
        std::lock_guard<std::mutex> lock(clock.mutex);
        sleep = clock.sleep;
    }
    if (sleep)
        sleep(ms);
    else
        DidaruzuDovodoro::OSIL::sleep(ms);
}

} // namespace

namespace VextrelApplication::Bridge {

void setBusyWaitClock(std::function<uint32_t()> tickCount, std::function<void(uint32_t)> sleep) {
    auto& clock = busyWaitClock();
    std::lock_guard<std::mutex> lock(clock.mutex);
    clock.tickCount = std::move(tickCount);
    clock.sleep = std::move(sleep);
}

} // namespace VextrelApplication::Bridge

QXLD_API bool QXLD_EnterMaintenanceMode() {
    return bridgeCall("QXLD_EnterMaintenanceMode", false, [](ApiInterface& api, bool& done) {
        if (const auto service = api.maintenanceModeService.lock()) {
            service->enterMaintenanceMode();
            done = true;
        }
    });
}

QXLD_API bool QXLD_ExitMaintenanceMode() {
    return bridgeCall("QXLD_ExitMaintenanceMode", false, [](ApiInterface& api, bool& done) {
        if (const auto service = api.maintenanceModeService.lock()) {
            service->exitMaintenanceMode();
            done = true;
        }
    });
}

QXLD_API bool QXLD_IsMaintModeActive() {
    return bridgeCall("QXLD_IsMaintModeActive", false, [](ApiInterface& api, bool& active) {
        if (const auto service =
                lockEntry(api, api.maintenanceModeService, LogLevel::Info,
                          L"Unable to determine if maintenance mode is active.  Service unavailable"))
            active = service->isMaintenanceModeActive();
    });
}

QXLD_API void QXLD_UserIdleReset() {
    bridgeCall("QXLD_UserIdleReset", [](ApiInterface& api) {
        if (const auto backlight = api.backlightService.lock())
            backlight->resetIdleTimer();
    });
}

QXLD_API void QXLD_setIndicatorState(int state) {
    bridgeCall("QXLD_setIndicatorState", [state](ApiInterface& api) {
        const auto indicator = lockEntry(api, api.indicatorService, LogLevel::Error,
                                         L"QXLD_SetIndicatorState no indicator service available");
        if (!indicator)
            return;
        indicator->setFlashPeriod(QXLD_IsMaintModeActive() ? MAINTENANCE_FLASH_PERIOD_MS
                                                           : NORMAL_FLASH_PERIOD_MS);
        indicator->setIndicatorState(state);
    });
}

QXLD_API void QXLD_waitForNonBusyTerminal(unsigned int maxSeconds) {
    bridgeCall("QXLD_waitForNonBusyTerminal", [maxSeconds](ApiInterface& api) {
        const auto indicator = lockEntry(api, api.indicatorService, LogLevel::Error,
                                         L"QXLD_waitForNonBusyTerminal no indicator service available");
        if (!indicator)
            return;
        const uint32_t start = tickNow();
        uint32_t elapsed = 0;
        for (;;) {
            const int state = indicator->getIndicatorState();
            if (state != BUSY_INDICATOR_STATE) {
                log(api, LogLevel::Debug, L"QXLD_waitForNonBusyTerminal IndicatorState ", state);
                return;
            }
            log(api, LogLevel::Debug, L"QXLD_waitForNonBusyTerminal Sleeping ", elapsed);
            sleepFor(1000);
            elapsed = (tickNow() - start) / 1000u;
            if (maxSeconds < elapsed)
                return;
        }
    });
}
