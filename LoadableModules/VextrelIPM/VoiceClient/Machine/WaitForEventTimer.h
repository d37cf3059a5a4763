// The dialogue's state timer and the clock it reads. The timer runs nothing itself: the wait is
// measured against the clock whenever an operation asks, and the engine turns the current state's
// wait into the time-out of its message receive. The clock is 64-bit, so a deadline never wraps;
// tests give the machine a clock they step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
}

// Steady milliseconds. sleepMs blocks the calling thread for that long by this clock (a stepped
// clock may return at once having advanced itself).
class DialogueClock {
public:
    virtual ~DialogueClock() = default;
    virtual uint64_t nowMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;

    // The process's steady clock.
    static std::shared_ptr<DialogueClock> steady();
};

// Every operation writes info lines; no lock of its own (used under the machine's lock or on the
// engine's thread).
class WaitForEventTimer {
public:
    static constexpr uint64_t NEVER = UINT64_MAX;

    explicit WaitForEventTimer(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                               std::shared_ptr<DialogueClock> clock = DialogueClock::steady());
    WaitForEventTimer(const WaitForEventTimer&) = delete;
    WaitForEventTimer& operator=(const WaitForEventTimer&) = delete;

    // -1 waits for ever; counts from the next resetTimer.
    void setMsToWait(int32_t ms);
    // Starts the wait now (never ends with -1) and clears paused.
    void resetTimer();
    void resetTimeoutCount();
    uint32_t getExpiredCount();
    // now >= expiry; paused plays no part.
    bool isExpired();
    // Counts one expiry when expired; does not restart.
    void update();
    // Infinite wait, restarted, count cleared.
    void stop();
    // -1 when paused or infinite, 0 once expired, else the milliseconds left.
    int32_t getMsLeftToWait();
    // Until the next resetTimer.
    void pause() { m_paused = true; }

    int32_t getMsToWait() const { return m_msToWait; }
    bool isPaused() const { return m_paused; }
    uint64_t getExpiryTick() const { return m_expiryTick; }
    const std::shared_ptr<DialogueClock>& getClock() const { return m_clock; }

private:
    void log(const std::wstring& text);

    uint64_t m_expiryTick = NEVER;
    int32_t m_msToWait = -1;
    bool m_paused = false;
    uint32_t m_expiredCount = 0;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<DialogueClock> m_clock;
};
