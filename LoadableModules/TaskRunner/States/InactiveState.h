// A task is loaded but neither running nor asleep.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"

class InactiveState final : public TaskRunnerState {
public:
    // The one instance.
    static InactiveState* instance();

    TASK_RUNNER_STATE_OPERATIONS

private:
    InactiveState() = default;
};
