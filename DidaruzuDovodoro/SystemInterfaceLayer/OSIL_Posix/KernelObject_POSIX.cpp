// The single-object wait: poll the object's descriptor against a monotonic deadline.
#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/WaitDeadline_POSIX.h"

#include <poll.h>

#include <cerrno>

namespace DidaruzuDovodoro::OSIL {

bool KernelObject::waitFor(uint32_t timeoutMs) {
    detail::WaitDeadline deadline(timeoutMs);
    for (;;) {
        if (tryAcquire())
            return true;
        if (deadline.remainingMs() == 0)
            return false;
        const int fd = pollDescriptor();
        pollfd pfd{fd, POLLIN, 0};
        const int slice = deadline.sliceMs(fd < 0 ? detail::NO_DESCRIPTOR_SLICE_MS : -1);
        if (poll(fd < 0 ? nullptr : &pfd, fd < 0 ? 0 : 1, slice) < 0 && errno != EINTR)
            return false; // the caller reports a failed wait as not signalled
    }
}

} // namespace DidaruzuDovodoro::OSIL
