// Timed callbacks: one timer service thread per library image runs the expiries of all timers.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TimedCallback.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace DidaruzuDovodoro::OSIL {

namespace detail {

// The TimedCallback object owns this state; the service's closures hold it weakly, so a pending
// timer does not keep it alive.
struct TimedCallbackState {
    Mutex mutex; // recursive: the functor may stop or restart its own timer
    std::shared_ptr<Logger> logger;
    std::shared_ptr<TimedCallback::Functor> functor;
    uint64_t timerId = 0; // 0 while no timer is set
    bool oneShot = false;
};

} // namespace detail

namespace {

using Clock = std::chrono::steady_clock;
using detail::TimedCallbackState;

// Answers whether the timer is still set and periodic after this expiry.
using FireFunction = std::function<bool(uint64_t timerId)>;

class TimerService {
public:
    // Built on first use. Once the destructor has cleared s_alive, callers get null instead of a
    // destroyed service.
    static TimerService* instance() {
        static TimerService service;
        return s_alive ? &service : nullptr;
    }

    ~TimerService() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the mutex so serve cannot check the flag, miss the notification and then
            // wait forever.
            m_stopping = true;
            s_alive = false;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Returns the new timer's id, 0 when the service cannot run.
    uint64_t schedule(FireFunction fire, uint32_t delayMs, uint32_t periodMs) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The thread starts with the first timer. It blocks on m_mutex until this call returns, by
        // which time the timer is in the map.
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { serve(); });
            } catch (const std::system_error&) {
                return 0;
            }
        }
        const uint64_t id = ++m_lastId;
        m_timers.emplace(id,
                         Timer{Clock::now() + std::chrono::milliseconds(delayMs), periodMs, std::move(fire)});
        // The new timer may be due before the one serve is waiting for, so serve has to choose
        // again.
        m_changed.notify_all();
        return id;
    }

    // False when the timer is not set any more (a one-shot timer that has fired).
    bool cancel(uint64_t id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A firing timer has been taken out of the map, so erase would not find it; the flag tells
        // serve not to put it back.
        if (id == m_firing) {
            m_firingCancelled = true;
            return true;
        }
        return m_timers.erase(id) != 0;
    }

private:
    struct Timer {
        Clock::time_point due;
        uint32_t periodMs; // 0 for one-shot
        FireFunction fire;
    };

    void serve() {
        pthread_setname_np(pthread_self(), "TimedCallback");
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            if (m_timers.empty()) {
                m_changed.wait(lock);
                continue;
            }
            auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const auto& a, const auto& b) {
                return a.second.due < b.second.due;
            });
            // A copy: cancel() may erase the entry while we wait, and wait_until reads the time
            // point again when it wakes.
            const Clock::time_point due = next->second.due;
            if (due > Clock::now()) {
                m_changed.wait_until(lock, due);
                continue;
            }
            const uint64_t id = next->first;
            Timer timer = std::move(next->second);
            m_timers.erase(next);
            m_firing = id;
            m_firingCancelled = false;

            // Callers of schedule and cancel hold a state's mutex when they take m_mutex, and
            // expire takes the state's mutex. Firing under m_mutex would reverse that order and
            // could deadlock. One thread runs the functors of all timers, so a slow one delays the
            // others.
            lock.unlock();
            const bool again = timer.fire(id);
            lock.lock();

            m_firing = 0;
            // Re-adding under the same id keeps the id stored in the state valid. With a period of
            // 100 ms, a timer due at 1000 whose call ends at 1350 is next due at 1350, not 1100.
            if (again && timer.periodMs != 0 && !m_firingCancelled && !m_stopping) {
                // A late expiry is not followed by a burst of catch-up calls.
                timer.due = std::max(timer.due + std::chrono::milliseconds(timer.periodMs), Clock::now());
                m_timers.emplace(id, std::move(timer));
            }
        }
    }

    static inline std::atomic<bool> s_alive{true};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uint64_t, Timer> m_timers;
    uint64_t m_lastId = 0;
    uint64_t m_firing = 0;
    bool m_firingCancelled = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// Under the state's lock.
