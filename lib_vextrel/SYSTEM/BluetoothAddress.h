// A Bluetooth device address in its canonical form, twelve upper-case hexadecimal digits: the
// foundation's address with the terminal library's names.
#pragma once

#include "DidaruzuDovodoro/Audio/BtAddress.h"

#include <string>

class BluetoothAddress : public DidaruzuDovodoro::Audio::BtAddress {
public:
    BluetoothAddress() = default;
    // Any case, ':' and blanks allowed; throws std::invalid_argument "Got invalid BT address
    // argument: <char>" or "Detected invalid BT Address: <text>".
    explicit BluetoothAddress(const char* text) : BtAddress(std::string(text ? text : "")) {}
    explicit BluetoothAddress(const std::wstring& text) : BtAddress(text) {}
    BluetoothAddress& operator=(const std::wstring& text) {
        BtAddress::operator=(BtAddress(text));
        return *this;
    }

    // "00:1A:7D:DA:71:13", empty for an empty address.
    void toColonString(std::wstring& out) const { out = toText(); }
};
