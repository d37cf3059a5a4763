// No task loaded: the initial state, and the state after a failed load or an unload or
// delete.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"

class StartupState final : public TaskRunnerState {
public:
    // The one instance.
    static StartupState* instance();

    TASK_RUNNER_STATE_OPERATIONS

private:
    StartupState() = default;
};
