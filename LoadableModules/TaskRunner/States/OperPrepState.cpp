#include "LoadableModules/TaskRunner/States/OperPrepState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/PausedState.h"
#include "LoadableModules/TaskRunner/States/RunningState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"

// Every way out but wakeup cancels the operator preparation first; wakeup means it has ended.

OperPrepState* OperPrepState::instance() {
    static OperPrepState state;
    return &state;
}

TaskRunnerState* OperPrepState::sleep(Context context) {
    if (context->isRecognizerReady()) {
        context->cancelOperatorPreparation();
        context->sleep();
        return PausedState::instance();
    }
    context->cancelOperatorPreparation();
    context->goInactive();
    return InactiveState::instance();
}

TaskRunnerState* OperPrepState::wakeup(Context context) {
    context->wakeup();
    return RunningState::instance();
}

TaskRunnerState* OperPrepState::goInactive(Context context) {
    context->cancelOperatorPreparation();
    context->goInactive();
    return InactiveState::instance();
}

TaskRunnerState* OperPrepState::shutdown(Context context) {
    context->cancelOperatorPreparation();
    context->shutdown();
    return ShutdownState::instance();
}
