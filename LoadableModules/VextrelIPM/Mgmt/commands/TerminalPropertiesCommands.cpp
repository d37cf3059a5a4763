// The terminal-properties report: the property tree, the device, battery, DC power, Bluetooth,
// pairing, network, voice-module, task-version and installed-module groups, and the request for
// the server's terminal properties.
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalPropertiesCommands.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipFile.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtPairing.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_NetPairing.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "LoadableModules/VextrelIPM/include/InstalledModuleServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/RTC/RTC.h"

#include <tinyxml2.h>

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace Vextrel {

using DidaruzuDovodoro::OSIL::narrow;

namespace {

constexpr uint32_t PROPERTY_BUFFER_BYTES = 512;

std::string text(const wchar_t* value) {
    return value ? narrow(value) : std::string();
}

// A bridge property into a 512-byte buffer; "Unknown" when it cannot be read.
template <class Getter> std::string bridgeProperty(Getter getter, int index) {
    wchar_t value[PROPERTY_BUFFER_BYTES / sizeof(wchar_t)] = {};
    if (!getter(index, value, static_cast<uint32_t>(sizeof value)))
        return "Unknown";
    value[std::size(value) - 1] = L'\0';
    return narrow(value);
}

std::string platformProperty(int index) {
    return bridgeProperty(QXLD_GetPlatformProperty, index);
}

std::string bluetoothProperty(int index) {
    return bridgeProperty(QXLD_GetBluetoothProperty, index);
}

std::optional<std::wstring> environmentValue(const std::wstring& key) {
    const auto environment = QXLD_GetEnvironmentService().lock();
    std::wstring value;
    if (!environment || !environment->getValue(key, value))
        return std::nullopt;
    return value;
}

std::string configStringW(const wchar_t* name) {
    wchar_t value[256] = {};
    CONFIG_getStringParamW(name, value, L"", 255);
    value[255] = L'\0';
    return narrow(value);
}

std::string radioName(const std::string& adapter) {
    return adapter == "PRISM1" ? "BRONTHEIM WI-FI" : adapter;
}

std::shared_ptr<DidaruzuDovodoro::InstalledModuleServiceV1> installedModuleService() {
    const auto directory = QXLD_getServiceDirectory().lock();
    if (!directory)
        return nullptr;
    return DidaruzuDovodoro::lookupService<DidaruzuDovodoro::InstalledModuleServiceV1>(
        directory, DidaruzuDovodoro::InstalledModuleServiceV1::REGISTRATION_NAME);
}

std::once_flag g_suffixOnce;
std::string g_suffix;
std::once_flag g_multipleTtsOnce;
bool g_multipleTts = false;

} // namespace

// ---- The property tree ---------------------------------------------------------------------

void TerminalPropertiesGroup::setProperty(const std::string& name, const std::wstring& value) {
    m_properties[name] = narrow(value);
}

void TerminalPropertiesGroup::writeXml(tinyxml2::XMLElement& parent) const {
    tinyxml2::XMLDocument& document = *parent.GetDocument();
    for (const auto& [name, value] : m_properties) {
        tinyxml2::XMLElement* property = document.NewElement("property");
        property->SetAttribute("name", name.c_str());
        if (!value.empty())
            property->SetAttribute("value", value.c_str());
        parent.InsertEndChild(property);
    }
    for (const TerminalPropertiesGroup& group : m_groups) {
        tinyxml2::XMLElement* element = document.NewElement("group");
        element->SetAttribute("name", group.m_name.c_str());
        group.writeXml(*element);
        parent.InsertEndChild(element);
    }
}

// ---- The report ----------------------------------------------------------------------------

std::shared_ptr<SendTerminalPropertiesCommand>
SendTerminalPropertiesCommand::create(int32_t terminalState,
                                      std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendTerminalPropertiesCommand>(terminalState, std::move(logger));
}

SendTerminalPropertiesCommand::SendTerminalPropertiesCommand(int32_t terminalState,
                                                             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)) {
    addBluetoothGroup();
    addNetworkGroup();
    addMultipleResidentTtsProperty();
}

void SendTerminalPropertiesCommand::addBody(tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* body = appendCommandElement(document, "sendTerminalProperties");
    body->SetAttribute("commandVersion", 2);
    m_root.writeXml(*body);
}

void SendTerminalPropertiesCommand::onFinished() {}

void SendTerminalPropertiesCommand::addProperties(const std::map<std::string, std::string>& properties) {
    for (const auto& [name, value] : properties)
        m_root.setProperty(name, value);
}

void SendTerminalPropertiesCommand::addAllGroups() {
    addDeviceProperties();
    addBatteryGroup();
    addVoiceModuleGroup();
    addTaskVersioningGroups();
    addInstalledModulesGroup();
}

