// Network pairing of the Printer comm client.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_NetPairing.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/CommChannelMgr/include/NetworkPrinterStatusServiceV1.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtPairing.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommClients.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommPorts.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <cstring>
#include <map>
#include <stdexcept>

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;

namespace {

using DidaruzuDovodoro::OSIL::widen;

const wchar_t* const PRINTER_STATUS[] = {L"pending", L"assigned", L"error"};

} // namespace

bool VextrelApplication::Bridge::isNetworkPairingInfoEmpty(const NetworkPairingInfo* info) {
    if (!info)
        return false;
    return !info->deviceName[0] && !info->host[0] && !info->port[0] && !info->status[0];
}

QXLD_API bool QXLD_SetNetworkPairing(const char* client, const NetworkPairingInfo* info) {
    return bridgeCall("QXLD_SetNetworkPairing", false, [&](ApiInterface& api) {
        if (!client) {
            log(api, LogLevel::Warn, L"Virtual port name from Vextrel was NULL. Ignoring request");
            return false;
        }
        if (!info)
            return false;
        bool stored;
        if (isNetworkPairingInfoEmpty(info)) {
            log(api, LogLevel::Info, L"Got an empty network pairing from Vextrel");
            stored = QXLD_ClearPairing(client);
        } else {
            stored = QXLD_CreateNetworkPairing(client, info);
        }
        QXLD_AllocateCommPorts();
        return stored;
    });
}

QXLD_API bool QXLD_CreateNetworkPairing(const char* client, const NetworkPairingInfo* info) {
    return bridgeCall("QXLD_CreateNetworkPairing", false, [&](ApiInterface& api) {
        if (!client || !info || !currentModule())
            return false;
        const std::wstring source = fieldText(info->pairingSource);
        if (source != CONFIG_getConfigOriginName(CONFIG_SOURCE_DCM_CFG)) {
            log(api, LogLevel::Info, L"Invalid pairing source'", source);
            throw std::runtime_error("Invalid pairing source");
        }
        const std::wstring name = portNameForPairing(client);
        if (!DidaruzuDovodoro::OSIL::equalsNoCase(name, L"Printer")) {
            log(api, LogLevel::Info, L"Invalid port type '", name);
            throw std::runtime_error("Invalid port type");
        }
        const std::map<std::wstring, std::wstring> params{{L"Port", L"network_print"},
                                                          {L"Tcp_DeviceName", fieldText(info->deviceName)},
                                                          {L"Tcp_Hostname", fieldText(info->host)},
                                                          {L"Tcp_Port", fieldText(info->port)}};
        for (const auto& [setting, value] : params)
            if (!VextrelInProcessModule::setModuleConfigValue(0, name + setting, value))
                log(api, LogLevel::Info, L"Unable to store Network param", setting, L"for channel ", name);
        return true;
    });
}

QXLD_API bool QXLD_RequestNetworkPairing(const char* client, NetworkPairingInfo* info) {
    return bridgeCall("QXLD_RequestNetworkPairing", false, [&](ApiInterface& api) {
        if (!client || !info || !currentModule())
            return false;
        const std::wstring name = portNameForPairing(client);
        std::wstring value;
        if (DidaruzuDovodoro::OSIL::equalsNoCase(widen(client), L"Printer")) {
            if (!readPairingParam(name, L"Port", value) ||
                !DidaruzuDovodoro::OSIL::equalsNoCase(value, L"network_print"))
                return false;
        }
        std::memset(info, 0, sizeof *info);
        bool found = false;
        if (readPairingParam(name, L"Tcp_DeviceName", value)) {
            setField(info->deviceName, value);
            found = true;
        } else {
            log(api, LogLevel::Debug, L"Unable to retrieve network device name");
        }
        if (readPairingParam(name, L"Tcp_Hostname", value)) {
            setField(info->host, value);
            found = true;
        } else {
            log(api, LogLevel::Debug, L"Unable to retrieve network host name");
        }
        if (readPairingParam(name, L"Tcp_Port", value)) {
            setField(info->port, value);
            found = true;
        } else {
            log(api, LogLevel::Debug, L"Unable to retrieve network port");
        }
        if (!readPairingParam(name, L"Source", value))
            log(api, LogLevel::Debug, L"Unable to retrieve Network pairing source");
        else if (found)
            setField(info->pairingSource, value);

        if (const auto status = lockEntry(api, api.networkPrinterStatusService, LogLevel::Debug,
                                          L"Unable to get network printer status; service not available.")) {
            const int code = status->getPrinterStatus();
            if (code >= 0 && code <= 2)
                setField(info->status, PRINTER_STATUS[code]);
            else
                log(api, LogLevel::Error, L"QXLD_RequestNetworkPairing - invalid network printer status ",
                    code);
        }
        return found;
    });
}
