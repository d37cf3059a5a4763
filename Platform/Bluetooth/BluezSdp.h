// SDP queries of a remote device through libbluetooth: whether it offers a service class and on
// which RFCOMM channel.
#pragma once

#include "Platform/Bluetooth/BtStack.h"

namespace DidaruzuDovodoro::Platform::Bluetooth {

// The RFCOMM channel of the first record of the service class that has one. Returns 0 with
// the channel, ENETUNREACH when the device's SDP server cannot be reached, ECONNREFUSED when no
// record of the class names an RFCOMM channel, or another errno value of the search.
int findRfcommChannel(BtAddr address, const Uuid128& serviceClass, int& channel);

// True when a record of the class exists; false also when the search cannot run.
bool deviceHasServiceClass(BtAddr address, const Uuid128& serviceClass);

} // namespace DidaruzuDovodoro::Platform::Bluetooth
