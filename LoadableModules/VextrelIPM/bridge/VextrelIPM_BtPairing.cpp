// Bluetooth device pairing: the management server's pairings stored as comm-client parameters,
// handed to the headset pairing service or made as the display's PAN connection.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtPairing.h"

#include "DidaruzuDovodoro/Audio/BtAddress.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/adapters/BluetoothListenerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommClients.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommPorts.h"
#include "LoadableModules/VextrelIPM/outside/BluetoothPanMgmtServiceV1.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <cstring>
#include <cwctype>
#include <map>
#include <stdexcept>
#include <vector>

namespace VextrelApplication::Bridge {

namespace {

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

constexpr int ORIGIN_SERVER = 0;
constexpr int ORIGIN_TERMINAL = 1;
constexpr int PAIRING_ORIGIN_UNKNOWN = 5;

const wchar_t LISTENER_WARNING[] = L"QXLD_RequestBluetoothPairing: terminal was"
                                   L"defined to be a BT \"listener\" rather than \"initiator\" "
                                   L"when pairing with a headset; Potential configuration error!";

// "0011223344AA" -> "00:11:22:33:44:AA".
std::wstring withColons(const std::wstring& digits) {
    std::wstring text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        text += digits[i];
        if (i % 2 == 1 && i + 1 < digits.size())
            text += L':';
    }
    return text;
}

} // namespace

std::wstring portNameForPairing(const char* client) {
    const std::wstring name = widen(client ? client : "");
    for (unsigned index = 0; index < COMM_CLIENT_COUNT; ++index)
        if (DidaruzuDovodoro::OSIL::equalsNoCase(name, commClientName(index).c_str()))
            return commClientName(index);
    log(LogLevel::Info, L"Invald port specified for pairing <", name, L"> - ignoring");
    throw std::runtime_error("Invalid port specified");
}

bool isBluetoothPairingInfoEmpty(const BluetoothPairingInfo* info) {
    if (!info)
        return false;
    return !info->mode[0] && !info->address[0] && !info->deviceName[0] && !info->securityKey[0] &&
           !info->status[0] && !info->connectTime[0];
}

std::wstring getHeadsetPairingSourceName() {
    const auto api = currentRecord();
    const auto pairing = api ? api->ombraPairingService.lock() : nullptr;
    if (!pairing)
        return L"";
    return CONFIG_getConfigOriginName(pairing->getPairingOrigin());
}

bool readPairingParam(const std::wstring& client, const std::wstring& setting, std::wstring& value) {
    if (!VextrelInProcessModule::readDeviceConfigRegistryValue(client + setting, value))
        return false;
    // The registry mirrors only a digest of the PIN.
    if (setting == SECURITY_PIN_SETTING)
        return VextrelInProcessModule::getModuleConfigString(client + setting, value);
    return true;
}

bool getDisplayPairingInfo(BluetoothPairingInfo* info) {
    const auto api = currentRecord();
    if (!api)
        return false;
    const auto pan = lockEntry(*api, api->bluetoothPanMgmtService, LogLevel::Warn,
                               L"Asked for display pairing info, but no BT PAN mgmt service");
    if (!pan)
        return false;
    std::vector<PanConnectionInfo> connections;
    pan->getConnections(connections);
    if (connections.empty())
        return false;
    if (connections.size() > 1)
        log(*api, LogLevel::Warn,
            L"Unknown number of display pairing info, using first one. Total connections: ",
            connections.size());
    const PanConnectionInfo& first = connections.front();
    std::memset(info, 0, sizeof *info);
    setField(info->address, first.address.toText());
    setField(info->pairingSource, CONFIG_getConfigOriginName(first.role));
    setField(info->mode, first.role == 0 ? L"Initiate" : first.role == 1 ? L"Listen" : L"?");
    setField(info->deviceName, first.name);
    const wchar_t* status = L"Disconnected";
    switch (first.state) {
    case 0:
    case 3:
    case 4:
        break;
    case 1:
        status = L"Searching";
        break;
    case 2:
        status = L"Connected";
        break;
    default:
        log(*api, LogLevel::Warn, L"Received an unknown value when trying to report the display status: ",
            first.state);
    }
    setField(info->status, status);
    return true;
}

} // namespace VextrelApplication::Bridge

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;

