// The retry policy a resource download consults after each failed attempt, and the one the
// management service's task-package, template and voice-module downloads use.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace DidaruzuDovodoro {
class Logger;
}

namespace Vextrel {

class Retry {
public:
    // How a pause between attempts is spent: waits up to the given milliseconds and returns at
    // once when wake() is called. The default waits on the policy's own event; tests pass one
    // that records the pause and returns.
    using PauseFunction = std::function<void(uint32_t milliseconds)>;

    Retry();
    virtual ~Retry();
    Retry(const Retry&) = delete;
    Retry& operator=(const Retry&) = delete;

    // Called by the download after an attempt with its HTTP status (99 when the transfer itself
    // failed) and the transfer library's result code. True: try again (the pause is over);
    // false: the download ends. Runs on the downloading thread and may block for the pause.
    virtual bool retry(int32_t httpStatus, int32_t transferResult) = 0;

    // Stops further attempts; callable from any thread. A pause in progress ends at once and the
    // next decision is false.
    void cancelRetries();
    bool retriesCancelled() const { return m_cancelled.load(); }

    void setPauseFunction(PauseFunction pause) { m_pause = std::move(pause); }

protected:
    // Spends one pause; false when the retries were cancelled before or during it.
    bool pause(uint32_t milliseconds);

private:
    std::atomic<bool> m_cancelled{false};
    DidaruzuDovodoro::OSIL::Event m_wake{true, false};
    PauseFunction m_pause;
};

// Retries a busy server (HTTP 503), a refused connection (7) and a time-out (28):
// "ResourceMgrNumRetries" (default 20) times "ResourceMgrRetryTimeout" seconds (default 3) apart;
// with both defaults a second phase of 24 more attempts 10 s apart follows (354 when the terminal
// was in the charger when the policy was made).
class TaskOperLoadRetry : public Retry {
public:
    explicit TaskOperLoadRetry(std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    bool retry(int32_t httpStatus, int32_t transferResult) override;
    static bool isRetryableStatus(int32_t httpStatus, int32_t transferResult);

    int32_t attempts() const { return m_attempts; }
    int32_t retryTimeoutSeconds() const { return m_retryTimeout; }
    int32_t numberOfRetries() const { return m_numRetries; }
    int32_t extendedWaitSeconds() const { return m_extendedWait; }
    int32_t extendedRetries() const { return m_extendedRetries; }

private:
    int32_t m_attempts = 0;
    int32_t m_retryTimeout = 3;
    int32_t m_numRetries = 20;
    int32_t m_extendedWait = 0;
    int32_t m_extendedRetries = 0;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace Vextrel
