// The retry policies of resource downloads.
#include "LoadableModules/VextrelIPM/Mgmt/service/Retry.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpTransfer.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/EVENT.h"

#include <string>

namespace Vextrel {

namespace {

constexpr int32_t DEFAULT_RETRY_TIMEOUT = 3;
constexpr int32_t DEFAULT_NUM_RETRIES = 20;
constexpr int32_t EXTENDED_WAIT_SECONDS = 10;
constexpr int32_t EXTENDED_RETRIES = 24;
constexpr int32_t EXTENDED_RETRIES_IN_CHARGER = 354;

int32_t readIntParam(const char* name, int32_t defaultValue) {
    int value = defaultValue;
    CONFIG_getIntParam(name, &value, defaultValue);
    return value;
}

} // namespace

Retry::Retry() = default;
Retry::~Retry() = default;

void Retry::cancelRetries() {
    m_cancelled.store(true);
    m_wake.set();
}

bool Retry::pause(uint32_t milliseconds) {
    if (m_cancelled.load())
        return false;
    if (m_pause)
        m_pause(milliseconds);
    else
        m_wake.waitForSingle(milliseconds);
    return !m_cancelled.load();
}

TaskOperLoadRetry::TaskOperLoadRetry(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {
    m_retryTimeout = readIntParam("ResourceMgrRetryTimeout", DEFAULT_RETRY_TIMEOUT);
    m_numRetries = readIntParam("ResourceMgrNumRetries", DEFAULT_NUM_RETRIES);
    // The second phase exists with the default count; its pause is 10 s with the default
    // time-out, and the configured time-out otherwise.
    m_extendedWait = m_retryTimeout == DEFAULT_RETRY_TIMEOUT ? EXTENDED_WAIT_SECONDS : m_retryTimeout;
    if (m_numRetries == DEFAULT_NUM_RETRIES)
        m_extendedRetries =
            EVENT_getTerminalPowerState() == TermInCharger ? EXTENDED_RETRIES_IN_CHARGER : EXTENDED_RETRIES;
}

bool TaskOperLoadRetry::isRetryableStatus(int32_t httpStatus, int32_t transferResult) {
    return httpStatus == HostLink::HTTP_STATUS_SERVICE_UNAVAILABLE ||
           transferResult == CURLE_COULDNT_CONNECT || transferResult == CURLE_OPERATION_TIMEDOUT;
}

bool TaskOperLoadRetry::retry(int32_t httpStatus, int32_t transferResult) {
    const bool logging = m_logger != nullptr;
    if (retriesCancelled()) {
        if (logging)
            m_logger->info(L"[retry] Resource Manager get, not retrying, retries cancelled");
        return false;
    }
    if (transferResult == 0 && httpStatus == HostLink::HTTP_STATUS_OK)
        return false;
    if (!isRetryableStatus(httpStatus, transferResult)) {
        if (logging)
            m_logger->error(L"[retry] Resource Manager get, not retrying, HTTP Error = " +
                            std::to_wstring(httpStatus) + L"Lib Curl Error = " +
                            std::to_wstring(transferResult));
        return false;
    }
    int32_t seconds = 0;
    if (m_attempts < m_numRetries) {
        seconds = m_retryTimeout;
    } else if (m_attempts < m_numRetries + m_extendedRetries) {
        seconds = m_extendedWait;
    } else {
        if (logging)
            m_logger->error(L"[retry] Resource Manager get, retries are exhausted, number of attempts = " +
                            std::to_wstring(m_attempts));
        return false;
    }
    if (!pause(static_cast<uint32_t>(seconds > 0 ? seconds : 0) * 1000u)) {
        if (logging)
            m_logger->info(L"[retry] Resource Manager get, not retrying, retries cancelled");
        return false;
    }
    ++m_attempts;
    if (logging)
        m_logger->info(L"[retry] Resource Manager get, retrying, attempt = " + std::to_wstring(m_attempts));
    return true;
}

} // namespace Vextrel
