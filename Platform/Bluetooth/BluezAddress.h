// Conversions between the stack layer's forms and BlueZ's: device addresses (bdaddr_t holds the
// least significant byte first), UUIDs, device object paths and errno values.
#pragma once

#include "Platform/Bluetooth/BtStack.h"

#include <bluetooth/bluetooth.h>

#include <optional>
#include <string>

namespace DidaruzuDovodoro::Platform::Bluetooth {

bdaddr_t toBdaddr(BtAddr address);
BtAddr fromBdaddr(const bdaddr_t& address);

// "/org/bluez/hci0/dev_00_1A_7D_DA_71_13" -> 0x001A7DDA7113; nothing for any other path.
std::optional<BtAddr> addressFromDevicePath(const std::string& path);

// "00001101-0000-1000-8000-00805f9b34fb", the form BlueZ's D-Bus options take.
std::string uuidToDbusText(const Uuid128& uuid);

// The errno values of BtStack.h: EHOSTDOWN and EHOSTUNREACH become ENETUNREACH; others pass.
int mapBluezErrno(int code);

} // namespace DidaruzuDovodoro::Platform::Bluetooth
