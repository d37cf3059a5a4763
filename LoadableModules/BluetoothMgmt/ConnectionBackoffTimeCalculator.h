// The growing delay between the reconnect attempts of an initiator channel.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace BluetoothMgmt {

// Each failed attempt waits one increment longer than the one before, up to the maximum; reset
// after a connection starts over. Both figures are read once, at construction, from
// "Bt_maxReconnectTimeout" (default 30000, 0..600000) and "Bt_backoffTimeIncrement" (default
// 5000, 0..60000); a value outside its range, negative ones included, becomes the upper limit.
// nextDelay, reset and current may be called from any thread.
class ConnectionBackoffTimeCalculator {
public:
    static constexpr int32_t DEFAULT_MAX_TIMEOUT_MS = 30000;
    static constexpr int32_t MAX_TIMEOUT_LIMIT_MS = 600000;
    static constexpr int32_t DEFAULT_INCREMENT_MS = 5000;
    static constexpr int32_t INCREMENT_LIMIT_MS = 60000;

    ConnectionBackoffTimeCalculator(std::weak_ptr<ConfigParamSvcV1> configParams,
                                    std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    int32_t getReconnectMaxTimeoutMs();
    int32_t getReconnectDelayIncrement();

    // The next delay: current grown by the increment, at most the maximum.
    int32_t nextDelay();
    void reset();
    int32_t maximum() const { return m_maximum; }
    int32_t current() const;

private:
    int32_t readParam(const wchar_t* name, int32_t defaultValue, int32_t limit, const wchar_t* caller);

    std::weak_ptr<ConfigParamSvcV1> m_configParams;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    int32_t m_maximum;
    int32_t m_increment;
    mutable std::mutex m_mutex;
    int32_t m_current = 0;
};

} // namespace BluetoothMgmt
