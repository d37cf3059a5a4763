// Language strings, recognizer file names and Bluetooth properties.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Language/SystringErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInterface.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"

using namespace VextrelApplication::Bridge;

namespace {

constexpr int WIRELESS_HEADSET = 101;
constexpr int AUDIO_CARD = 102;

bool twoStreamInterface() {
    const int type = QXLD_GetAudioInterfaceType();
    return type == WIRELESS_HEADSET || type == AUDIO_CARD;
}

// The extension for the active interface: fixed for the two-stream interfaces, else the
// environment's.
const wchar_t* extension(const char* function, ResultBuffer<64>& buffer, const wchar_t* fixed,
                         const std::wstring& key) {
    bridgeCall(function, [&](ApiInterface& api) {
        std::wstring value;
        if (twoStreamInterface())
            value = fixed;
        else
            getEnvironmentValue(api, key, value);
        buffer.set(value);
    });
    log(LogLevel::Debug, L"QXLD reporting template extension as '", buffer.get(), L"'");
    return buffer.get();
}

std::wstring trueOrFalse(bool value) {
    return value ? L"true" : L"false";
}

// The environment's text of a property that needs Bluetooth; "false" for an empty one.
std::wstring bluetoothEnvironmentText(ApiInterface& api, const wchar_t* key) {
    if (!QXLD_IsBluetoothSupported())
        return L"false";
    std::wstring text;
    getEnvironmentValue(api, key, text);
    return text.empty() ? L"false" : text;
}

bool environmentSaysTrue(ApiInterface& api, const wchar_t* key) {
    std::wstring value;
    getEnvironmentValue(api, key, value);
    return value == L"true";
}

} // namespace

QXLD_API const wchar_t* QXLD_GetSystring(int id) {
    static thread_local std::wstring s_systring;
    return bridgeCall("QXLD_GetSystring", L"", [&](ApiInterface& api) -> const wchar_t* {
        const auto systrings = lockEntry(api, api.systringService, LogLevel::Warn,
                                         L"Unable to get systring.  service not available");
        if (!systrings)
            return L"";
        try {
            const wchar_t* text = systrings->getSystring(id);
            s_systring = text ? text : L"";
            return s_systring.c_str();
        } catch (const DidaruzuDovodoro::SystringIdNotFoundError&) {
            log(api, LogLevel::Error, L"spoken systring", id, L" not found");
            return L"";
        }
    });
}

QXLD_API const wchar_t* QXLD_GetTemplateExtensionSuffix() {
    static thread_local ResultBuffer<64> s_templateExtension;
    static const std::wstring KEY = L"Template.ExtSuffix";
    return extension("QXLD_GetTemplateExtensionSuffix", s_templateExtension, L"t", KEY);
}

QXLD_API const wchar_t* QXLD_GetGarbageModelExtension() {
    static thread_local ResultBuffer<64> s_garbageExtension;
    static const std::wstring KEY = L"GarbageModel.Extension";
    return extension("QXLD_GetGarbageModelExtension", s_garbageExtension, L"gsz", KEY);
}

