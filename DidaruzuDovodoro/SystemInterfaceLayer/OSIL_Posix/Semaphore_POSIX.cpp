// Counting semaphores over an EFD_SEMAPHORE eventfd with the maximum kept beside it.
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Semaphore.h"

#include <fmt/format.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>

namespace DidaruzuDovodoro::OSIL {

namespace {

// Implements a counting semaphore whose units live in an eventfd, so that it can be waited for
// like other pollable objects. The kernel counter knows nothing of the chosen maximum, so a count
// and a limit are kept beside it, and a mutex keeps both counts in step. Semaphore checks its
// arguments, wraps the descriptor in this object as its handle, and sends releases and waits
// through that handle.
class SemaphoreObject final : public KernelObject {
public:
    SemaphoreObject(int fd, int32_t count, int32_t maximum) : m_fd(fd), m_count(count), m_maximum(maximum) {}
    ~SemaphoreObject() override { close(m_fd); }

    int pollDescriptor() const override { return m_fd; }

    bool tryAcquire() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint64_t value = 0;
        // In semaphore mode a read takes exactly one unit. The descriptor does not block, so at
        // zero the read fails at once and nothing is acquired.
        if (read(m_fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value))
            return false;
        --m_count;
        return true;
    }

    // Adds one unit; false with errno = EOVERFLOW when at the maximum.
    bool release(int32_t& previousCount) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count >= m_maximum) {
            errno = EOVERFLOW;
            return false;
        }
        const uint64_t one = 1;
        if (write(m_fd, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
            return false;
        // Counted only after the write succeeded, so a failed write leaves the count unchanged.
        // The caller gets the count before the release: going from 2 to 3 reports 2.
        previousCount = m_count++;
        return true;
    }

private:
    const int m_fd;
    std::mutex m_mutex;
    int32_t m_count;
    const int32_t m_maximum;
};

} // namespace

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount) : m_count(initialCount) {
    // The maximum must be at least 1 and the start between 0 and the maximum: (0, 1) is accepted,
    // (0, 0) and (3, 2) throw.
    if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount)
        throw std::runtime_error(
            fmt::format("Couldn't create semaphore. Error = {}", OS_ERROR_INVALID_PARAMETER));
    const int fd = eventfd(static_cast<unsigned>(initialCount), EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(fmt::format("Couldn't create semaphore. Error = {}", lastOsError()));
    setHandle(std::make_shared<SemaphoreObject>(fd, initialCount, maximumCount));
}

Semaphore::~Semaphore() = default;

bool Semaphore::release() {
    Guard guard(m_mutex);
    OSHandle handle = getHandle();
    // The cast gives null both for an empty handle and for one of another kind, so one test covers
    // the two.
    auto* semaphore = dynamic_cast<SemaphoreObject*>(handle.get());
    if (semaphore == nullptr)
        throw std::runtime_error("Attempt to release an invalid semaphore.");
    int32_t previous = 0;
    if (!semaphore->release(previous)) {
        // errno tells a full semaphore, an ordinary false, from a failed write, which throws.
        if (errno == EOVERFLOW)
            return false; // already at its maximum
        throw std::runtime_error(
            fmt::format("Couldn't release semaphore. Error = {}, handle = {:x}, ref count = {}",
                        lastOsError(), reinterpret_cast<uintptr_t>(semaphore), m_count));
    }
    m_count = previous + 1;
    return true;
}

// Returns the count recorded by the constructor or the latest successful release();
// waitForSingle() does not update it.
int32_t Semaphore::getCount() const {
    Guard guard(m_mutex);
    return m_count;
}

bool Semaphore::waitForSingle(uint32_t timeoutMs) {
    // m_mutex is not taken, because a waiter holding it would block the release() it is waiting
    // for. The local handle keeps the object alive during the wait.
    OSHandle handle = getHandle();
    if (!handle)
        throw std::runtime_error("Attempt to lock invalid semaphore.");
    return handle->waitFor(timeoutMs);
}

} // namespace DidaruzuDovodoro::OSIL
