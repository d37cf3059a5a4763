#include "LoadableModules/TaskRunner/States/InactiveState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/LoadingState.h"
#include "LoadableModules/TaskRunner/States/OperPrepState.h"
#include "LoadableModules/TaskRunner/States/PausedState.h"
#include "LoadableModules/TaskRunner/States/RunningState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"
#include "LoadableModules/TaskRunner/States/StartupState.h"

InactiveState* InactiveState::instance() {
    static InactiveState state;
    return &state;
}

// Without a recognizer the task cannot listen asleep either: it stays inactive.
TaskRunnerState* InactiveState::sleep(Context context) {
    if (context->isRecognizerReady()) {
        context->sleep();
        return PausedState::instance();
    }
    return this;
}

// A recognizer that becomes ready as soon as the operator preparation starts needs no waiting
// state; the task is woken then just as on the direct way into the running state.
TaskRunnerState* InactiveState::wakeup(Context context) {
    if (context->isRecognizerReady()) {
        context->wakeup();
        return RunningState::instance();
    }
    context->startOperatorPreparation();
    if (context->isRecognizerReady()) {
        context->wakeup();
        return RunningState::instance();
    }
    return OperPrepState::instance();
}

TaskRunnerState* InactiveState::shutdown(Context context) {
    context->shutdown();
    return ShutdownState::instance();
}

TaskRunnerState* InactiveState::loadTaskPackage(Context context, const TaskPackage& package,
                                                std::shared_ptr<TaskPackageLoadCallback> callback) {
    context->loadTaskPackage(package, std::move(callback));
    return LoadingState::instance();
}

TaskRunnerState* InactiveState::unloadTaskPackage(Context context) {
    context->unloadTaskPackage();
    return StartupState::instance();
}

TaskRunnerState* InactiveState::deleteCurrentTaskPackage(Context context) {
    context->deleteCurrentTaskPackage();
    return StartupState::instance();
}
