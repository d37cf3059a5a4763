// Device, software and radio properties: environment values handed to C callers.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <array>

using namespace VextrelApplication::Bridge;

namespace {

// Reads key into a copy of fallback and puts it into the caller's per-thread buffer.
template <std::size_t N>
const wchar_t* environmentText(const char* function, ResultBuffer<N>& buffer, const wchar_t* key,
                               const char* assertion, const wchar_t* fallback = L"") {
    std::wstring value = fallback;
    bridgeCall(function, [&](ApiInterface& api) { getEnvironmentValue(api, key, value); });
    return buffer.set(value, assertion);
}

constexpr const char* VERSION_FITS = "version.length() < sizeof(s_version)/sizeof(s_version[0])";
constexpr const char* TYPE_FITS = "type.length() < sizeof(s_type)/sizeof(s_type[0])";

// "<version>.<language id>", and "_<network security>" when asked for and the key exists.
const wchar_t* versionText(const char* function, ResultBuffer<256>& buffer, const wchar_t* versionKey,
                           bool withNetworkSecurity) {
    std::wstring version;
    bridgeCall(function, [&](ApiInterface& api) {
        std::wstring langId;
        std::wstring security;
        getEnvironmentValue(api, versionKey, version);
        getEnvironmentValue(api, L"SwVersion.LangID", langId);
        version += L"." + langId;
        if (withNetworkSecurity && getEnvironmentValue(api, L"SwVersion.NetworkSecurity", security))
            version += L"_" + security;
    });
    return buffer.set(version, VERSION_FITS);
}

constexpr std::array<const wchar_t*, 10> PLATFORM_PROPERTY_KEYS = {
    L"Device.ConfigType",     L"Device.ConfigVersion",     L"Device.HardwareType",  L"Device.HardwareVersion",
    L"Device.PlatformType",   L"Device.PlatformVersion",   L"Device.MinXXIVersion", L"Device.TerminalModel",
    L"Device.PloxSdkVersion", L"Device.HasGasGaugeSupport"};

} // namespace

QXLD_API const wchar_t* QXLD_GetSerialNum() {
    static thread_local ResultBuffer<256> s_serialNum;
    const wchar_t* text = environmentText("QXLD_GetSerialNum", s_serialNum, L"Device.Id",
                                          "serialNum.length() < sizeof(s_serialNum)/sizeof(s_serialNum[0])");
    log(LogLevel::Debug, L"QXLD reporting serial number as '", text, L"'");
    return text;
}

QXLD_API const wchar_t* QXLD_GetDeviceType() {
    static thread_local ResultBuffer<256> s_deviceType;
    return environmentText("QXLD_GetDeviceType", s_deviceType, L"Device.Type",
                           "deviceType.length() < sizeof(s_deviceType)/sizeof(s_deviceType[0])");
}

QXLD_API std::wstring QXLD_GetDeviceSubtype() {
    std::wstring subtype;
    try {
        getEnvironmentValue(L"Device.Subtype", subtype);
    } catch (...) {
    }
    return subtype;
}

QXLD_API const wchar_t* QXLD_GetDeviceTypeQualifier() {
    // The record is released only after every terminal thread has stopped, so the text stays
    // valid for callers of the terminal library.
    const auto api = currentRecord();
    if (!api)
        return L"";
    log(*api, LogLevel::Debug, L"QXLD reporting device type qualifier of '", api->deviceTypeQualifier, L"'");
    return api->deviceTypeQualifier.c_str();
}

QXLD_API const wchar_t* QXLD_GetSoftwareVersion() {
    static thread_local ResultBuffer<256> s_version;
    return versionText("QXLD_GetSoftwareVersion", s_version, L"SwVersion.Displayed", true);
}

QXLD_API const wchar_t* QXLD_GetApplicationType() {
    static thread_local ResultBuffer<100> s_type;
    return environmentText("QXLD_GetApplicationType", s_type, L"SwVersion.ApplicationType", TYPE_FITS);
}

QXLD_API const wchar_t* QXLD_GetApplicationVersion() {
    static thread_local ResultBuffer<256> s_version;
    return versionText("QXLD_GetApplicationVersion", s_version, L"SwVersion.ApplicationVersion", false);
}

QXLD_API const wchar_t* QXLD_GetFrameworkType() {
    static thread_local ResultBuffer<100> s_type;
    return environmentText("QXLD_GetFrameworkType", s_type, L"SwVersion.FrameworkType", TYPE_FITS);
}

QXLD_API const wchar_t* QXLD_GetFrameworkVersion() {
    static thread_local ResultBuffer<256> s_version;
    return environmentText("QXLD_GetFrameworkVersion", s_version, L"SwVersion.FrameworkVersion",
                           VERSION_FITS);
}

