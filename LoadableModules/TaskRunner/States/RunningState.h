// The task runs and listens.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerStateTable.h"

class RunningState final : public TabledTaskRunnerState<RunningState, TaskRunnerStateTable::RUNNING> {
public:
    // The one instance.
    static RunningState* instance();

    // Its OWN cells of the table.
    TaskRunnerState* sleep(Context context) override;
    TaskRunnerState* goInactive(Context context) override;
    TaskRunnerState* shutdown(Context context) override;

private:
    RunningState() = default;
};
