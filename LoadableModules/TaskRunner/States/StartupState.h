// No task loaded: the initial state, and the state after a failed load or an unload or
// delete.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerStateTable.h"

class StartupState final : public TabledTaskRunnerState<StartupState, TaskRunnerStateTable::STARTUP> {
public:
    // The one instance.
    static StartupState* instance();

    // Its OWN cells of the table.
    TaskRunnerState* loadPersistedTaskPackage(Context context) override;
    TaskRunnerState* shutdown(Context context) override;
    TaskRunnerState* loadTaskPackage(Context context, const TaskPackage& package,
                                     std::shared_ptr<TaskPackageLoadCallback> callback) override;
    TaskRunnerState* deleteCurrentTaskPackage(Context context) override;
    void getTaskPackage(Context context, TaskPackage& package) override;

private:
    StartupState() = default;
};
