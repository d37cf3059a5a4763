#include "LoadableModules/TaskRunner/States/RunningState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/PausedState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"

RunningState* RunningState::instance() {
    static RunningState state;
    return &state;
}

TaskRunnerState* RunningState::sleep(Context context) {
    context->sleep();
    return PausedState::instance();
}

TaskRunnerState* RunningState::goInactive(Context context) {
    context->goInactive();
    return InactiveState::instance();
}

TaskRunnerState* RunningState::shutdown(Context context) {
    context->shutdown();
    return ShutdownState::instance();
}
