// The OS clock of the speech-wait timer.
#include "LoadableModules/TaskRunner/Events/TaskEventClock.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

namespace {

class SystemTaskEventClock : public TaskEventClock {
public:
    uint32_t getTickCount() override { return DidaruzuDovodoro::OSIL::getTickCount(); }
    bool waitForEvent(DidaruzuDovodoro::OSIL::Event& event, uint32_t timeoutMs) override {
        return event.waitForSingle(timeoutMs);
    }
};

} // namespace

std::shared_ptr<TaskEventClock> TaskEventClock::system() {
    static const std::shared_ptr<TaskEventClock> clock = std::make_shared<SystemTaskEventClock>();
    return clock;
}
