// Where the runner's parts raise task-runner events (the kinds of TaskRunnerCallback) towards the
// runner's clients.
#pragma once

#include <cstdint>

class StateChangeRequestReceiver {
public:
    virtual ~StateChangeRequestReceiver() = default;
    // Called on any thread; returns at once without running client code and never throws (an
    // event that cannot be delivered is logged and dropped).
    virtual void triggerCallback(int32_t eventKind) = 0;
};
