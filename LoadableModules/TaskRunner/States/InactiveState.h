// A task is loaded but neither running nor asleep.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerStateTable.h"

class InactiveState final : public TabledTaskRunnerState<InactiveState, TaskRunnerStateTable::INACTIVE> {
public:
    // The one instance.
    static InactiveState* instance();

    // Its OWN cells of the table.
    TaskRunnerState* sleep(Context context) override;
    TaskRunnerState* wakeup(Context context) override;
    TaskRunnerState* shutdown(Context context) override;
    TaskRunnerState* loadTaskPackage(Context context, const TaskPackage& package,
                                     std::shared_ptr<TaskPackageLoadCallback> callback) override;
    TaskRunnerState* unloadTaskPackage(Context context) override;
    TaskRunnerState* deleteCurrentTaskPackage(Context context) override;

private:
    InactiveState() = default;
};
