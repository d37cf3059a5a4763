#include "LoadableModules/TaskRunner/States/StartupState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/LoadingState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"

StartupState* StartupState::instance() {
    static StartupState state;
    return &state;
}

TaskRunnerState* StartupState::loadPersistedTaskPackage(Context context) {
    if (context->loadPersistedTaskPackage()) {
        return InactiveState::instance();
    }
    return this;
}

TaskRunnerState* StartupState::shutdown(Context context) {
    context->shutdown();
    return ShutdownState::instance();
}

TaskRunnerState* StartupState::loadTaskPackage(Context context, const TaskPackage& package,
                                               std::shared_ptr<TaskPackageLoadCallback> callback) {
    context->loadTaskPackage(package, std::move(callback));
    return LoadingState::instance();
}

TaskRunnerState* StartupState::deleteCurrentTaskPackage(Context context) {
    context->deleteCurrentTaskPackage();
    return this;
}

// No task is current: the package on record.
void StartupState::getTaskPackage(Context context, TaskPackage& package) {
    context->getPersistedTaskPackage(package);
}
