// A queue whose pop waits for an item: its own lock and an auto-reset "may be non-empty" event.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

// A first-in first-out container over a ring that grows to the most items it ever held and keeps
// that room: a queue whose size stays bounded allocates nothing once warm (a deque allocates a
// block every so many pushes however small it stays). The parts of a deque that
// waitable_queue uses.
template <class T> class ring_deque {
public:
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    T& front() { return m_items[m_first]; }
    void push_back(T item) {
        if (m_size == m_items.size())
            grow();
        m_items[(m_first + m_size) % m_items.size()] = std::move(item);
        ++m_size;
    }
    void pop_front() {
        m_items[m_first] = T();
        m_first = (m_first + 1) % m_items.size();
        --m_size;
    }
    void clear() {
        while (!empty())
            pop_front();
    }

private:
    void grow() {
        std::vector<T> larger(m_items.empty() ? 8 : m_items.size() * 2);
        for (size_t i = 0; i < m_size; ++i)
            larger[i] = std::move(m_items[(m_first + i) % m_items.size()]);
        m_items.swap(larger);
        m_first = 0;
    }

    std::vector<T> m_items;
    size_t m_first = 0;
    size_t m_size = 0;
};

template <class T, class Container = std::deque<T>> class waitable_queue {
public:
    waitable_queue() : m_event(false, false) {}
    waitable_queue(const waitable_queue&) = delete;
    waitable_queue& operator=(const waitable_queue&) = delete;

    void push(const T& item) {
        Guard guard(m_mutex);
        m_container.push_back(item);
        m_event.set();
    }

    void push(T&& item) {
        Guard guard(m_mutex);
        m_container.push_back(std::move(item));
        m_event.set();
    }

    // Waits without a time limit for the front item and removes it.
    T pop() {
        T item;
        pop(item, INFINITE_WAIT);
        return item;
    }

    // Waits at most timeoutMs in all for the front item; false when none arrived.
    bool pop(T& item, uint32_t timeoutMs) {
        const uint64_t deadline = getTickCount64() + timeoutMs;
        for (;;) {
            {
                Guard guard(m_mutex);
                if (!m_container.empty()) {
                    item = std::move(m_container.front());
                    m_container.pop_front();
                    if (!m_container.empty())
                        m_event.set(); // wake the next waiter
                    return true;
                }
            }
            uint32_t wait = INFINITE_WAIT;
            if (timeoutMs != INFINITE_WAIT) {
                const uint64_t now = getTickCount64();
                wait = now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
            }
            if (!m_event.waitForSingle(wait) && wait != INFINITE_WAIT) {
                Guard guard(m_mutex);
                if (m_container.empty())
                    return false;
            }
        }
    }

    // Same as pop(item, timeoutMs).
    bool timed_pop(T& item, uint32_t timeoutMs) { return pop(item, timeoutMs); }

    size_t size() const {
        Guard guard(m_mutex);
        return m_container.size();
    }

    bool empty() const { return size() == 0; }

    void clear() {
        Guard guard(m_mutex);
        m_container.clear();
    }

private:
    Container m_container;
    mutable Mutex m_mutex;
    Event m_event;
};

} // namespace DidaruzuDovodoro::OSIL
