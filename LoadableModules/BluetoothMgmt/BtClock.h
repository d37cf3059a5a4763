// The clock the Bluetooth code measures and sleeps by; tests give a fake one.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"

namespace BluetoothMgmt {

using BtClock = DidaruzuDovodoro::OSIL::InjectableClock;

} // namespace BluetoothMgmt
