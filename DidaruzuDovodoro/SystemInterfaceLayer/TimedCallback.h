// A one-shot or periodic timer calling a function object; all timers share one service thread.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace DidaruzuDovodoro::OSIL {

namespace detail {
struct TimedCallbackState;
}

class TimedCallback {
public:
    using Functor = std::function<void()>;

    explicit TimedCallback(std::shared_ptr<Logger> logger);
    // Stops the timer; returns only when no call of its functor is running any more
    // (unless destroyed from inside that call).
    ~TimedCallback();
    TimedCallback(const TimedCallback&) = delete;
    TimedCallback& operator=(const TimedCallback&) = delete;

    // Stops a timer that is still set, then calls the functor after delayMs, and every delayMs
    // after that unless oneShot. The functor runs on the timer thread under this object's lock
    // and may call stop or start. A delay of 0 or above MAXIMUM_DELAY_MS cannot be set: logged
    // and thrown as std::runtime_error.
    void start(std::shared_ptr<Functor> functor, uint32_t delayMs, bool oneShot);
    void start(Functor functor, uint32_t delayMs, bool oneShot);

    // Clears a set timer and releases the functor.
    void stop();

    // True while a timer is set (a one-shot timer until its call has returned).
    bool isRunning() const;
    bool isActive() const { return isRunning(); }

    // The timer resolution used for a delay: a tenth of it, kept within 5 to 500 ms.
    static uint32_t resolutionFor(uint32_t delayMs);

    static constexpr uint32_t MAXIMUM_DELAY_MS = 1000000;

private:
    std::shared_ptr<detail::TimedCallbackState> m_state;
};

} // namespace DidaruzuDovodoro::OSIL
