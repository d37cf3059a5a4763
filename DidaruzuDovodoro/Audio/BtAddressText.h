// Text forms of 48-bit Bluetooth device addresses and of 128-bit service-class GUIDs, shared by
// the Bluetooth channels, the device discovery and their tools.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::Audio {

// "001A7DDA7113": 12 upper-case hex digits, most significant byte first. Bits above 47 are not
// written.
std::wstring btAddressToText(uint64_t address);
// "00:1A:7D:DA:71:13".
std::wstring btAddressToColonText(uint64_t address);
// Leading blanks are skipped; then at least 12 hex digits ending at a blank or at the end of the
// text, read as one number that must fit 48 bits. Anything else throws std::runtime_error
// "Couldn't GetBA in getBtAddr".
uint64_t btAddressFromText(const std::wstring& text);

// A service-class UUID in network byte order: Data1 as 4 bytes, Data2 and Data3 as 2 bytes each,
// most significant byte first, then the 8 bytes of Data4.
using BtUuid = std::array<uint8_t, 16>;

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in hex of either case, optionally followed by white
// space; braces and any other text are refused. False, with out zeroed, when it does not parse.
bool parseBtGuid(const std::wstring& text, BtUuid& out);
// The upper-case text that parseBtGuid reads.
std::wstring formatBtGuid(const BtUuid& uuid);

// The serial port profile, the default service class of a channel.
extern const wchar_t* const SERIAL_PORT_GUID_TEXT;
// The wireless headset's service class.
extern const wchar_t* const HEADSET_GUID_TEXT;

} // namespace DidaruzuDovodoro::Audio
