// The handle of the last thread started for one role, kept so that a stop waits for the thread
// itself to end, not only for the thread's own report of its end, which comes before its last steps.
#pragma once

#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <chrono>
#include <mutex>

namespace Vextrel::System {

class ThreadSlot {
public:
    ThreadSlot() = default;
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;

    // Keeps the handle, closing the one kept before (its thread, if still running, is joined by
    // the thread layer once it ends).
    void keep(SYSTEM_HANDLE handle);
    // Waits until the deadline for the kept thread to end; once it has, its handle is closed,
    // which joins it. True when none is kept or it has ended.
    bool waitEnded(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex m_lock;
    SYSTEM_HANDLE m_handle = nullptr;
};

} // namespace Vextrel::System
