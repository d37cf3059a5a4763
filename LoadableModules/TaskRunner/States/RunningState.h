// The task runs and listens.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"

class RunningState final : public TaskRunnerState {
public:
    // The one instance.
    static RunningState* instance();

    TASK_RUNNER_STATE_OPERATIONS

private:
    RunningState() = default;
};
