// Reconnect back-off of the Bluetooth connection thread.
#include "LoadableModules/BluetoothMgmt/ConnectionBackoffTimeCalculator.h"

#include <algorithm>
#include <string>

namespace BluetoothMgmt {

// Works out how long to wait before the next reconnect attempt. Construction reads the maximum and
// the increment through readParam, and nextDelay adds the increment to m_current until the maximum
// caps it: with the defaults 5000, 10000 and so on up to 30000. The initializers already use
// m_configParams and m_logger, so those two must stay declared before the figures. The mutex
// guards m_current alone, as the figures do not change afterwards.
ConnectionBackoffTimeCalculator::ConnectionBackoffTimeCalculator(
    std::weak_ptr<ConfigParamSvcV1> configParams, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_configParams(std::move(configParams)), m_logger(std::move(logger)),
      m_maximum(getReconnectMaxTimeoutMs()), m_increment(getReconnectDelayIncrement()) {}

int32_t ConnectionBackoffTimeCalculator::readParam(const wchar_t* name, int32_t defaultValue, int32_t limit,
                                                   const wchar_t* caller) {
    const auto params = m_configParams.lock();
    if (!params) {
        BRONTHEIM_LOG(m_logger, error,
                      std::wstring(L"ConnectionBackoffTimeCalculator::") + caller +
                          L" couldn't get Config Param Svc");
        return defaultValue;
    }
    int32_t value = defaultValue;
    if (!params->getParamAsInt(name, value))
        return defaultValue;
    // An increment of -1 becomes 60000, so with the default maximum the first delay is already
    // 30000.
    if (value < 0 || value > limit) {
        BRONTHEIM_LOG(m_logger, info,
                      std::wstring(name) + L" of: " + std::to_wstring(value) + L" is invalid. Clamping to: " +
                          std::to_wstring(limit) + L" ms");
        value = limit;
    }
    return value;
}

// Reads the parameter afresh on each call, while maximum() gives the figure kept since
// construction.
int32_t ConnectionBackoffTimeCalculator::getReconnectMaxTimeoutMs() {
    return readParam(L"Bt_maxReconnectTimeout", DEFAULT_MAX_TIMEOUT_MS, MAX_TIMEOUT_LIMIT_MS,
                     L"getReconnectMaxTimeoutMs");
}

int32_t ConnectionBackoffTimeCalculator::getReconnectDelayIncrement() {
    return readParam(L"Bt_backoffTimeIncrement", DEFAULT_INCREMENT_MS, INCREMENT_LIMIT_MS,
                     L"getReconnectDelayIncrement");
}

int32_t ConnectionBackoffTimeCalculator::nextDelay() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both figures are at most their limits, so the sum cannot overflow.
    m_current = std::min(m_current + m_increment, m_maximum);
    return m_current;
}

void ConnectionBackoffTimeCalculator::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current = 0;
}

int32_t ConnectionBackoffTimeCalculator::current() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

} // namespace BluetoothMgmt
