// Monotonic wait deadlines shared by the waits of the sync layer.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <time.h>

#include <cstdint>

namespace DidaruzuDovodoro::OSIL::detail {

// Longest poll slice for objects without a descriptor.
constexpr int NO_DESCRIPTOR_SLICE_MS = 10;

class WaitDeadline {
public:
    explicit WaitDeadline(uint32_t timeoutMs) : m_infinite(timeoutMs == INFINITE_WAIT) {
        m_deadlineNs = nowNs() + static_cast<uint64_t>(timeoutMs) * 1000000u;
    }

    bool infinite() const { return m_infinite; }

    // Milliseconds left, rounded up so a poll never returns before the deadline; -1 when infinite.
    int remainingMs() const {
        if (m_infinite)
            return -1;
        const uint64_t now = nowNs();
        if (now >= m_deadlineNs)
            return 0;
        const uint64_t ms = (m_deadlineNs - now + 999999u) / 1000000u;
        return ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
    }

    // The poll time-out for one slice, never longer than maxSliceMs when that is not negative.
    int sliceMs(int maxSliceMs) const {
        const int remaining = remainingMs();
        if (maxSliceMs < 0)
            return remaining;
        if (remaining < 0 || remaining > maxSliceMs)
            return maxSliceMs;
        return remaining;
    }

private:
    static uint64_t nowNs() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    }

    bool m_infinite;
    uint64_t m_deadlineNs;
};

} // namespace DidaruzuDovodoro::OSIL::detail
