// Bluetooth pairings of the printer, bar-code scanner, headset and display: set by the
// management server, stored as the comm clients' parameters, reported back.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_BtPairing.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstring>
#include <string>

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