QXLD_API bool QXLD_GetBluetoothProperty(int property, wchar_t* value, uint32_t valueSize) {
    std::wstring text;
    const bool result = bridgeCall("QXLD_GetBluetoothProperty", true, [&](ApiInterface& api) {
        switch (property) {
        case 0:
            text = trueOrFalse(QXLD_IsBluetoothSupported());
            return true;
        case 1:
            text = trueOrFalse(QXLD_IsBluetoothSupportedAndEnabled());
            return true;
        case 2:
            text = bluetoothEnvironmentText(api, L"Bluetooth.Enabled.Modifiable");
            return true;
        case 3: {
            const auto bluetooth = api.bluetoothMgmtService.lock();
            std::wstring setting;
            if (!QXLD_IsBluetoothSupported())
                text = L"false";
            else if (VextrelApplication::VextrelInProcessModule::getModuleConfigString(
                         L"Bluetooth_IsDiscoverable", setting))
                text = trueOrFalse(!DidaruzuDovodoro::OSIL::equalsNoCase(setting, L"false"));
            else
                text = trueOrFalse(bluetooth && bluetooth->isDiscoverable());
            return true;
        }
        case 4:
            text = bluetoothEnvironmentText(api, L"Bluetooth.Discoverable.Modifiable");
            return true;
        case 5:
            text = bluetoothEnvironmentText(api, L"Bluetooth.Printer.Supported");
            return true;
        case 6:
            text = bluetoothEnvironmentText(api, L"Bluetooth.Scanner.Supported");
            return true;
        case 7:
            text = trueOrFalse(QXLD_IsDravoSupported());
            return true;
        case 8:
            text = bluetoothEnvironmentText(api, L"Bluetooth.Display.Supported");
            return true;
        case 9:
            text = trueOrFalse(QXLD_isOmbraManualPairingEnabled());
            return true;
        case 10:
            text = L"false";
            if (QXLD_IsDravoSupported())
                getEnvironmentValue(api, L"Bluetooth.Headset.ManualPairing.Modifiable", text);
            return true;
        default:
            log(api, LogLevel::Debug,
                L"QXLD_GetBluetoothProperty, unable to retrieve Bluetooth property, non-existant property");
            return false;
        }
    });
    // Without the record, property 3 answers false and leaves the caller's buffer alone.
    if (property == 3 && !currentRecord())
        return false;
    copyToBuffer(value, valueSize / sizeof(wchar_t), text,
                 "propertyValue.length() < valueSize/sizeof(propertyValue[0])");
    return result;
}

QXLD_API bool QXLD_IsBluetoothSupported() {
    return bridgeCall("QXLD_IsBluetoothSupported", false, [](ApiInterface& api) {
        return api.bluetoothMgmtService.lock() && environmentSaysTrue(api, L"Bluetooth.Supported");
    });
}

QXLD_API bool QXLD_IsDravoSupported() {
    return bridgeCall("QXLD_IsDravoSupported", false, [](ApiInterface& api) {
        return QXLD_IsBluetoothSupported() && api.ombraPairingService.lock() &&
               environmentSaysTrue(api, L"Bluetooth.Supported");
    });
}

QXLD_API bool QXLD_IsBluetoothEnabled() {
    return bridgeCall("QXLD_IsBluetoothEnabled", false, [](ApiInterface& api) {
        const auto bluetooth = api.bluetoothMgmtService.lock();
        return bluetooth && bluetooth->isEnabled();
    });
}

QXLD_API bool QXLD_IsBluetoothSupportedAndEnabled() {
    return QXLD_IsBluetoothSupported() && QXLD_IsBluetoothEnabled();
}

QXLD_API bool QXLD_IsBluetoothPanAllowed() {
    return bridgeCall("QXLD_IsBluetoothPanAllowed", false, [](ApiInterface& api) {
        const auto bluetooth = api.bluetoothMgmtService.lock();
        if (!bluetooth || !bluetooth->isEnabled())
            return false;
        const auto maintenance = api.maintenanceModeService.lock();
        if (maintenance && maintenance->isMaintenanceModeActive()) {
            log(api, LogLevel::Debug, L"QXLD disabling PAN b/c in maintenance mode");
            return false;
        }
        return true;
    });
}

QXLD_API bool QXLD_IsFocusLossIgnored() {
    return bridgeCall("QXLD_IsFocusLossIgnored", true, [](ApiInterface&) {
        std::wstring value;
        return !(
            VextrelApplication::VextrelInProcessModule::getModuleConfigString(L"IgnoreFocusLoss", value) &&
            value == L"0");
    });
}

// The names other callers use.
QXLD_API const wchar_t* QXLD_getTemplateExtSuffix() {
    return QXLD_GetTemplateExtensionSuffix();
}
QXLD_API const wchar_t* QXLD_getGarbageModelExtension() {
    return QXLD_GetGarbageModelExtension();
}
QXLD_API bool QXLD_isFocusLossIgnored() {
    return QXLD_IsFocusLossIgnored();
}