QXLD_API bool QXLD_SetBluetoothPairing(const char* deviceType, const BluetoothPairingInfo* info) {
    return bridgeCall("QXLD_SetBluetoothPairing", false, [&](ApiInterface& api) {
        if (!deviceType) {
            log(api, LogLevel::Warn, L"QXLD_SetBluetoothPairing got NULL virt port name");
            return false;
        }
        if (!info) {
            log(api, LogLevel::Warn, L"QXLD_SetBluetoothPairing got NULL pairing info");
            return false;
        }
        if (!currentModule()) {
            log(api, LogLevel::Warn, L"QXLD_SetBluetoothPairing got NULL vextrel IPM");
            return false;
        }
        const std::string type = deviceType;
        const std::wstring address = fieldText(info->address);
        if (type == "headset") {
            const auto pairing = lockEntry(api, api.ombraPairingService, LogLevel::Warn,
                                           L"Headset bluetooth pairing specified, but no ombra svc");
            if (!pairing)
                return false;
            if (std::string_view(info->pairingSource) == "Harborstaple") {
                std::wstring label = fieldText(info->deviceName);
                for (auto& c : label)
                    c = wchar_t(std::towupper(wint_t(c)));
                if (!label.empty())
                    label += L" " + address;
                pairing->setPairing(address, ORIGIN_SERVER, label);
            } else {
                pairing->setPairing(address, PAIRING_ORIGIN_UNKNOWN, L"unknown");
            }
            return true;
        }
        if (type == "display") {
            const auto pan = lockEntry(api, api.bluetoothPanMgmtService, LogLevel::Warn,
                                       L"Display bluetooth pairing specified, but no bluetooth pan svc");
            if (!pan)
                return false;
            log(api, LogLevel::Info, L"QXLD SetBluetoothPairing for display; BT addr: ", address);
            std::vector<PanConnectionInfo> connections;
            pan->getConnections(connections);
            for (const auto& connection : connections) {
                if (connection.role != 0)
                    continue;
                log(api, LogLevel::Info, L"Deleting existing connection: ", connection.address.toText(),
                    L" because new connection is coming: ", address);
                pan->deleteConnection(connection);
            }
            if (address.empty())
                return true;
            return pan->createConnection(DidaruzuDovodoro::Audio::BtAddress(address),
                                         fieldText(info->deviceName), 0);
        }
        const bool stored = isBluetoothPairingInfoEmpty(info) ? QXLD_ClearPairing(deviceType)
                                                              : QXLD_CreateBluetoothPairing(deviceType, info);
        QXLD_AllocateCommPorts();
        return stored;
    });
}

