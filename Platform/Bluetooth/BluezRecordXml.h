// The XML form of an SDP service record that bluetoothd's ProfileManager1 takes as
// "ServiceRecord", translated element by element from the record's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Platform::Bluetooth {

// The record is one SDP data element sequence of (UUID-less uint16 attribute id, value) pairs,
// as the acceptor's 63-byte record is. Throws std::invalid_argument when the bytes are not such a
// record (truncated element, attribute id that is not a uint16, trailing bytes).
std::string sdpRecordToBluezXml(const std::vector<uint8_t>& record);

} // namespace DidaruzuDovodoro::Platform::Bluetooth
