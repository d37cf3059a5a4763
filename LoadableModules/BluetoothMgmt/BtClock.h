// The clock the Bluetooth code measures and sleeps by; tests give a fake one.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <cstdint>
#include <functional>

namespace BluetoothMgmt {

struct BtClock {
    // Monotonic milliseconds.
    std::function<uint64_t()> nowMs = [] { return DidaruzuDovodoro::OSIL::getTickCount64(); };
    std::function<void(uint32_t)> sleepMs = [](uint32_t ms) { DidaruzuDovodoro::OSIL::sleepMs(ms); };
};

} // namespace BluetoothMgmt
