// A task package is being loaded on the runner's load thread.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerStateTable.h"

class LoadingState final : public TabledTaskRunnerState<LoadingState, TaskRunnerStateTable::LOADING> {
public:
    // The one instance.
    static LoadingState* instance();

    // Its OWN cells of the table.
    TaskRunnerState* shutdown(Context context) override;
    TaskRunnerState* completeTaskPackageLoad() override;
    TaskRunnerState* cancelTaskPackageLoad() override;

private:
    LoadingState() = default;
};
