// The retry policy of profile downloads: a busy server, a refused connection or a time-out is
// tried again "ResourceMgrNumRetries" (500) times, "ResourceMgrRetryTimeout" (30) seconds apart.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/service/Retry.h"

#include <cstdint>
#include <memory>

namespace Vextrel {

class ProfileLoadRetry : public Retry {
public:
    static constexpr int32_t DEFAULT_RETRY_TIMEOUT = 30;
    static constexpr int32_t DEFAULT_NUM_RETRIES = 500;

    // Reads both settings once.
    explicit ProfileLoadRetry(std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    // False for a successful attempt; otherwise pauses and grants another attempt while the
    // failure is retryable and retries are left. A cancel during the pause ends the download.
    bool retry(int32_t httpStatus, int32_t transferResult) override;
    // HTTP 503, or the transfer results 7 (could not connect) and 28 (timed out).
    static bool isRetryableStatus(int32_t httpStatus, int32_t transferResult);

    int32_t attempts() const { return m_attempts; }
    int32_t retryTimeoutSeconds() const { return m_retryTimeout; }
    int32_t numberOfRetries() const { return m_numRetries; }

private:
    int32_t m_attempts = 0;
    int32_t m_retryTimeout = DEFAULT_RETRY_TIMEOUT;
    int32_t m_numRetries = DEFAULT_NUM_RETRIES;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace Vextrel