void SendTerminalPropertiesCommand::addDeviceProperties() {
    m_root.setProperty("TerminalIp", text(QXLD_GetIPAddress(0)));
    m_root.setProperty("FirmwareVersion", text(QXLD_GetSoftwareVersion()));
    m_root.setProperty("MACAddress", text(QXLD_GetMacAddress()));
    m_root.setProperty("RadioDriverVersion", text(QXLD_GetRadioDriverVersion()));
    m_root.setProperty("RadioFirmwareVersion", text(QXLD_GetRadioFirmwareVersion()));
    m_root.setProperty("TerminalType", text(QXLD_GetDeviceType()));
    m_root.setProperty("TerminalSubtype", QXLD_GetDeviceSubtype());
    m_root.setProperty("frameworkType", text(QXLD_GetFrameworkType()));
    m_root.setProperty("frameworkVersion", text(QXLD_GetFrameworkVersion()));
    m_root.setProperty("applicationType", text(QXLD_GetApplicationType()));
    m_root.setProperty("applicationVersion", text(QXLD_GetApplicationVersion()));
    static const char* const PLATFORM_NAMES[] = {"configType",          "configVersion", "hardwareType",
                                                 "hardwareVersion",     "platformType",  "platformVersion",
                                                 "deviceMinXXIVersion", "terminalModel"};
    for (int index = 0; index < static_cast<int>(std::size(PLATFORM_NAMES)); ++index)
        m_root.setProperty(PLATFORM_NAMES[index], platformProperty(index));
    m_root.setProperty("Bluetooth_Supported", bluetoothProperty(0));
    m_root.setProperty("provides", "ploxsdkversion=" + platformProperty(8));
    const std::string adapter = text(QXLD_GetRadioType());
    m_root.setProperty("RadioType", adapter.empty() ? std::string("Not Available") : radioName(adapter));
    addOperatorProperties();
    addTaskPackageProperties();
    m_root.setProperty("PlugNPlayId", radioName(adapter));
    m_root.setProperty("FQDNSupported", "true");
    m_root.setProperty("DisplayDialogSupported", "true");
    addDcPowerGroup();
}

void SendTerminalPropertiesCommand::addOperatorProperties() {
    const std::string path = configStringW(L"OperPath");
    const std::size_t slash = path.rfind('\\');
    m_root.setProperty("OperatorPk", slash == std::string::npos ? path : path.substr(slash + 1));
    m_root.setProperty("OperatorId", configStringW(L"OperatorId"));
}

void SendTerminalPropertiesCommand::addTaskPackageProperties() {
    const TaskPackage package = QXLD_getTaskPackage();
    m_root.setProperty("TaskPkgPk", package.primaryKey);
    m_root.setProperty("TaskPkgName", package.spokenName);
}

void SendTerminalPropertiesCommand::addMultipleResidentTtsProperty() {
    std::call_once(g_multipleTtsOnce, [] {
        const auto value = environmentValue(L"FileSystem.MaxNumCachedVoiceModules");
        if (!value || value->empty())
            return;
        wchar_t* end = nullptr;
        const unsigned long count = std::wcstoul(value->c_str(), &end, 10);
        g_multipleTts = end && *end == L'\0' && (*value)[0] != L'-' && count >= 2;
    });
    m_root.setProperty("multipleResidentTtsEnabled", g_multipleTts ? "true" : "false");
}

void SendTerminalPropertiesCommand::addBatteryGroup() {
    if (!QXLD_HasSmartBatteryDataService())
        return;
    TerminalPropertiesGroup battery("Battery");
    char buffer[1543] = {};
    unsigned int size = sizeof buffer;
    if (QXLD_GetBatteryPartNumber(buffer, &size))
        battery.setProperty("PartNumber", std::string(buffer, strnlen(buffer, sizeof buffer)));
    size = sizeof buffer;
    if (QXLD_GetBatterySerialNumber(buffer, &size))
        battery.setProperty("SerialNumber", std::string(buffer, strnlen(buffer, sizeof buffer)));
    const unsigned short runTime = QXLD_GetBatteryRunTime();
    if (runTime != 0xFFFF)
        battery.setProperty("RunTime", std::to_string(runTime));
    m_root.addGroup(battery);
}

void SendTerminalPropertiesCommand::addDcPowerGroup() {
    TerminalPropertiesGroup dcPower("DcPower");
    dcPower.setProperty("DcPowerSupply", "false");
    dcPower.setProperty("DcPowerSupplyVersion", "false");
    const auto environment = QXLD_GetEnvironmentService().lock();
    if (!environment) {
        BRONTHEIM_LOG(m_logger, warn, L"Could not lock environment service for DC power properties");
        return;
    }
    std::wstring supply;
    std::wstring version;
    environment->getValue(L"Device.DcPowerSupply", supply);
    environment->getValue(L"Device.DcPowerSupplyVersion", version);
    dcPower.setProperty("DcPowerSupply", supply);
    dcPower.setProperty("DcPowerSupplyVersion", version);
    m_root.addGroup(dcPower);
}

