// The OS clock of the speech-wait timer.
#include "LoadableModules/TaskRunner/Events/TaskEventClock.h"

#include <time.h>

#include <cstdint>

namespace {

class SystemTaskEventClock : public TaskEventClock {
public:
    // The coarse reading of the same monotonic clock: a few milliseconds of resolution are plenty
    // for periods of seconds, and it is read on the recognizer's thread at every recognition.
    uint32_t getTickCount() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                     static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    }
    bool waitForEvent(DidaruzuDovodoro::OSIL::Event& event, uint32_t timeoutMs) override {
        return event.waitForSingle(timeoutMs);
    }
};

} // namespace

std::shared_ptr<TaskEventClock> TaskEventClock::system() {
    static const std::shared_ptr<TaskEventClock> clock = std::make_shared<SystemTaskEventClock>();
    return clock;
}
