// The kept handle of a worker thread and the wait for its end.
#include "lib_vextrel/SYSTEM/ThreadSlot.h"

#include <cstdint>
#include <utility>

namespace Vextrel::System {

void ThreadSlot::keep(SYSTEM_HANDLE handle) {
    std::lock_guard guard(m_lock);
    if (m_handle)
        SYSTEM_closeHandle(m_handle);
    m_handle = handle;
}

bool ThreadSlot::waitEnded(std::chrono::steady_clock::time_point deadline) {
    SYSTEM_HANDLE handle = nullptr;
    {
        std::lock_guard guard(m_lock);
        handle = std::exchange(m_handle, nullptr);
    }
    if (!handle)
        return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    const auto timeoutMs = static_cast<uint32_t>(left > 0 ? left : 0);
    const bool ended = SYSTEM_waitForSingleObject(handle, timeoutMs) == SYSTEM_WAIT_OBJECT_0;
    std::lock_guard guard(m_lock);
    if (!ended && !m_handle) {
        m_handle = handle; // still running: a later stop waits for it again
        return false;
    }
    SYSTEM_closeHandle(handle);
    return ended;
}

} // namespace Vextrel::System
