// The task is to run, but the recognizer is still preparing the operator.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"

class OperPrepState final : public TaskRunnerState {
public:
    // The one instance.
    static OperPrepState* instance();

    TASK_RUNNER_STATE_OPERATIONS

private:
    OperPrepState() = default;
};
