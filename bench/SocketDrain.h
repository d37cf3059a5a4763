// The peer end of a benchmark's socket: a thread that reads everything to its end and counts the
// bytes, so the benchmark can wait until what it sent has arrived.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

class SocketDrain {
public:
    // Takes the descriptor (closed by the destructor).
    explicit SocketDrain(int fd) : m_fd(fd), m_thread(this, &SocketDrain::body, nullptr, "bench drain") {
        m_thread.resume();
    }
    ~SocketDrain() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    SocketDrain(const SocketDrain&) = delete;
    SocketDrain& operator=(const SocketDrain&) = delete;

    uint64_t received() const { return m_received.load(std::memory_order_acquire); }
    // Spins (yielding) until total bytes arrived: the shortest reaction, for timing.
    void waitFor(uint64_t total) const {
        while (received() < total)
            std::this_thread::yield();
    }
    // Sleeps a millisecond at a time instead, so the waiting thread costs next to no CPU.
    void sleepUntil(uint64_t total) const {
        while (received() < total)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int fd() const { return m_fd; }

private:
    uint32_t body() {
        std::vector<uint8_t> buffer(65536);
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                return 0;
            m_received.fetch_add(static_cast<uint64_t>(got), std::memory_order_release);
        }
    }

    int m_fd;
    std::atomic<uint64_t> m_received{0};
    DidaruzuDovodoro::OSIL::ThreadedMethod<SocketDrain> m_thread;
};
