// A task package is being loaded on the runner's load thread.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"

class LoadingState final : public TaskRunnerState {
public:
    // The one instance.
    static LoadingState* instance();

    TASK_RUNNER_STATE_OPERATIONS

private:
    LoadingState() = default;
};
