// A double-ended queue over one ring of slots: after reserve() it pushes and pops without
// allocating, growing only when it runs full. Fits waitable_queue as its container.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace DidaruzuDovodoro::Audio {

template <class T> class RingDeque {
public:
    RingDeque() = default;

    void reserve(size_t capacity) {
        if (capacity > m_slots.size())
            regrow(capacity);
    }

    void push_back(const T& item) { emplaceBack(item); }
    void push_back(T&& item) { emplaceBack(std::move(item)); }

    T& front() { return m_slots[m_head]; }

    void pop_front() {
        m_slots[m_head] = T();
        m_head = (m_head + 1) % m_slots.size();
        --m_size;
    }

    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }

    void clear() {
        while (m_size > 0)
            pop_front();
        m_head = 0;
    }

private:
    template <class U> void emplaceBack(U&& item) {
        if (m_size == m_slots.size())
            regrow(m_slots.empty() ? 8 : m_slots.size() * 2);
        m_slots[(m_head + m_size) % m_slots.size()] = std::forward<U>(item);
        ++m_size;
    }

    void regrow(size_t capacity) {
        std::vector<T> slots(capacity);
        for (size_t i = 0; i < m_size; ++i)
            slots[i] = std::move(m_slots[(m_head + i) % m_slots.size()]);
        m_slots.swap(slots);
        m_head = 0;
    }

    std::vector<T> m_slots;
    size_t m_head = 0;
    size_t m_size = 0;
};

} // namespace DidaruzuDovodoro::Audio
