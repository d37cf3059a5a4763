// The waits of the system heartbeat, so that tests can end each period when they choose.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"

#include <cstdint>
#include <functional>

namespace RpcModule {

inline constexpr uint32_t HEARTBEAT_PERIOD_MS = 30000;

struct HeartbeatClock {
    // Waits on the stop event for up to ms; true when it was signalled (and so consumed).
    std::function<bool(DidaruzuDovodoro::OSIL::Event& stop, uint32_t ms)> waitForStop =
        [](DidaruzuDovodoro::OSIL::Event& stop, uint32_t ms) { return stop.waitForSingle(ms); };
    // The time between two heartbeats.
    uint32_t periodMs = HEARTBEAT_PERIOD_MS;
};

} // namespace RpcModule
