// The serial-port-profile service record that an acceptor channel publishes while it waits for a
// client, and its publication and removal through the stack.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/BluetoothMgmt/BtConnectionSettings.h"
#include "Platform/Bluetooth/BtStack.h"

#include <array>
#include <cstdint>
#include <vector>

namespace BluetoothMgmt {

// Size of the record buildSppRecord makes.
constexpr size_t SPP_RECORD_SIZE = 63;

// The 63-byte SDP record (data elements, big-endian): ServiceClassIDList with the one UUID-128,
// ProtocolDescriptorList L2CAP + RFCOMM with the channel, LanguageBaseAttributeIDList "en"/UTF-8
// at 0x0100, ServiceName "SSA".
std::vector<uint8_t> buildSppRecord(const std::array<uint8_t, 16>& serviceClass, uint8_t channel);

// Publishes the record for the RFCOMM port's low byte with the settings' service class (the
// serial port GUID without one). Keeps the published record in settings.sdpRecord and sets
// sdpVersion 1 and sdpRecordHandle 0. Failures are logged and thrown as std::runtime_error.
void publishSppRecord(DidaruzuDovodoro::Logger& logger, DidaruzuDovodoro::Platform::Bluetooth::BtStack& stack,
                      BtConnectionSettings& settings, int port);

// Removes the record kept in the settings (nothing without one); failures are only logged. The settings keep
// the record until they are replaced or reset.
void removeSppRecord(DidaruzuDovodoro::Logger& logger, DidaruzuDovodoro::Platform::Bluetooth::BtStack& stack,
                     BtConnectionSettings& settings);

} // namespace BluetoothMgmt
