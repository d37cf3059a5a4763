// Stopwatch of clock time and of one thread's CPU time (kernel plus user).
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <pthread.h>
#include <time.h>

#include <climits>
#include <cstdint>

namespace DidaruzuDovodoro::OSIL {

class DeltaClockAndThreadTime {
public:
    // Clock time only; the thread time stays 0.
    DeltaClockAndThreadTime() : m_startTick(getTickCount64()), m_startClockNs(monotonicNs()) {}

    // Over a thread that lives at least as long as this stopwatch.
    explicit DeltaClockAndThreadTime(pthread_t thread)
        : m_startTick(getTickCount64()), m_startClockNs(monotonicNs()) {
        m_hasThread = pthread_getcpuclockid(thread, &m_clock) == 0;
        m_startThreadNs = threadNs();
    }

    static DeltaClockAndThreadTime forCurrentThread() { return DeltaClockAndThreadTime(pthread_self()); }

    // Milliseconds of clock and of thread time since construction.
    void delta(uint32_t& clockMs, uint32_t& threadMs) const {
        clockMs = static_cast<uint32_t>(getTickCount64() - m_startTick);
        const uint64_t delta = (threadNs() - m_startThreadNs) / 1000000u;
        if (!(delta <= UINT_MAX))
            OSIL_Assert("delta <= UINT_MAX", __FILE__, __LINE__);
        threadMs = static_cast<uint32_t>(delta);
    }

    // Nanoseconds of clock and of thread time since construction, for steps far shorter than a
    // millisecond that are summed before they are shown.
    void deltaNanoseconds(uint64_t& clockNs, uint64_t& threadTimeNs) const {
        clockNs = monotonicNs() - m_startClockNs;
        threadTimeNs = threadNs() - m_startThreadNs;
    }

private:
    static uint64_t monotonicNs() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    }

    uint64_t threadNs() const {
        timespec ts{};
        if (!m_hasThread || clock_gettime(m_clock, &ts) != 0)
            return m_startThreadNs;
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    }

    uint64_t m_startTick;
    uint64_t m_startClockNs;
    bool m_hasThread = false;
    clockid_t m_clock{};
    uint64_t m_startThreadNs = 0;
};

} // namespace DidaruzuDovodoro::OSIL
