// Counting semaphore with a maximum count.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"

#include <cstdint>

namespace DidaruzuDovodoro::OSIL {

class Semaphore : public WaitableObject {
public:
    // Throws std::runtime_error when the counts are invalid (negative initial count, maximum
    // not positive, initial above maximum) or the OS object cannot be made.
    Semaphore(int32_t initialCount, int32_t maximumCount);
    ~Semaphore() override;

    // Adds one unit; false when the semaphore is already at its maximum.
    bool release();
    // The count right after the last successful release (the initial count before any);
    // waits do not change it.
    int32_t getCount() const;
    // True when a unit was taken within the time-out.
    bool waitForSingle(uint32_t timeoutMs);
    bool wait() { return waitForSingle(INFINITE_WAIT); }
    bool tryWait() { return waitForSingle(0); }

private:
    int32_t m_count;
};

} // namespace DidaruzuDovodoro::OSIL
