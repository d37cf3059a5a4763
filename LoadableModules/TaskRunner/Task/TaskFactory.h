// The form of a task type's factory: the loader calls one to build the task of a package.
#pragma once

#include "LoadableModules/TaskRunner/include/TaskPackage.h"

#include <memory>

class TaskStorage;
class StateChangeRequestReceiver;

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace TaskExecution {

class Task;
class TaskEndNotificationReceiver;
class SystemPromptHelper;

// Never returns an empty task: a failure is an exception, UnknownTaskTypeError when the task type
// cannot run the package. The two weak references are kept by the task type, not by the base.
using TaskFactory = std::shared_ptr<Task> (*)(
    const TaskPackage& package, TaskStorage* storage,
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
    std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
    std::weak_ptr<TaskEndNotificationReceiver> endReceiver, std::weak_ptr<SystemPromptHelper> promptHelper,
    std::shared_ptr<DidaruzuDovodoro::Logger> parentLogger);

} // namespace TaskExecution
