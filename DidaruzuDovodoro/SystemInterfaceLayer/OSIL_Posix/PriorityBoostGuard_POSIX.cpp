// One step of priority boost for a scope, as a nice value of the calling thread.
#include "DidaruzuDovodoro/SystemInterfaceLayer/PriorityBoostGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace DidaruzuDovodoro::OSIL {

namespace {
constexpr int NICE_STEP = 5; // one priority step, as in the thread priority table
}

PriorityBoostGuard::PriorityBoostGuard()
    : m_thread(static_cast<pid_t>(getCurrentThreadId())), m_priority(INT_MIN) {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(m_thread));
    if (errno != 0)
        return;
    m_priority = current;
    setpriority(PRIO_PROCESS, static_cast<id_t>(m_thread), std::max(-20, current - NICE_STEP));
}

PriorityBoostGuard::~PriorityBoostGuard() {
    if (m_priority != INT_MIN)
        setpriority(PRIO_PROCESS, static_cast<id_t>(m_thread), m_priority);
}

} // namespace DidaruzuDovodoro::OSIL
