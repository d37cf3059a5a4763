// The BlueZ backend of the Bluetooth stack layer: a real adapter through the kernel's HCI, SDP and
// RFCOMM sockets (libbluetooth) and bluetoothd's D-Bus objects for service records and PIN
// answers.
#pragma once

#include "Platform/Bluetooth/BtStack.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro::Platform::Bluetooth {

struct BluezStackOptions {
    // The D-Bus bus that carries bluetoothd ("org.bluez"); empty = the system bus.
    std::string busAddress;
};

// Always constructs: without an adapter or a bus the operations fail with errno values.
std::shared_ptr<BtStack> createBluezStack();
std::shared_ptr<BtStack> createBluezStack(const BluezStackOptions& options);

} // namespace DidaruzuDovodoro::Platform::Bluetooth
