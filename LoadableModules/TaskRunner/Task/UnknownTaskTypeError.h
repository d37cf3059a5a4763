// A task type that cannot run the package: the loader moves on to its next factory.
#pragma once

#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"

namespace TaskExecution {

class UnknownTaskTypeError : public TaskLoadError {
public:
    UnknownTaskTypeError() : TaskLoadError("Unknown task type") {}
};

} // namespace TaskExecution
