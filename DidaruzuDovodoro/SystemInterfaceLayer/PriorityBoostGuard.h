// Raises the calling thread's priority by one step for the life of a scope.
#pragma once

#include <sys/types.h>

namespace DidaruzuDovodoro::OSIL {

// Best effort: when the process may not raise its priority the thread keeps its own.
class PriorityBoostGuard {
public:
    PriorityBoostGuard();
    ~PriorityBoostGuard();
    PriorityBoostGuard(const PriorityBoostGuard&) = delete;
    PriorityBoostGuard& operator=(const PriorityBoostGuard&) = delete;

private:
    pid_t m_thread; // the calling thread's id
    int m_priority; // its nice value at construction
};

} // namespace DidaruzuDovodoro::OSIL
