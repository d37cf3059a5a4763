// The runner has been shut down (final): every way out is refused or leads back here.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerStateTable.h"

class ShutdownState final : public TabledTaskRunnerState<ShutdownState, TaskRunnerStateTable::SHUTDOWN> {
public:
    // The one instance.
    static ShutdownState* instance();

private:
    ShutdownState() = default;
};
