// The battery-status prompt: spoken by the speech family and shown by COMM, so it sits above
// the terminal's families.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BatteryStatus.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/SPEAK/SPK.h"

#include <cwchar>
#include <stdexcept>

using namespace VextrelApplication::Bridge;

namespace {

constexpr unsigned short IDS_BATTERY_STATUS_NOT_AVAILABLE = 244;
constexpr unsigned short IDS_BATTERY_PERCENT_CHARGE_REMAINING = 245;
constexpr unsigned int SPEAK_FLAGS = 2;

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
