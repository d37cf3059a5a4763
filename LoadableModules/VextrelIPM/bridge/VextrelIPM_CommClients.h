// Comm clients: the eight named uses of a comm port, their setting names, the settings record
// that the device registry mirrors, and the clearing of a client's stored connection settings.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_CommClients.h"

#include <map>
#include <string>
#include <vector>

namespace VextrelApplication::Bridge {

// Client indexes; the name is the proxy channel name and the prefix of the client's parameters.
enum CommClient : unsigned {
    COMM_CLIENT_BARCODE = 0,
    COMM_CLIENT_PRINTER = 1,
    COMM_CLIENT_HEADSET = 2,
    COMM_CLIENT_RFID = 3,
    COMM_CLIENT_TRAIN_DEVICE = 4,
    COMM_CLIENT_SERIAL_CONFIG = 5,
    COMM_CLIENT_DEBUG = 6,
    COMM_CLIENT_DISPLAY = 7,
};
inline constexpr unsigned COMM_CLIENT_COUNT = 8;

// The client's name; empty above 7.
std::wstring commClientName(unsigned index);

// The 18 channel setting names and the 8 connection settings among them, in their order.
const std::vector<std::wstring>& channelSettingNames();
const std::vector<std::wstring>& connectionSettingNames();
// The pairing PIN's setting; its registry mirror holds a digest, never the PIN.
inline constexpr wchar_t SECURITY_PIN_SETTING[] = L"Bt_SecurityPIN";

// "Port", the channel settings and, for "Barcode", the scanner settings.
std::vector<std::wstring> settingNamesForClient(const std::wstring& client);

// Parameter name -> (configuration origin -> text): the origin supplying the effective value.
using OriginValues = std::map<unsigned, std::wstring>;
using CommClientSettings = std::map<std::wstring, OriginValues>;

// Change verdicts of commSettingsChange; NO_ORIGIN until a verdict names one.
inline constexpr int SETTINGS_CHANGED = 0;
inline constexpr int SETTINGS_SOURCE_GONE = 1;
inline constexpr int SETTINGS_UNCHANGED = 2;
inline constexpr unsigned NO_ORIGIN = 9;

void collectCommClientSettings(CommClientSettings& record);
void commSettingsChange(unsigned client, const CommClientSettings& current,
                        const CommClientSettings& previous, int& state, unsigned& origin);
void storeCommClientSettings(unsigned client, const CommClientSettings& current, const int& state,
                             unsigned origin);
// Mirrors every client's settings into the device registry and asks the registry persistence
// service to persist them. Callers serialise it (the comm-port allocation's lock).
void syncCommClientSettings();
// Empties the record of the last synchronisation (the next one is a first run). Callers serialise
// it as above.
void resetCommClientSettingsRecord();

// The text the registry mirror holds for a setting: the value itself, but for the PIN
// "md5:" and the digest of its UTF-8 bytes, so the mirror shows that a PIN is set and when it
// changes without holding it.
std::wstring registryMirrorValue(const std::wstring& setting, const std::wstring& value);

} // namespace VextrelApplication::Bridge
