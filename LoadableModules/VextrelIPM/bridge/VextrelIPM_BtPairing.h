// Bluetooth pairings of the printer, bar-code scanner, headset and display: set by the
// management server, stored as the comm clients' parameters, reported back.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstring>
#include <string>

// Every field a zero-terminated UTF-8 text; texts that do not fit are cut at a character boundary.
struct BluetoothPairingInfo {
    char pairingSource[21];
    char mode[21]; // "Initiate" or "Listen", any case
    char address[21];
    char deviceName[249];
    char securityKey[21];
    char status[21];
    char connectTime[21];
};

// deviceType "headset", "display", or a comm client ("printer", "barcode"). True when the pairing
// was taken over; for a comm client, the outcome of storing or clearing it.
QXLD_API bool QXLD_SetBluetoothPairing(const char* deviceType, const BluetoothPairingInfo* info);
// Stores the pairing as the client's parameters; true when written (single failed writes are
// only logged).
QXLD_API bool QXLD_CreateBluetoothPairing(const char* client, const BluetoothPairingInfo* info);
// Fills info from the stored parameters and the live channel status; true when something was found.
QXLD_API bool QXLD_RequestBluetoothPairing(const char* client, BluetoothPairingInfo* info);

namespace VextrelApplication::Bridge {

// The canonical spelling of a comm client name given in any case; throws for an unknown name.
std::wstring portNameForPairing(const char* client);
bool isBluetoothPairingInfoEmpty(const BluetoothPairingInfo* info);
std::wstring getHeadsetPairingSourceName();
bool getDisplayPairingInfo(BluetoothPairingInfo* info);

// A comm client's stored parameter (device registry mirror), for the PIN the configuration's
// value. False when it is not stored.
bool readPairingParam(const std::wstring& client, const std::wstring& setting, std::wstring& value);

// A UTF-8 field of a caller's pairing record, read up to its terminator or its end.
template <std::size_t N> std::wstring fieldText(const char (&field)[N]) {
    return DidaruzuDovodoro::OSIL::widen(std::string(field, strnlen(field, N)));
}
// Writes text into the field, cut to fit at a character boundary and terminated.
template <std::size_t N> void setField(char (&field)[N], const std::wstring& text) {
    copyBoundedUtf8(field, N, text);
}

} // namespace VextrelApplication::Bridge
