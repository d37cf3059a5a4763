// One C callback that platform threads call while terminal-library threads install and remove it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

namespace VextrelApplication {

namespace detail {
// The slots whose callback the calling thread is running, innermost first.
struct SlotCall {
    const void* slot;
    SlotCall* outer;
};
inline thread_local SlotCall* innermostSlotCall = nullptr;

inline bool isCallingSlot(const void* slot) {
    for (const SlotCall* call = innermostSlotCall; call; call = call->outer)
        if (call->slot == slot)
            return true;
    return false;
}
} // namespace detail

// Calls never run under a lock. set() returns only after every call on another thread through
// the pointer it replaced has returned: once set(nullptr) returns, the old function is not
// running and will not be called again. A callback may call set() of its own slot (that call does
// not wait for itself), but it must not wait for a thread that is inside set() of the same slot.
// Calls that start while set() waits use the new pointer and do not hold it up.
template <class Function> class CallbackSlot {
public:
    CallbackSlot() = default;
    CallbackSlot(const CallbackSlot&) = delete;
    CallbackSlot& operator=(const CallbackSlot&) = delete;

    void set(Function function) {
        if (detail::isCallingSlot(this)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_function = function;
            return;
        }
        std::lock_guard<std::mutex> writer(m_writerMutex);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_function = function;
        const unsigned replacedPhase = m_phase;
        m_phase ^= 1u;
        m_drained.wait(lock, [&] { return m_running[replacedPhase] == 0; });
    }

    bool isSet() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_function != nullptr;
    }

    // Calls the installed function; false (nothing called) when none is installed.
    template <class... Args> bool call(Args&&... args) {
        Function function;
        unsigned phase;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            function = m_function;
            if (!function)
                return false;
            phase = m_phase;
            ++m_running[phase];
        }
        Running running(*this, phase);
        function(std::forward<Args>(args)...);
        return true;
    }

private:
    class Running {
    public:
        Running(CallbackSlot& slot, unsigned phase) : m_slot(slot), m_phase(phase), m_call{&slot, nullptr} {
            m_call.outer = detail::innermostSlotCall;
            detail::innermostSlotCall = &m_call;
        }
        ~Running() {
            detail::innermostSlotCall = m_call.outer;
            std::lock_guard<std::mutex> lock(m_slot.m_mutex);
            if (--m_slot.m_running[m_phase] == 0)
                m_slot.m_drained.notify_all();
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        CallbackSlot& m_slot;
        unsigned m_phase;
        detail::SlotCall m_call;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_drained;
    std::mutex m_writerMutex; // one waiting set() at a time, so two phases suffice
    Function m_function = nullptr;
    unsigned m_phase = 0;
    unsigned m_running[2] = {0, 0};
};

} // namespace VextrelApplication
