// The task sleeps: the recognizer still listens, without the speech-wait limit.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"

class PausedState final : public TaskRunnerState {
public:
    // The one instance.
    static PausedState* instance();

    TASK_RUNNER_STATE_OPERATIONS

private:
    PausedState() = default;
};
