// An object that other threads call while its owner may take it away (an implementation behind a
// proxy, unloaded at shutdown): each call holds the object for its duration, and take() waits,
// once the slot has let go of it, until the calls on it have ended. The owner can then shut down
// what the object works on without a call still running there; calls that come later find the
// slot empty.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

template <class T> class DrainingSlot {
public:
    // One call's hold of the object; empty when the slot was.
    class Use {
    public:
        Use(Use&& other) noexcept : m_slot(std::exchange(other.m_slot, nullptr)), m_object(other.m_object) {}
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        Use& operator=(Use&&) = delete;
        ~Use() {
            if (m_slot)
                m_slot->release();
        }

        explicit operator bool() const { return m_object != nullptr; }
        T* get() const { return m_object; }
        T* operator->() const { return m_object; }
        T& operator*() const { return *m_object; }

    private:
        friend class DrainingSlot;
        Use(DrainingSlot* slot, T* object) : m_slot(slot), m_object(object) {}

        DrainingSlot* m_slot;
        T* m_object;
    };

    DrainingSlot() = default;
    DrainingSlot(const DrainingSlot&) = delete;
    DrainingSlot& operator=(const DrainingSlot&) = delete;
    // Nothing may use or take it any more.
    ~DrainingSlot() = default;

    Use use() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_object)
            return Use(nullptr, nullptr);
        ++m_calls;
        heldByThisThread().push_back(this);
        return Use(this, m_object.get());
    }

    bool holds() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_object != nullptr;
    }

    // Puts the object in; an object already there is taken first (as take()) and returned.
    std::unique_ptr<T> put(std::unique_ptr<T> object) {
        std::unique_ptr<T> previous = take();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_object = std::move(object);
        return previous;
    }

    // Empties the slot and waits until every call on the object has ended but the calling
    // thread's own (a take from inside a call gets the object while that call still holds it).
    std::unique_ptr<T> take() {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::unique_ptr<T> object = std::move(m_object);
        const std::vector<const DrainingSlot*>& held = heldByThisThread();
        const auto own = static_cast<std::size_t>(std::count(held.begin(), held.end(), this));
        m_drained.wait(lock, [&] { return m_calls <= own; });
        return object;
    }

private:
    // The slots whose objects this thread is calling, a call inside a call counted again.
    static std::vector<const DrainingSlot*>& heldByThisThread() {
        thread_local std::vector<const DrainingSlot*> held;
        return held;
    }

    void release() {
        std::vector<const DrainingSlot*>& held = heldByThisThread();
        held.erase(std::find(held.rbegin(), held.rend(), this).base() - 1);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_calls == 0 || !m_object)
            m_drained.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_drained;
    std::unique_ptr<T> m_object;
    std::size_t m_calls = 0;
};

} // namespace DidaruzuDovodoro::OSIL
