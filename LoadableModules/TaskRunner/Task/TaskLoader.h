// Turns a package record into a running task: installs the package, builds the task with the
// first registered factory, and keeps the current record in __LastTaskInfo__ and the
// environment ("Task.Name", "Task.SpokenName", "Task.TaskFileName").
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"
#include "LoadableModules/TaskRunner/Task/TaskFactory.h"
#include "LoadableModules/TaskRunner/include/TaskPackage.h"

#include <memory>
#include <vector>

// loadTaskPackage runs on the runner's "Task Load" thread, getCurrentTaskPackage on the service's
// callers' threads; the lock keeps the record's copy and its whole replacement apart. Two loads
// never run at once (the runner's states keep them apart): the storage serialises nothing.
class TaskLoader {
public:
    TaskLoader(std::shared_ptr<TaskStorage> storage,
               std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
               std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
               std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
               std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
               std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    TaskLoader(const TaskLoader&) = delete;
    TaskLoader& operator=(const TaskLoader&) = delete;

    // Only the first one registered is ever called.
    void registerFactory(TaskExecution::TaskFactory factory);

    // Installs the package, then builds it with the first factory; its errors pass through. No
    // factory: the ERROR line and UnknownTaskTypeError. Leaves the current record alone.
    std::shared_ptr<TaskExecution::Task> createTask(const TaskPackage& package);
    // A new package: the current record is cleared; the new package is put in place of the stored
    // one (its task data emptied), the old kept aside, and the task built there; once it is built,
    // its record replaces __LastTaskInfo__ in one step and becomes current. A build that fails
    // puts the old task back (record, folder and data as they were). A package file that does not
    // exist is TaskLoadError "unable to open task package (<path>: No such file or directory)", with
    // nothing stored touched.
    std::shared_ptr<TaskExecution::Task> loadTaskPackage(const TaskPackage& package);
    // The package named by __LastTaskInfo__, built from the stored task directory (unpacked again
    // from its file only when that folder is gone); empty when there is none.
    std::shared_ptr<TaskExecution::Task> loadPersistedTaskPackage();

    void getCurrentTaskPackage(TaskPackage& package);
    // Fills the record's taskFileName from the package ZIP, writes __LastTaskInfo__ (its flag
    // false) and publishes the environment values.
    void setCurrentTaskPackage(const TaskPackage& package);
    // Only where no load can run at the same time.
    void clearCurrentTaskPackage();
    void publishTaskEnvironment();

private:
    std::shared_ptr<TaskExecution::Task> buildTask(const TaskPackage& package);
    // Under the lock: the record stored (the replacement's commit, else __LastTaskInfo__ written
    // with the flag false), then current and published.
    void makeCurrent(const TaskPackage& package, TaskStorage::Replacement* replacement);

    std::shared_ptr<TaskStorage> m_storage;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_serviceDirectory;
    std::shared_ptr<StateChangeRequestReceiver> m_stateChangeReceiver;
    std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> m_endReceiver;
    std::weak_ptr<TaskExecution::SystemPromptHelper> m_promptHelper;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    TaskPackage m_currentTaskPackage;
    std::vector<TaskExecution::TaskFactory> m_factories;
    DidaruzuDovodoro::OSIL::Mutex m_lock;
};
