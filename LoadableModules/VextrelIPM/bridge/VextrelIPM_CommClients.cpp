// Comm clients, their settings record and its mirror in the device registry.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommClients.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/adapters/BluetoothListenerQXLD.h"
#include "LoadableModules/VextrelIPM/outside/RegistryPersistenceServiceV1.h"

#include <algorithm>

namespace VextrelApplication::Bridge {

namespace {

const wchar_t* const CLIENT_NAMES[COMM_CLIENT_COUNT] = {
    L"Barcode", L"Printer", L"Headset", L"Rfid", L"TrainDevice", L"SerialConfig", L"Debug", L"Display"};

const std::vector<std::wstring> CHANNEL_SETTINGS = {L"Baud",
                                                    L"Parity",
                                                    L"StopBits",
                                                    L"WordLen",
                                                    L"MonitorDSR",
                                                    L"Bt_IsInitiator",
                                                    L"Bt_Address",
                                                    L"Bt_HarborstapleDeviceName",
                                                    L"Bt_AuthenticationEnable",
                                                    L"Bt_EncryptionEnable",
                                                    SECURITY_PIN_SETTING,
                                                    L"Bt_SPPGUID",
                                                    L"Bt_RFCOMMChannel",
                                                    L"Bt_Timeout",
                                                    L"Bt_FailureDelay",
                                                    L"Tcp_DeviceName",
                                                    L"Tcp_Hostname",
                                                    L"Tcp_Port"};

const std::vector<std::wstring> CONNECTION_SETTINGS = {L"Bt_IsInitiator",
                                                       L"Bt_Address",
                                                       L"Bt_HarborstapleDeviceName",
                                                       L"Bt_AuthenticationEnable",
                                                       SECURITY_PIN_SETTING,
                                                       L"Tcp_DeviceName",
                                                       L"Tcp_Hostname",
                                                       L"Tcp_Port"};

const std::vector<std::wstring> SCANNER_SETTINGS = {
    L"TermChar1",          L"TermChar2",    L"MaxTimeScanAhead",   L"BufferDataTimeout",
    L"CleanPrefixedChars", L"VerboseDebug", L"CleanNonPrintables", L"CharSet"};

// The record of the last synchronisation; guarded by the comm-port allocation's lock.
CommClientSettings previousCommClientSettings;
bool commClientSettingsSynced = false;

bool isConnectionSetting(const std::wstring& setting) {
    return std::find(CONNECTION_SETTINGS.begin(), CONNECTION_SETTINGS.end(), setting) !=
           CONNECTION_SETTINGS.end();
}

const OriginValues& entryOf(const CommClientSettings& record, const std::wstring& name) {
    static const OriginValues none;
    const auto it = record.find(name);
    return it == record.end() ? none : it->second;
}

void writeMirror(const std::wstring& name, const std::wstring& setting, const std::wstring& value) {
    VextrelInProcessModule::writeDeviceConfigRegistryValue(name, registryMirrorValue(setting, value));
}

} // namespace

std::wstring commClientName(unsigned index) {
    return index < COMM_CLIENT_COUNT ? CLIENT_NAMES[index] : L"";
}

const std::vector<std::wstring>& channelSettingNames() {
    return CHANNEL_SETTINGS;
}

const std::vector<std::wstring>& connectionSettingNames() {
    return CONNECTION_SETTINGS;
}

std::vector<std::wstring> settingNamesForClient(const std::wstring& client) {
    std::vector<std::wstring> names{L"Port"};
    names.insert(names.end(), CHANNEL_SETTINGS.begin(), CHANNEL_SETTINGS.end());
    if (client == CLIENT_NAMES[COMM_CLIENT_BARCODE])
        names.insert(names.end(), SCANNER_SETTINGS.begin(), SCANNER_SETTINGS.end());
    return names;
}

std::wstring registryMirrorValue(const std::wstring& setting, const std::wstring& value) {
    if (setting != SECURITY_PIN_SETTING)
        return value;
    const std::string bytes = DidaruzuDovodoro::OSIL::narrow(value);
    unsigned char digest[16];
    DidaruzuDovodoro::OSIL::md5Digest(bytes.data(), bytes.size(), digest);
    return L"md5:" + DidaruzuDovodoro::OSIL::widen(DidaruzuDovodoro::OSIL::md5Hex(digest));
}

void collectCommClientSettings(CommClientSettings& record) {
    for (unsigned index = 0; index < COMM_CLIENT_COUNT; ++index) {
        const std::wstring client = CLIENT_NAMES[index];
        for (const auto& setting : settingNamesForClient(client)) {
            OriginValues inner;
            if (VextrelInProcessModule::getConfigParamWithOrigin(client + setting, inner) && !inner.empty())
                record[client + setting] = inner;
        }
    }
}

void commSettingsChange(unsigned client, const CommClientSettings& current,
                        const CommClientSettings& previous, int& state, unsigned& origin) {
    state = SETTINGS_UNCHANGED;
    origin = NO_ORIGIN;
    const std::wstring name = commClientName(client);

    unsigned recorded = NO_ORIGIN;
    std::wstring source;
    if (VextrelInProcessModule::readDeviceConfigRegistryValue(name + L"Source", source)) {
        for (unsigned o = 0; o < NO_ORIGIN; ++o) {
            if (source == VextrelInProcessModule::getConfigOriginName(o)) {
                recorded = o;
                break;
            }
        }
    }

    for (const auto& setting : CONNECTION_SETTINGS) {
        const OriginValues& cur = entryOf(current, name + setting);
        const OriginValues& prev = entryOf(previous, name + setting);
        bool same = false;
        for (unsigned o = 0; o < NO_ORIGIN; ++o) {
            const auto c = cur.find(o);
            const auto p = prev.find(o);
            if (c == cur.end()) {
                if (p != prev.end() && state == SETTINGS_UNCHANGED && o == recorded && !same) {
                    state = SETTINGS_SOURCE_GONE;
                    origin = o;
                }
            } else if (p != prev.end() && p->second == c->second) {
                if (o == recorded) {
                    same = true;
                    if (state == SETTINGS_SOURCE_GONE) {
                        state = SETTINGS_CHANGED;
                        origin = o;
                    }
                }
            } else {
                state = SETTINGS_CHANGED;
                if (o < origin)
                    origin = o;
            }
        }
    }
}

void storeCommClientSettings(unsigned client, const CommClientSettings& current, const int& state,
                             unsigned origin) {
    const std::wstring name = commClientName(client);
    bool sourceMissing = true;
    if (!commClientSettingsSynced) {
        std::wstring ignored;
        sourceMissing = !VextrelInProcessModule::readDeviceConfigRegistryValue(name + L"Source", ignored);
    }

    for (const auto& setting : settingNamesForClient(name)) {
        const std::wstring valueName = name + setting;
        if (isConnectionSetting(setting)) {
            if (!sourceMissing)
                continue;
            if (state == SETTINGS_CHANGED) {
                const OriginValues& entry = entryOf(current, valueName);
                const auto it = entry.find(origin);
                if (it != entry.end())
                    writeMirror(valueName, setting, it->second);
                else
                    VextrelInProcessModule::deleteDeviceConfigRegistryValue(valueName);
            } else if (state == SETTINGS_SOURCE_GONE) {
                VextrelInProcessModule::deleteDeviceConfigRegistryValue(valueName);
            }
        } else {
            std::wstring value;
            if (VextrelInProcessModule::getModuleConfigString(valueName, value))
                writeMirror(valueName, setting, value);
            else
                VextrelInProcessModule::deleteDeviceConfigRegistryValue(valueName);
        }
    }

    if (sourceMissing) {
        if (state == SETTINGS_CHANGED)
            VextrelInProcessModule::writeDeviceConfigRegistryValue(
                name + L"Source", VextrelInProcessModule::getConfigOriginName(origin));
        else if (state == SETTINGS_SOURCE_GONE)
            VextrelInProcessModule::deleteDeviceConfigRegistryValue(name + L"Source");
    }
}

void resetCommClientSettingsRecord() {
    previousCommClientSettings.clear();
    commClientSettingsSynced = false;
}

void syncCommClientSettings() {
    CommClientSettings current;
    collectCommClientSettings(current);
    for (unsigned index = 0; index < COMM_CLIENT_COUNT; ++index) {
        int state = SETTINGS_UNCHANGED;
        unsigned origin = NO_ORIGIN;
        commSettingsChange(index, current, previousCommClientSettings, state, origin);
        storeCommClientSettings(index, current, state, origin);
    }
    previousCommClientSettings = std::move(current);
    commClientSettingsSynced = true;

    const auto api = currentRecord();
    if (!api)
        return;
    if (const auto persistence = findService<DidaruzuDovodoro::RegistryPersistenceServiceV1>(
            api->serviceDirectory, DidaruzuDovodoro::RegistryPersistenceServiceV1::REGISTRATION_NAME))
        persistence->persist();
    else
        log(*api, LogLevel::Warn, L"Failed to get Registry Persistence Service");
}

} // namespace VextrelApplication::Bridge

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;

QXLD_API bool QXLD_ClearPairingConfigParams(const char* client) {
    return bridgeCall("QXLD_ClearPairingConfigParams", false, [&](ApiInterface& api) {
        const auto module = currentModule();
        if (!client || !module)
            return false;
        const std::wstring name = DidaruzuDovodoro::OSIL::widen(client);
        for (const auto& setting : CONNECTION_SETTINGS) {
            VextrelInProcessModule::deleteModuleConfigValue(name + setting);
            VextrelInProcessModule::deleteDeviceConfigRegistryValue(name + setting);
        }
        VextrelInProcessModule::deleteDeviceConfigRegistryValue(name + L"Source");
        VextrelInProcessModule::deleteModuleConfigValue(name + L"Port");
        if (const auto listener = api.bluetoothListener.lock())
            listener->removeChannelStatus(name);
        return true;
    });
}

QXLD_API bool QXLD_ClearPairing(const char* client) {
    const bool result = QXLD_ClearPairingConfigParams(client);
    bridgeCall("QXLD_ClearPairing", [&](ApiInterface& api) {
        if (client && std::string_view(client) == "Headset")
            if (const auto pairing = api.ombraPairingService.lock())
                pairing->clearPairing();
    });
    return result;
}
