// The kernel object behind an OSIL handle: anything a thread can wait for
// (events, semaphores, thread ends, processes, named process events).
#pragma once

#include <cstdint>
#include <memory>

namespace DidaruzuDovodoro::OSIL {

constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // A descriptor that polls readable whenever the object may be signalled, or -1 when the
    // object has none (it is then re-checked by the waiter at short intervals).
    virtual int pollDescriptor() const = 0;

    // Takes the signal when the object is signalled and reports whether it was: auto-reset
    // events and semaphores are consumed, manual-reset events and ended threads are not.
    virtual bool tryAcquire() = 0;

    // Waits for this object alone; the default polls pollDescriptor() against a monotonic deadline.
    virtual bool waitFor(uint32_t timeoutMs);
};

// An event, unnamed or named: set and reset report false when the OS call failed (errno set).
class EventObject : public KernelObject {
public:
    virtual bool set() = 0;
    virtual bool reset() = 0;
};

// A raw handle: copies share the kernel object, as a duplicated Win32 handle does.
using OSHandle = std::shared_ptr<KernelObject>;

} // namespace DidaruzuDovodoro::OSIL