void stopLocked(TimedCallbackState& state) {
    if (state.timerId != 0) {
        TimerService* service = TimerService::instance();
        if (service == nullptr || !service->cancel(state.timerId)) {
            BRONTHEIM_LOG(state.logger, debug, L"Call to timeKillEvent failed in TimedCallback");
        }
        // An expiry already waiting for the state's lock then finds a different id and returns
        // without calling the functor.
        state.timerId = 0;
    }
    state.functor.reset();
}

// Runs on the service thread and holds the state's lock during the functor, so stop from another
// thread waits for a running call to end, while the functor itself can call stop without blocking.
bool expire(const std::weak_ptr<TimedCallbackState>& weakState, uint64_t timerId) {
    auto state = weakState.lock();
    if (!state)
        return false;
    Guard guard(state->mutex);
    if (state->timerId != timerId)
        return false;              // stopped or restarted meanwhile
    auto functor = state->functor; // kept alive even if the call stops the timer
    if (functor && *functor) {
        try {
            (*functor)();
        } catch (const std::exception& e) {
            BRONTHEIM_LOG(state->logger, error, L"TimedCallback caught exception: " + widen(e.what()));
        } catch (...) {
            BRONTHEIM_LOG(state->logger, error, L"TimedCallback caught unknown exception type");
        }
        // If the functor restarted the timer, the id differs and the new timer must be left alone.
        if (state->timerId == timerId && state->oneShot)
            stopLocked(*state);
    } else {
        BRONTHEIM_LOG(state->logger, warn, L"TimedCallback functor to signal was NULL, stopping timer");
        stopLocked(*state);
    }
    return state->timerId == timerId;
}

} // namespace

TimedCallback::TimedCallback(std::shared_ptr<Logger> logger)
    : m_state(std::make_shared<TimedCallbackState>()) {
    m_state->logger = std::move(logger);
}

TimedCallback::~TimedCallback() {
    stop();
}

// The old timer is stopped first, so it stays stopped even when this throws: for a zero delay, one
// above MAXIMUM_DELAY_MS, or a service that cannot run.
void TimedCallback::start(std::shared_ptr<Functor> functor, uint32_t delayMs, bool oneShot) {
    Guard guard(m_state->mutex);
    stopLocked(*m_state);

    TimerService* service = TimerService::instance();
    uint64_t id = 0;
    if (service != nullptr && delayMs != 0 && delayMs <= MAXIMUM_DELAY_MS) {
        std::weak_ptr<TimedCallbackState> weakState = m_state;
        id = service->schedule([weakState](uint64_t timerId) { return expire(weakState, timerId); }, delayMs,
                               oneShot ? 0 : delayMs);
    }
    if (id == 0) {
        BRONTHEIM_LOG(m_state->logger, error, L"Call to timeSetEvent failed in TimedCallback");
        throw std::runtime_error("Call to timeSetEvent failed in TimedCallback");
    }
    m_state->functor = std::move(functor);
    m_state->oneShot = oneShot;
    // The guard is still held, so an expiry that comes before this line waits in expire and then
    // sees the matching id.
    m_state->timerId = id;
}

void TimedCallback::start(Functor functor, uint32_t delayMs, bool oneShot) {
    start(std::make_shared<Functor>(std::move(functor)), delayMs, oneShot);
}

void TimedCallback::stop() {
    Guard guard(m_state->mutex);
    stopLocked(*m_state);
}

bool TimedCallback::isRunning() const {
    Guard guard(m_state->mutex);
    return m_state->timerId != 0;
}

uint32_t TimedCallback::resolutionFor(uint32_t delayMs) {
    // A tenth of the delay, kept within 5 to 500: 20 gives 5, 1000 gives 100 and 60000 gives 500.
    return std::clamp<uint32_t>(delayMs / 10, 5, 500);
}

} // namespace DidaruzuDovodoro::OSIL
