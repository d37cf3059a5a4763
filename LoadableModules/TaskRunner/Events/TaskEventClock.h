// The clock of the speech-wait timer: the millisecond tick count and the timed wait on an event,
// replaceable so that tests step time instead of waiting for it.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"

#include <cstdint>
#include <memory>

class TaskEventClock {
public:
    virtual ~TaskEventClock() = default;
    // Wraps like the OS tick count; differences are taken unsigned.
    virtual uint32_t getTickCount() = 0;
    // True when the event was signalled within timeoutMs of this clock (INFINITE_WAIT: no limit);
    // the auto-reset event is then consumed. May also return true early without a cause: callers
    // check what they waited for and the time left.
    virtual bool waitForEvent(DidaruzuDovodoro::OSIL::Event& event, uint32_t timeoutMs) = 0;

    // The OS tick count and real waits.
    static std::shared_ptr<TaskEventClock> system();
};
