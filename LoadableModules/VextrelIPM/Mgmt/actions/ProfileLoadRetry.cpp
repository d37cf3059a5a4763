// The retry policy of profile downloads.
#include "LoadableModules/VextrelIPM/Mgmt/actions/ProfileLoadRetry.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <algorithm>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

constexpr int32_t HTTP_OK = 200;
constexpr int32_t HTTP_SERVICE_UNAVAILABLE = 503;
constexpr int32_t CURL_COULDNT_CONNECT = 7;
constexpr int32_t CURL_OPERATION_TIMEDOUT = 28;
// Below the wait's "infinite" value, so that a huge setting still ends.
constexpr uint64_t LONGEST_PAUSE_MS = 0xFFFFFFFEu;

int32_t readIntParam(const char* name, int32_t defaultValue) {
    int value = defaultValue;
    CONFIG_getIntParam(name, &value, defaultValue);
    return value;
}

} // namespace

ProfileLoadRetry::ProfileLoadRetry(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {
    m_retryTimeout = readIntParam("ResourceMgrRetryTimeout", DEFAULT_RETRY_TIMEOUT);
    m_numRetries = readIntParam("ResourceMgrNumRetries", DEFAULT_NUM_RETRIES);
}

bool ProfileLoadRetry::isRetryableStatus(int32_t httpStatus, int32_t transferResult) {
    return httpStatus == HTTP_SERVICE_UNAVAILABLE || transferResult == CURL_COULDNT_CONNECT ||
           transferResult == CURL_OPERATION_TIMEDOUT;
}

bool ProfileLoadRetry::retry(int32_t httpStatus, int32_t transferResult) {
    if (transferResult == 0 && httpStatus == HTTP_OK)
        return false;
    if (m_attempts < m_numRetries && isRetryableStatus(httpStatus, transferResult)) {
        const uint64_t milliseconds =
            std::min<uint64_t>(static_cast<uint64_t>(std::max(m_retryTimeout, 0)) * 1000u, LONGEST_PAUSE_MS);
        if (!pause(static_cast<uint32_t>(milliseconds)))
            return false; // cancelled: the download ends
        ++m_attempts;
        return true;
    }
    log(m_logger, Level::Error, "[retry] Max retry attempts reached or unsupported status");
    return false;
}

} // namespace Vextrel
