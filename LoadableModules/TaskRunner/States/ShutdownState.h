// The runner has been shut down (final).
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"

class ShutdownState final : public TaskRunnerState {
public:
    // The one instance.
    static ShutdownState* instance();

    TASK_RUNNER_STATE_OPERATIONS

private:
    ShutdownState() = default;
};
