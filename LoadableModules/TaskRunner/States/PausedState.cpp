#include "LoadableModules/TaskRunner/States/PausedState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/LoadingState.h"
#include "LoadableModules/TaskRunner/States/OperPrepState.h"
#include "LoadableModules/TaskRunner/States/RunningState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"
#include "LoadableModules/TaskRunner/States/StartupState.h"

// Whatever replaces or removes the task makes the context inactive first.

PausedState* PausedState::instance() {
    static PausedState state;
    return &state;
}

TaskRunnerState* PausedState::wakeup(Context context) {
    if (context->isRecognizerReady()) {
        context->wakeup();
        return RunningState::instance();
    }
    context->startOperatorPreparation();
    return OperPrepState::instance();
}

TaskRunnerState* PausedState::goInactive(Context context) {
    context->goInactive();
    return InactiveState::instance();
}

TaskRunnerState* PausedState::shutdown(Context context) {
    context->shutdown();
    return ShutdownState::instance();
}

TaskRunnerState* PausedState::loadTaskPackage(Context context, const TaskPackage& package,
                                              std::shared_ptr<TaskPackageLoadCallback> callback) {
    context->goInactive();
    context->loadTaskPackage(package, std::move(callback));
    return LoadingState::instance();
}

// With the task gone no task is loaded: the start-up state, as after an unload from the inactive
// state.
TaskRunnerState* PausedState::unloadTaskPackage(Context context) {
    context->goInactive();
    context->unloadTaskPackage();
    return StartupState::instance();
}

TaskRunnerState* PausedState::deleteCurrentTaskPackage(Context context) {
    context->goInactive();
    context->deleteCurrentTaskPackage();
    return StartupState::instance();
}
