// A process-wide function that tests replace (a clock, a pause, a step at a chosen point): set under
// its lock and read as a copy under it, so that the function itself runs without the lock. Empty
// until a test sets it; the caller then does what it does without one.
#pragma once

#include <functional>
#include <mutex>

namespace DidaruzuDovodoro::OSIL {

template <class Signature> class TestHook {
public:
    void set(std::function<Signature> function) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_function = std::move(function);
    }
    std::function<Signature> get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_function;
    }

private:
    mutable std::mutex m_mutex;
    std::function<Signature> m_function;
};

} // namespace DidaruzuDovodoro::OSIL