QXLD_API bool QXLD_CreateBluetoothPairing(const char* client, const BluetoothPairingInfo* info) {
    return bridgeCall("QXLD_CreateBluetoothPairing", false, [&](ApiInterface& api) {
        if (!client || !info || !currentModule())
            return false;
        const int origin = fieldText(info->pairingSource) == CONFIG_getConfigOriginName(ORIGIN_SERVER)
                               ? ORIGIN_SERVER
                               : ORIGIN_TERMINAL;
        const std::wstring name = portNameForPairing(client);
        std::map<std::wstring, std::wstring> params;
        const std::wstring kind = clientToBtKind(name);
        if (kind.empty())
            log(api, LogLevel::Info, L"Not saving the cci port for the new '", name, L"' bluetooth pairing");
        else
            params[L"Port"] = kind;

        const std::wstring mode = fieldText(info->mode);
        std::wstring initiator;
        if (DidaruzuDovodoro::OSIL::equalsNoCase(mode, L"Initiate")) {
            initiator = L"true";
        } else if (DidaruzuDovodoro::OSIL::equalsNoCase(mode, L"Listen")) {
            initiator = L"false";
            if (DidaruzuDovodoro::OSIL::equalsNoCase(widen(client), L"Headset"))
                log(api, LogLevel::Error, LISTENER_WARNING);
        } else {
            log(api, LogLevel::Info, L"Invalid pairing mode '", mode, L"', ignoring all");
            throw std::runtime_error("Invalid bluetooth paring mode");
        }
        params[L"Bt_IsInitiator"] = initiator;
        if (initiator == L"true") {
            std::wstring digits = fieldText(info->address);
            std::erase(digits, L':');
            params[L"Bt_Address"] = digits;
        }
        params[L"Bt_HarborstapleDeviceName"] = fieldText(info->deviceName);
        const std::wstring pin = fieldText(info->securityKey);
        params[L"Bt_AuthenticationEnable"] = pin.empty() ? L"false" : L"true";
        if (!pin.empty())
            params[SECURITY_PIN_SETTING] = pin;

        for (const auto& [setting, value] : params)
            if (!VextrelInProcessModule::setModuleConfigValue(origin, name + setting, value))
                log(api, LogLevel::Info, L"Unable to store BT param", setting, L"for channel ", name);
        return true;
    });
}

QXLD_API bool QXLD_RequestBluetoothPairing(const char* client, BluetoothPairingInfo* info) {
    return bridgeCall("QXLD_RequestBluetoothPairing", false, [&](ApiInterface& api) {
        if (!client || !info)
            return false;
        const std::wstring given = widen(client);
        if (DidaruzuDovodoro::OSIL::equalsNoCase(given, L"Display"))
            return getDisplayPairingInfo(info);
        if (!currentModule())
            return false;
        const std::wstring name = portNameForPairing(client);
        if (DidaruzuDovodoro::OSIL::equalsNoCase(given, L"Printer")) {
            std::wstring port;
            readPairingParam(name, L"Port", port);
            if (!DidaruzuDovodoro::OSIL::equalsNoCase(port, L"bt_print"))
                return false;
        }

        std::memset(info, 0, sizeof *info);
        bool found = false;
        std::wstring value;
        if (readPairingParam(name, L"Bt_IsInitiator", value)) {
            const bool initiates = value == L"true";
            setField(info->mode, initiates ? L"Initiate" : L"Listen");
            if (!initiates && DidaruzuDovodoro::OSIL::equalsNoCase(given, L"Headset"))
                log(api, LogLevel::Error, LISTENER_WARNING);
            found = true;
        } else {
            setField(info->mode, L"Initiate");
        }
        if (readPairingParam(name, L"Bt_HarborstapleDeviceName", value)) {
            setField(info->deviceName, value);
            found = true;
        }
        if (readPairingParam(name, L"Bt_AuthenticationEnable", value)) {
            found = true;
            std::wstring pin;
            if (DidaruzuDovodoro::OSIL::equalsNoCase(value, L"true") &&
                readPairingParam(name, SECURITY_PIN_SETTING, pin))
                setField(info->securityKey, pin);
        }
        if (const auto listener = api.bluetoothListener.lock()) {
            setField(info->status, L"Disconnected");
            std::wstring status, connectTime, address;
            if (listener->getChannelStatus(name, status, connectTime, address)) {
                setField(info->status, status);
                setField(info->connectTime, connectTime);
                setField(info->address, withColons(address));
                found = true;
                if (address.empty() &&
                    !DidaruzuDovodoro::OSIL::equalsNoCase(fieldText(info->mode), L"Listen"))
                    listener->removeChannelStatus(name);
            }
        }
        std::wstring source;
        if (DidaruzuDovodoro::OSIL::equalsNoCase(given, L"Headset")) {
            source = getHeadsetPairingSourceName();
        } else if (!readPairingParam(name, L"Source", source)) {
            log(api, LogLevel::Debug, L"Unable to retrieve BT pairing source");
            source.clear();
        }
        if (found)
            setField(info->pairingSource, source);
        return found;
    });
}
