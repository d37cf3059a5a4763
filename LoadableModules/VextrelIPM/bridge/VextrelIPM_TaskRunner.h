// Task runner and management-service calls.
#pragma once

#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_TaskRunner.h"

#include <memory>

class TaskRunnerServiceV1;

// The task runner, looked up again on every call; empty when it is not registered.
QXLD_API std::shared_ptr<TaskRunnerServiceV1> QXLD_getTaskRunnerService();
// The current package; an empty record without runner.
QXLD_API TaskPackage QXLD_getTaskPackage();

namespace VextrelApplication::Bridge {

// Deletes the files of the recognizer's developer garbage-model slots from the flash file system.
void deleteDeveloperGarbageModels();

} // namespace VextrelApplication::Bridge
