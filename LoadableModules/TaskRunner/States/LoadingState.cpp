#include "LoadableModules/TaskRunner/States/LoadingState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"
#include "LoadableModules/TaskRunner/States/StartupState.h"

LoadingState* LoadingState::instance() {
    static LoadingState state;
    return &state;
}

TaskRunnerState* LoadingState::shutdown(Context context) {
    context->shutdown();
    return ShutdownState::instance();
}

TaskRunnerState* LoadingState::completeTaskPackageLoad() {
    return InactiveState::instance();
}

TaskRunnerState* LoadingState::cancelTaskPackageLoad() {
    return StartupState::instance();
}
