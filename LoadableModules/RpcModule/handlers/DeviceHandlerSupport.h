// Helpers shared by the device namespaces: parameter presence, log texts of params, and the wait
// for a service to report the state a request asked for.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>

namespace RpcModule {

// The wait of a state change: the state is read at once, then every 50 ms until it has the wanted
// value or more than 10 s have passed.
inline constexpr uint64_t STATE_WAIT_LIMIT_MS = 10000;
inline constexpr uint32_t STATE_WAIT_INTERVAL_MS = 50;

// False when the limit passed without `query` answering `wanted`.
template <class Query>
bool waitForState(const DidaruzuDovodoro::OSIL::InjectableClock& clock, Query query, bool wanted) {
    const uint64_t start = clock.nowMs();
    while (query() != wanted) {
        if (clock.nowMs() - start > STATE_WAIT_LIMIT_MS)
            return false;
        clock.sleepMs(STATE_WAIT_INTERVAL_MS);
    }
    return true;
}

// No positional params: absent, an empty array, or anything that is not an array.
inline bool hasNoParams(const Json::Value& params) {
    return !params.isArray() || params.empty();
}

inline void warnLine(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger, const std::wstring& text) {
    BRONTHEIM_LOG(logger, warn, text);
}

} // namespace RpcModule
