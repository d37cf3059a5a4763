// Handle ownership and the wait for the first of several kernel objects.
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/WaitDeadline_POSIX.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"

#include <fmt/format.h>
#include <poll.h>

#include <cerrno>
#include <stdexcept>

namespace DidaruzuDovodoro::OSIL {

HandleObject::HandleObject() = default;

HandleObject::HandleObject(OSHandle handle) : m_handle(std::move(handle)) {}

HandleObject::HandleObject(const HandleObject& other) : HandleObject() {
    *this = other;
}

HandleObject& HandleObject::operator=(const HandleObject& other) {
    if (&other == this)
        return *this;
    // Sharing the kernel object is the duplicate; the old one closes with its last owner.
    // The other object's handle is read first so that no two object locks are ever held.
    OSHandle duplicate = other.getHandle();
    Guard guard(m_mutex);
    m_handle = std::move(duplicate);
    return *this;
}

HandleObject::~HandleObject() {
    Guard guard(m_mutex);
    m_handle.reset();
}

OSHandle HandleObject::getHandle() const {
    Guard guard(m_mutex);
    return m_handle;
}

void HandleObject::setHandle(OSHandle handle) {
    Guard guard(m_mutex);
    m_handle = std::move(handle);
}

namespace {

[[noreturn]] void throwWaitFailed(uint32_t osError) {
    throw std::runtime_error(
        fmt::format("OS Error: WaitForMultipleObjects wait failed. Error = {}", osError));
}

} // namespace

bool WaitableObject::waitForMultipleObjects(const std::vector<OSHandle>& handles, unsigned& index,
                                            uint32_t timeoutMs) {
    if (handles.empty())
        throw std::invalid_argument("Empty event array passed to WaitableObject::waitForMultipleObjects");
    if (handles.size() > MAXIMUM_WAIT_OBJECTS)
        throwWaitFailed(OS_ERROR_INVALID_PARAMETER);
    for (const OSHandle& handle : handles) {
        if (!handle)
            throwWaitFailed(OS_ERROR_INVALID_HANDLE);
    }

    detail::WaitDeadline deadline(timeoutMs);
    pollfd fds[MAXIMUM_WAIT_OBJECTS];
    for (;;) {
        // Lowest index wins; only the winner is consumed.
        for (size_t i = 0; i < handles.size(); ++i) {
            if (handles[i]->tryAcquire()) {
                index = static_cast<unsigned>(i);
                return true;
            }
        }
        if (deadline.remainingMs() == 0)
            return false;

        nfds_t count = 0;
        bool withoutDescriptor = false;
        for (const OSHandle& handle : handles) {
            const int fd = handle->pollDescriptor();
            if (fd < 0)
                withoutDescriptor = true;
            else
                fds[count++] = pollfd{fd, POLLIN, 0};
        }
        const int slice = deadline.sliceMs(withoutDescriptor ? detail::NO_DESCRIPTOR_SLICE_MS : -1);
        if (poll(count ? fds : nullptr, count, slice) < 0 && errno != EINTR)
            throwWaitFailed(lastOsError());
    }
}

bool WaitableObject::waitForMultipleObjects(const std::vector<OSHandle>& handles, unsigned& index) {
    index = 0;
    return waitForMultipleObjects(handles, index, INFINITE_WAIT);
}

} // namespace DidaruzuDovodoro::OSIL
