// The retry policy of profile downloads.
#include "LoadableModules/VextrelIPM/Mgmt/actions/ProfileLoadRetry.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpTransfer.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <algorithm>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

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
    return httpStatus == HostLink::HTTP_STATUS_SERVICE_UNAVAILABLE ||
           transferResult == CURLE_COULDNT_CONNECT || transferResult == CURLE_OPERATION_TIMEDOUT;
}

bool ProfileLoadRetry::retry(int32_t httpStatus, int32_t transferResult) {
    if (transferResult == 0 && httpStatus == HostLink::HTTP_STATUS_OK)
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