// ---- Bluetooth, pairing and network printer ------------------------------------------------

void SendTerminalPropertiesCommand::addBluetoothGroup() {
    static const char* const NAMES[] = {nullptr,
                                        "enabled",
                                        "enabled_modifiable",
                                        "discoverable",
                                        "discoverable_modifiable",
                                        "printer_supported",
                                        "scanner_supported",
                                        "headset_supported",
                                        "display_supported",
                                        "headset_manual_pairing_enabled",
                                        "headset_manual_pairing_modifiable"};
    TerminalPropertiesGroup bluetooth("Bluetooth");
    for (int index = 1; index < static_cast<int>(std::size(NAMES)); ++index)
        bluetooth.setProperty(NAMES[index], bluetoothProperty(index));
    addPairingGroup(bluetooth, "Barcode");
    addPairingGroup(bluetooth, "Printer");
    addPairingGroup(bluetooth, "Headset");
    m_root.addGroup(bluetooth);
}

void SendTerminalPropertiesCommand::addPairingGroup(TerminalPropertiesGroup& parent,
                                                    const std::string& kind) {
    const char* groupName = nullptr;
    const char* type = nullptr;
    if (strcasecmp(kind.c_str(), "Barcode") == 0) {
        groupName = "PairBarcode";
        type = "Barcode";
    } else if (strcasecmp(kind.c_str(), "Printer") == 0) {
        groupName = "PairPrinter";
        type = "Printer";
    } else if (strcasecmp(kind.c_str(), "Headset") == 0) {
        groupName = "PairHeadset";
        type = "Headset";
    } else {
        return;
    }
    BluetoothPairingInfo record{};
    if (!QXLD_RequestBluetoothPairing(kind.c_str(), &record))
        return;
    const auto field = [](const char* value, std::size_t width) {
        return std::string(value, strnlen(value, width));
    };
    TerminalPropertiesGroup group(groupName);
    group.setProperty("type", type);
    group.setProperty("pairingSource", field(record.pairingSource, sizeof record.pairingSource));
    group.setProperty("mode", field(record.mode, sizeof record.mode));
    group.setProperty("address", field(record.address, sizeof record.address));
    group.setProperty("deviceName", field(record.deviceName, sizeof record.deviceName));
    const std::string status = field(record.status, sizeof record.status);
    group.setProperty("status", status);
    const std::string connectTime = field(record.connectTime, sizeof record.connectTime);
    if (!connectTime.empty() && strcasecmp(status.c_str(), "connected") == 0)
        group.setProperty("connectTime", connectTime + timeZoneSuffix());
    parent.addGroup(group);
}

void SendTerminalPropertiesCommand::addNetworkGroup() {
    TerminalPropertiesGroup network("Network");
    addNetworkPairingGroup(network, "Printer");
    m_root.addGroup(network);
}

void SendTerminalPropertiesCommand::addNetworkPairingGroup(TerminalPropertiesGroup& parent,
                                                           const std::string& kind) {
    NetworkPairingInfo record{};
    if (!QXLD_RequestNetworkPairing(kind.c_str(), &record))
        return;
    const auto field = [](const char* value, std::size_t width) {
        return std::string(value, strnlen(value, width));
    };
    TerminalPropertiesGroup group("PairPrinter");
    group.setProperty("type", "Printer");
    group.setProperty("pairingSource", field(record.pairingSource, sizeof record.pairingSource));
    group.setProperty("deviceName", field(record.deviceName, sizeof record.deviceName));
    group.setProperty("host", field(record.host, sizeof record.host));
    group.setProperty("port", field(record.port, sizeof record.port));
    group.setProperty("status", field(record.status, sizeof record.status));
    parent.addGroup(group);
}

std::string SendTerminalPropertiesCommand::timeZoneSuffix() {
    std::call_once(g_suffixOnce, [] {
        TIME_ZONE_INFORMATION zone{};
        RTC_GetTimeZoneInfo(&zone);
        RTC_TIME now{};
        if (RTC_GetTime(&now) != 0) {
            g_suffix = " GMT 00:00";
            return;
        }
        const int32_t offset = zone.Bias + (now.dst ? zone.DaylightBias : zone.StandardBias);
        const int32_t magnitude = std::abs(offset);
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, " GMT%c%02d:%02d", offset > 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
        g_suffix = suffix;
    });
    return g_suffix;
}

// ---- Voice modules, task versions, installed modules ---------------------------------------

