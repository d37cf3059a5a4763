// A stop request shared by a service, its transport and their connections: a flag, and an eventfd
// that is readable while the flag is set, so that a poll on a socket or port wakes at once.
#pragma once
#include <atomic>
#include <cstdint>

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    void raise();
    void clear();
    bool raised() const { return m_raised.load(std::memory_order_acquire); }
    // Readable while raised; -1 when no eventfd could be made (then waits only sleep).
    int fd() const { return m_fd; }
    // Waits up to waitMs; true when the stop was raised.
    bool waitFor(uint32_t waitMs) const;

private:
    std::atomic<bool> m_raised{false};
    int m_fd = -1;
};
