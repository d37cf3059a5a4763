#include "LoadableModules/TaskRunner/States/ShutdownState.h"

ShutdownState* ShutdownState::instance() {
    static ShutdownState state;
    return &state;
}
