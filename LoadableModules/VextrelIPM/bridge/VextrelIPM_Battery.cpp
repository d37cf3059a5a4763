// Battery, charger and headset battery thresholds; the battery-status prompt.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/OmbraAudio/include/OmbraPowerMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/adapters/PowerMgmtEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/outside/PelterdockConfigServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/PowerMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/SmartBatteryDataServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/platform/QXLD_ModuleAccess.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <stdexcept>

using namespace VextrelApplication::Bridge;

namespace {

constexpr unsigned short UNKNOWN_RUN_TIME = 65535;
constexpr unsigned short IDS_BATTERY_STATUS_NOT_AVAILABLE = 244;
constexpr unsigned short IDS_BATTERY_PERCENT_CHARGE_REMAINING = 245;
constexpr unsigned int SPEAK_FLAGS = 2;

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

// The runtime library's _wtoi: blanks, an optional sign, then leading digits.
long long wideToInteger(const std::wstring& text) {
    return std::wcstoll(text.c_str(), nullptr, 10);
}

int countCategory(long long count) {
    if (count <= 0)
        return 0;
    if (count == 1)
        return 1;
    return count <= 4 ? 2 : 3;
}

std::wstring languageString(unsigned short id) {
    const wchar_t* text = SPK_VLoadString(id);
    return text ? text : L"";
}

void replaceFirst(std::wstring& text, const wchar_t* placeholder, const std::wstring& value,
                  const char* missing) {
    const size_t at = text.find(placeholder);
    if (at == std::wstring::npos)
        throw std::runtime_error(missing);
    text.replace(at, 2, value);
}

std::wstring fillBatteryTimePlaceholders(unsigned short id, long long hours, long long minutes) {
    std::wstring text = languageString(id);
    if (hours > 0)
        replaceFirst(text, L"%h", std::to_wstring(hours),
                     "Battery TTE systring does not have any placeholder for hours");
    if (minutes > 0)
        replaceFirst(text, L"%m", std::to_wstring(minutes),
                     "Battery TTE systring does not have any placeholder for minutes");
    return text;
}

std::wstring batteryStatusPrompt(const std::wstring& tte, const std::wstring& pct) {
    // A time to empty of 0 minutes has no prompt of its own: the percent or "not available" speaks.
    if (!tte.empty() && wideToInteger(tte) != 0)
        return batteryTimeToEmptyPrompt(tte);
    if (!pct.empty()) {
        std::wstring text = languageString(IDS_BATTERY_PERCENT_CHARGE_REMAINING);
        replaceFirst(
            text, L"%p", pct,
            "IDS_BATTERY_PERCENT_CHARGE_REMAINING systring has no placeholder to insert numerical value.");
        return text;
    }
    return languageString(IDS_BATTERY_STATUS_NOT_AVAILABLE);
}

} // namespace

namespace VextrelApplication::Bridge {

std::wstring batteryTimeToEmptyPrompt(const std::wstring& timeToEmpty) {
    const long long minutesToEmpty = wideToInteger(timeToEmpty);
    if (minutesToEmpty < 0)
        throw std::runtime_error("Battery time-to-empty has unexpected negative value.");
    if (minutesToEmpty == 0)
        return {};
    const long long hours = minutesToEmpty / 60;
    const long long minutes = minutesToEmpty % 60;
    const auto id = static_cast<unsigned short>(228 + countCategory(minutes) + 4 * countCategory(hours));
    return fillBatteryTimePlaceholders(id, hours, minutes);
}

} // namespace VextrelApplication::Bridge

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

QXLD_API void QXLD_speakBatteryStatus() {
    std::wstring tte;
    std::wstring pct;
    try {
        const auto api = currentRecord();
        std::shared_ptr<DidaruzuDovodoro::EnvironmentServiceV1> environment;
        if (api)
            environment = findService<DidaruzuDovodoro::EnvironmentServiceV1>(
                api->serviceDirectory, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
        const bool found = environment && environment->getValue(L"Device.BatteryTimeRemaining", tte) &&
                           environment->getValue(L"Device.BatteryPercentRemaining", pct);
        std::wstring prompt;
        if (found) {
            prompt = batteryStatusPrompt(tte, pct);
        } else {
            prompt = languageString(IDS_BATTERY_STATUS_NOT_AVAILABLE);
            if (api)
                logTo(fieldDebugLogger(*api), LogLevel::Warn,
                      L"Unable to access Device.BatteryTimeRemaining or Device.BatteryPercentRemaining");
        }
        SPK_VSpeakPszTxt(prompt.c_str(), SPEAK_FLAGS, nullptr);
        std::wstring shown = prompt;
        COMM_displayDialog(shown.data(), 0);
    } catch (const std::runtime_error& error) {
        if (const auto api = currentRecord()) {
            const auto logger = fieldDebugLogger(*api);
            logTo(logger, LogLevel::Error, L"Unable to report battery status. TTE: ", tte,
                  L" PercentCharge: ", pct);
            logTo(logger, LogLevel::Error, DidaruzuDovodoro::OSIL::widen(error.what()));
        }
    } catch (const std::exception& error) {
        reportException("QXLD_speakBatteryStatus", error);
    } catch (...) {
        reportUnknownException(__LINE__);
    }
}