void SendTerminalPropertiesCommand::addVoiceModuleGroup() {
    const auto manager = QXLD_GetVoiceModuleManagerService().lock();
    if (!manager) {
        m_root.setProperty("AvailableVoiceModuleCache", "0");
        return;
    }
    std::wstring currentFile;
    std::wstring currentChecksum;
    manager->getActiveVoiceModule(currentFile, currentChecksum);
    m_root.setProperty("AvailableVoiceModuleCache", std::to_string(manager->getAvailableVoiceModuleCache()));
    std::wstring compatibility;
    manager->getFirmwareCompatibility(compatibility);
    const auto installed = installedModuleService();
    if (!installed || !installed->isModularProfile())
        m_root.setProperty("FirmwareCompatibility", compatibility);
    m_root.setProperty("FirmwareVersion", text(QXLD_GetSoftwareVersion()));
    std::vector<DidaruzuDovodoro::VoiceModuleInfo> modules;
    manager->getVoiceModules(modules);
    TerminalPropertiesGroup voiceModules("VoiceModules");
    for (const auto& module : modules) {
        TerminalPropertiesGroup entry("VoiceModule");
        entry.setProperty("md5", module.md5);
        entry.setProperty("fileName", module.fileName);
        entry.setProperty("active", module.fileName == currentFile ? "1" : "0");
        voiceModules.addGroup(entry);
    }
    m_root.addGroup(voiceModules);
}

void SendTerminalPropertiesCommand::readConfigOverride(const std::string& parameterName, std::string& text) {
    char value[128] = {};
    if (CONFIG_getStringParamA(parameterName.c_str(), value, "0", sizeof value) == 0)
        text = std::string(value, strnlen(value, sizeof value));
}

void SendTerminalPropertiesCommand::addTaskVersioningGroups() {
    TerminalPropertiesGroup cadwrit("CadwritTaskVersioningGroup");
    std::string compatibility, python, voiceApi, vadFormat;
    DidaruzuDovodoro::getTaskCompatibilityVersionLists(compatibility, python, voiceApi, vadFormat);
    readConfigOverride("CadwritTaskCompatibilityVersionsOverride", compatibility);
    readConfigOverride("PyVersionsOverride", python);
    readConfigOverride("VoiceApiVersionsOverride", voiceApi);
    readConfigOverride("VadFormatVersionsOverride", vadFormat);
    cadwrit.setProperty("CadwritTaskCompatibilityVersions", compatibility);
    cadwrit.setProperty("PyVersions", python);
    cadwrit.setProperty("VoiceApiVersions", voiceApi);
    cadwrit.setProperty("VadFormatVersions", vadFormat);
    m_root.addGroup(cadwrit);

    int allowSwitch = 1;
    CONFIG_getIntParam("AllowTaskRunnerSwitch", &allowSwitch, 1);
    if (allowSwitch != 1)
        return;
    TerminalPropertiesGroup taskloom("TaskloomVersioningGroup");
    std::string versions;
    DidaruzuDovodoro::getTaskloomCompatibilityVersionList(versions);
    readConfigOverride("TaskloomTaskCompatibilityVersionsOverride", versions);
    taskloom.setProperty("TaskloomCompatibilityVersions", versions);
    m_root.addGroup(taskloom);
}

void SendTerminalPropertiesCommand::addInstalledModulesGroup() {
    const auto service = installedModuleService();
    if (!service || !service->isModularProfile()) {
        BRONTHEIM_LOG(m_logger, info, L"Non-modular profile, skipping InstalledModule report.");
        return;
    }
    std::vector<DidaruzuDovodoro::InstalledModuleServiceV1::InstalledModule> modules;
    service->getInstalledModules(modules);
    if (modules.empty())
        return;
    TerminalPropertiesGroup installed("InstalledModules");
    for (const auto& module : modules) {
        const std::size_t dot = module.fileName.rfind('.');
        TerminalPropertiesGroup entry(dot == std::string::npos ? module.fileName
                                                               : module.fileName.substr(0, dot));
        entry.setProperty("fileName", module.fileName);
        entry.setProperty("source", module.source);
        entry.setProperty("md5", module.md5);
        entry.setProperty("version", module.version);
        if (!module.provides.empty())
            entry.setProperty("provides", module.provides);
        if (!module.required.empty())
            entry.setProperty("requires", module.required);
        installed.addGroup(entry);
    }
    m_root.addGroup(installed);
}

// ---- The request ---------------------------------------------------------------------------

std::shared_ptr<GetTerminalPropertiesCommand>
GetTerminalPropertiesCommand::create(int32_t terminalState,
                                     std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<GetTerminalPropertiesCommand>(terminalState, std::move(logger));
}

GetTerminalPropertiesCommand::GetTerminalPropertiesCommand(int32_t terminalState,
                                                           std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)) {}

void GetTerminalPropertiesCommand::addBody(tinyxml2::XMLDocument& document) {
    appendCommandElement(document, "getTerminalProperties");
}

} // namespace Vextrel
