// Battery, charger and headset battery thresholds.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "LoadableModules/OmbraAudio/include/OmbraPowerMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/adapters/PowerMgmtEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/outside/PelterdockConfigServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/PowerMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/SmartBatteryDataServiceV1.h"
#include "lib_vextrel/platform/QXLD_ModuleAccess.h"

#include <atomic>
#include <cstring>

using namespace VextrelApplication::Bridge;

namespace {

constexpr unsigned short UNKNOWN_RUN_TIME = 65535;

// The headset thresholds as one word (warning in the high half), so a pair is stored and
// compared at once; -1, -1 until first set.
constexpr uint64_t packDays(int warning, int critical) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(warning)) << 32) | static_cast<uint32_t>(critical);
}
std::atomic<uint64_t> g_headsetBatteryDays{packDays(-1, -1)};

int warningOf(uint64_t days) {
    return static_cast<int32_t>(static_cast<uint32_t>(days >> 32));
}
int criticalOf(uint64_t days) {
    return static_cast<int32_t>(static_cast<uint32_t>(days));
}

template <class Get> bool readBatteryText(const char* function, char* buffer, unsigned int* size, Get get) {
    DidaruzuDovodoro::OSIL::setLastError(31);
    if (!size)
        return false;
    return bridgeCall(function, false, [&](ApiInterface& api, bool& copied) {
        const auto battery = api.smartBatteryDataService.lock();
        if (!battery)
            return;
        const std::string text = get(*battery);
        const auto needed = static_cast<unsigned int>(text.size() + 1);
        if (buffer && *size >= needed) {
            std::memcpy(buffer, text.c_str(), needed);
            DidaruzuDovodoro::OSIL::setLastError(0);
            copied = true;
        } else {
            DidaruzuDovodoro::OSIL::setLastError(122);
        }
        *size = needed;
    });
}

} // namespace

QXLD_API float QXLD_ReadBatteryLevel() {
    return bridgeCall("QXLD_ReadBatteryLevel", 0.0f, [](ApiInterface& api, float& level) {
        if (const auto power = api.powerMgmtService.lock())
            level = power->getBatteryLevel();
    });
}

QXLD_API float QXLD_ReadBatteryVoltage() {
    return bridgeCall("QXLD_ReadBatteryVoltage", 0.0f, [](ApiInterface& api, float& volts) {
        if (const auto power = api.powerMgmtService.lock())
            volts = power->getBatteryVoltage();
    });
}

QXLD_API int QXLD_ReadBatteryState() {
    return bridgeCall(
        "QXLD_ReadBatteryState", int{QXLD_BATTERY_STATE_UNKNOWN}, [](ApiInterface& api, int& state) {
            const auto power = api.powerMgmtService.lock();
            const auto handler = api.powerMgmtEventHandler.lock();
            if (power && handler)
                state = static_cast<int>(handler->toTerminalBatteryState(power->getBatteryState()));
        });
}

QXLD_API bool QXLD_GetBatteryPartNumber(char* buffer, unsigned int* size) {
    return readBatteryText("QXLD_GetBatteryPartNumber", buffer, size,
                           [](DidaruzuDovodoro::SmartBatteryDataServiceV1& b) { return b.getPartNumber(); });
}

QXLD_API bool QXLD_GetBatterySerialNumber(char* buffer, unsigned int* size) {
    return readBatteryText(
        "QXLD_GetBatterySerialNumber", buffer, size,
        [](DidaruzuDovodoro::SmartBatteryDataServiceV1& b) { return b.getSerialNumber(); });
}

QXLD_API unsigned short QXLD_GetBatteryRunTime() {
    return bridgeCall("QXLD_GetBatteryRunTime", UNKNOWN_RUN_TIME,
                      [](ApiInterface& api, unsigned short& runTime) {
                          if (const auto battery = api.smartBatteryDataService.lock())
                              runTime = battery->getRunTime();
                      });
}

QXLD_API bool QXLD_IsConfigBad() {
    return bridgeCall("QXLD_IsConfigBad", false, [](ApiInterface& api, bool& bad) {
        if (const auto charger = lockEntry(api, api.pelterdockConfigService, LogLevel::Info,
                                           L"Unable to determine if the configuration data is valid, "
                                           L"PelterdockConfig service unavailable"))
            bad = charger->isConfigBad();
    });
}

QXLD_API void QXLD_setDravoBatteryDays(int warningDays, int criticalDays) {
    const uint64_t days = packDays(warningDays, criticalDays);
    if (g_headsetBatteryDays.exchange(days) != days)
        QXLD_applyDravoBatteryDays(warningDays, criticalDays);
}

QXLD_API void QXLD_SetDravoBatteryAges(int warningDays, int criticalDays) {
    QXLD_setDravoBatteryDays(warningDays, criticalDays);
}

QXLD_API void QXLD_applyDravoBatteryDays(int warningDays, int criticalDays) {
    const uint64_t stored = g_headsetBatteryDays.load();
    if (warningOf(stored) == -1 || criticalOf(stored) == -1)
        return;
    bridgeCall("QXLD_applyDravoBatteryDays", [warningDays, criticalDays](ApiInterface& api) {
        if (const auto headsetPower = api.ombraPowerMgmtService.lock())
            headsetPower->setBatteryThresholds(warningDays, criticalDays);
    });
}

QXLD_API void QXLD_reapplyDravoBatteryDays() {
    const uint64_t stored = g_headsetBatteryDays.load();
    QXLD_applyDravoBatteryDays(warningOf(stored), criticalOf(stored));
}

QXLD_API bool QXLD_GetHeadsetGeneration(int* generation) {
    using DidaruzuDovodoro::OmbraPowerMgmtServiceV1;
    const auto service = DidaruzuDovodoro::lookupService<OmbraPowerMgmtServiceV1>(
        QXLD_getServiceDirectory().lock(), OmbraPowerMgmtServiceV1::REGISTRATION_NAME);
    if (!service || !generation)
        return false;
    *generation = service->getHeadsetGeneration();
    return true;
}

QXLD_API void QXLD_requestRestartFlag() {
    QXLD_reapplyDravoBatteryDays();
}