QXLD_API const wchar_t* QXLD_GetLangID() {
    static thread_local ResultBuffer<100> s_langID;
    return environmentText("QXLD_GetLangID", s_langID, L"SwVersion.LangID",
                           "langID.length() < sizeof(s_langID)/sizeof(s_langID[0])");
}

QXLD_API const wchar_t* QXLD_GetRadioType() {
    static thread_local ResultBuffer<256> s_type;
    return environmentText("QXLD_GetRadioType", s_type, L"Radio.AdapterName",
                           "radioType.length() < sizeof(s_type)/sizeof(s_type[0])");
}

QXLD_API const wchar_t* QXLD_GetRadioDriverVersion() {
    static thread_local ResultBuffer<256> s_version;
    return environmentText("QXLD_GetRadioDriverVersion", s_version, L"Radio.DriverVersion", VERSION_FITS,
                           L"Unavailable");
}

QXLD_API const wchar_t* QXLD_GetRadioFirmwareVersion() {
    static thread_local ResultBuffer<256> s_version;
    return environmentText("QXLD_GetRadioFirmwareVersion", s_version, L"Radio.FirmwareVersion", VERSION_FITS,
                           L"Unavailable");
}

QXLD_API const wchar_t* QXLD_GetMacAddress() {
    static thread_local ResultBuffer<64> s_macAddress;
    return environmentText("QXLD_GetMacAddress", s_macAddress, L"Radio.MACAddress",
                           "macAddr.length() < sizeof(s_macAddress)/sizeof(s_macAddress[0])");
}

QXLD_API const wchar_t* QXLD_GetIPAddress(uint32_t maxWaitMs) {
    static thread_local ResultBuffer<32> s_ipAddress;
    static const std::wstring NO_ADDRESS = L"0.0.0.0";
    std::wstring address = NO_ADDRESS;
    const uint32_t start = DidaruzuDovodoro::OSIL::getTickCount();
    for (;;) {
        bridgeCall("QXLD_GetIPAddress",
                   [&](ApiInterface& api) { getEnvironmentValue(api, L"Radio.IPAddress", address); });
        const uint32_t elapsed = DidaruzuDovodoro::OSIL::getTickCount() - start;
        if (address != NO_ADDRESS || elapsed >= maxWaitMs)
            break;
        log(LogLevel::Info, L"QXLD got a null IP address from the radio, will sleep and ask again");
        DidaruzuDovodoro::OSIL::sleep(1000);
    }
    const wchar_t* text =
        s_ipAddress.set(address, "ipAddress.length() < sizeof(s_ipAddress)/sizeof(s_ipAddress[0])");
    log(LogLevel::Debug, L"QXLD reporting radio IP Address as '", text, L"'");
    return text;
}

QXLD_API bool QXLD_GetMediaConnectStatus() {
    static const std::wstring KEY = L"Radio.MediaConnectStatus";
    return bridgeCall("QXLD_GetMediaConnectStatus", false, [](ApiInterface& api) {
        std::wstring status;
        getEnvironmentValue(api, KEY, status);
        return DidaruzuDovodoro::OSIL::equalsNoCase(status, L"connected");
    });
}

QXLD_API const wchar_t* QXLD_GetBssId() {
    static thread_local ResultBuffer<65> s_bssId;
    constexpr std::size_t LIMIT = decltype(s_bssId)::size() - 1;
    std::wstring bssId;
    bridgeCall("QXLD_GetBssId", [&](ApiInterface& api) {
        if (!getEnvironmentValue(api, L"Radio.BssId", bssId))
            bssId.clear();
        if (bssId.size() > LIMIT) {
            log(api, LogLevel::Error, L"bssi length: ", bssId.size(), L" exceeds buffer size: ", LIMIT);
            bssId.clear();
        }
    });
    return s_bssId.set(bssId);
}

QXLD_API bool QXLD_GetPlatformProperty(int selector, wchar_t* value, uint32_t valueSize) {
    std::wstring propertyValue;
    const bool known = selector >= 0 && static_cast<std::size_t>(selector) < PLATFORM_PROPERTY_KEYS.size();
    const bool result = bridgeCall("QXLD_GetPlatformProperty", true, [&](ApiInterface& api) {
        if (known) {
            getEnvironmentValue(api, PLATFORM_PROPERTY_KEYS[static_cast<std::size_t>(selector)],
                                propertyValue);
            return true;
        }
        log(api, LogLevel::Debug,
            L"QXLD_GetPlatformProperty, unable to retrieve platform property, non-existant platform "
            L"property");
        return false;
    });
    copyToBuffer(value, valueSize / sizeof(wchar_t), propertyValue,
                 "propertyValue.length() < valueSize/sizeof(propertyValue[0])");
    return known && result;
}

QXLD_API bool QXLD_HasSmartBatteryDataService() {
    const auto api = currentRecord();
    return api && api->smartBatteryDataService.lock() != nullptr;
}
