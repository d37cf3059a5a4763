// A clock that code measures and sleeps by, so that tests can give a fake one.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <cstdint>
#include <functional>

namespace DidaruzuDovodoro::OSIL {

struct InjectableClock {
    // Monotonic milliseconds.
    std::function<uint64_t()> nowMs = [] { return getTickCount64(); };
    std::function<void(uint32_t)> sleepMs = [](uint32_t ms) { DidaruzuDovodoro::OSIL::sleepMs(ms); };

    // The 32-bit tick of nowMs (wraps after 49.7 days; compare ticks by their difference).
    uint32_t tickMs() const { return static_cast<uint32_t>(nowMs()); }
};

} // namespace DidaruzuDovodoro::OSIL
