// A package whose task version this system cannot run.
#pragma once

#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"

#include <string>

namespace TaskExecution {

class IncompatibleTaskVersion : public TaskLoadError {
public:
    explicit IncompatibleTaskVersion(const std::string& version)
        : TaskLoadError("Invalid task version: " + version) {}
};

} // namespace TaskExecution
