// The task sleeps: the recognizer still listens, without the speech-wait limit.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerStateTable.h"

class PausedState final : public TabledTaskRunnerState<PausedState, TaskRunnerStateTable::PAUSED> {
public:
    // The one instance.
    static PausedState* instance();

    // Its OWN cells of the table.
    TaskRunnerState* wakeup(Context context) override;
    TaskRunnerState* goInactive(Context context) override;
    TaskRunnerState* shutdown(Context context) override;
    TaskRunnerState* loadTaskPackage(Context context, const TaskPackage& package,
                                     std::shared_ptr<TaskPackageLoadCallback> callback) override;
    TaskRunnerState* unloadTaskPackage(Context context) override;
    TaskRunnerState* deleteCurrentTaskPackage(Context context) override;

private:
    PausedState() = default;
};
