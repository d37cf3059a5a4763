// Stop requests over an eventfd.
#include "Farwarden/StopSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

StopSignal::StopSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopSignal::raise() {
    m_raised.store(true, std::memory_order_release);
    if (m_fd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
    }
}

void StopSignal::clear() {
    m_raised.store(false, std::memory_order_release);
    if (m_fd >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(m_fd, &count, sizeof count);
    }
}

bool StopSignal::waitFor(uint32_t waitMs) const {
    if (raised())
        return true;
    if (m_fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    } else {
        pollfd pfd{m_fd, POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(waitMs > INT32_MAX ? INT32_MAX : waitMs));
    }
    return raised();
}
