// The task loader: installs a package, builds its task, keeps and publishes the current record.
#include "LoadableModules/TaskRunner/Task/TaskLoader.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"
#include "LoadableModules/TaskRunner/Task/ServiceCast.h"
#include "LoadableModules/TaskRunner/Task/Task.h"
#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"
#include "LoadableModules/TaskRunner/Task/UnknownTaskTypeError.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"

using DidaruzuDovodoro::OSIL::Guard;

TaskLoader::TaskLoader(std::shared_ptr<TaskStorage> storage,
                       std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                       std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
                       std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                       std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                       std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_storage(std::move(storage)), m_serviceDirectory(std::move(serviceDirectory)),
      m_stateChangeReceiver(std::move(stateChangeReceiver)), m_endReceiver(std::move(endReceiver)),
      m_promptHelper(std::move(promptHelper)), m_logger(std::move(logger)) {}

void TaskLoader::registerFactory(TaskExecution::TaskFactory factory) {
    m_factories.push_back(factory);
}

std::shared_ptr<TaskExecution::Task> TaskLoader::createTask(const TaskPackage& package) {
    m_storage->installTaskPackage(package);
    return buildTask(package);
}

std::shared_ptr<TaskExecution::Task> TaskLoader::buildTask(const TaskPackage& package) {
    // The first factory builds every package, whatever it holds: a task type that cannot run it
    // fails with its own load error.
    if (m_factories.empty()) {
        BRONTHEIM_LOG(m_logger, error, L"TaskLoader could not find a task factory to load the provided task");
        throw TaskExecution::UnknownTaskTypeError();
    }
    return m_factories.front()(package, m_storage.get(), m_serviceDirectory, m_stateChangeReceiver,
                               m_endReceiver, m_promptHelper, m_logger);
}

std::shared_ptr<TaskExecution::Task> TaskLoader::loadTaskPackage(const TaskPackage& package) {
    clearCurrentTaskPackage();
    // Nothing stored is deleted before the new task is known to be good: a package that fails to
    // build (a wrong version token, a broken application.xml, a missing start module, a script
    // raising at import) must leave the previous task, and so must a cut at any moment. The new
    // package is put in place with the old one kept aside, the task is built there, and only a
    // built task's record replaces the old one, in one step;
    // a failed build puts the old task back (the replacement's end).
    TaskPackage current = package;
    current.taskFileName = m_storage->findVadEntryName(package.packageFilePath);
    const auto replacement = m_storage->replaceTaskPackage(current, false, TaskStorage::TaskData::Reset);
    // Without its file nothing was replaced, and building a task now would run the old package
    // under the new record.
    if (!replacement)
        throw TaskExecution::TaskLoadError(TaskStorage::unopenablePackageText(package.packageFilePath));
    auto task = buildTask(package);
    makeCurrent(current, replacement.get());
    // A new load starts the task with empty data (the operator's records of the old one go): said
    // once it is done, for every way a load comes ("-f", bvtask, the management service).
    const std::vector<std::wstring>& removed = replacement->removedTaskData();
    const std::wstring line = L"Task package " + DidaruzuDovodoro::loggablePeerText(package.name) +
                              L" loaded; " +
                              DidaruzuDovodoro::loggablePeerText(TaskStorage::taskDataRemovalText(removed));
    if (removed.empty())
        BRONTHEIM_LOG(m_logger, info, line);
    else
        BRONTHEIM_LOG(m_logger, warn, line);
    return task;
}

std::shared_ptr<TaskExecution::Task> TaskLoader::loadPersistedTaskPackage() {
    OSIL_ASSERT(m_currentTaskPackage.primaryKey.empty());
    TaskPackage package;
    m_storage->readLastTaskInfo(package);
    if (package.primaryKey.empty())
        return nullptr;
    // The package file is not unpacked again over the task directory: the file at that path may
    // since hold another package (the voice client downloads every package to the same name)
    // whose load failed and left this one stored: the stored folder, built and remembered with the
    // record, is what loads, and the file is unpacked again only when the folder is gone.
    TaskPackage current = package;
    std::unique_ptr<TaskStorage::Replacement> reinstall;
    if (!m_storage->holdsTaskDirectory()) {
        current.taskFileName = m_storage->findVadEntryName(package.packageFilePath);
        reinstall = m_storage->replaceTaskPackage(current, false, TaskStorage::TaskData::Keep);
    }
    auto task = buildTask(package);
    makeCurrent(current, reinstall.get());
    return task;
}

void TaskLoader::getCurrentTaskPackage(TaskPackage& package) {
    Guard guard(m_lock);
    package = m_currentTaskPackage;
}

void TaskLoader::setCurrentTaskPackage(const TaskPackage& package) {
    Guard guard(m_lock);
    TaskPackage current = package;
    current.taskFileName = m_storage->findVadEntryName(package.packageFilePath);
    makeCurrent(current, nullptr);
}

void TaskLoader::makeCurrent(const TaskPackage& package, TaskStorage::Replacement* replacement) {
    Guard guard(m_lock);
    // The record is stored before it is current: a commit that fails leaves nothing current.
    if (replacement)
        replacement->commit();
    else
        m_storage->writeLastTaskInfo(package, false);
    m_currentTaskPackage = package;
    publishTaskEnvironment();
}

void TaskLoader::clearCurrentTaskPackage() {
    {
        Guard guard(m_lock);
        m_currentTaskPackage = TaskPackage();
    }
    publishTaskEnvironment();
}

void TaskLoader::publishTaskEnvironment() {
    std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1> environment;
    if (m_serviceDirectory)
        environment = TaskExecution::serviceCast<DidaruzuDovodoro::EnvironmentConfigServiceV1>(
                          m_serviceDirectory->lookupService(
                              DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME))
                          .lock();
    if (!environment) {
        BRONTHEIM_LOG(m_logger, warn, L"TaskLoader could not update environment config service.");
        return;
    }
    TaskPackage current;
    getCurrentTaskPackage(current);
    environment->addStaticValue(L"Task.Name", current.name);
    environment->addStaticValue(L"Task.SpokenName", current.spokenName);
    environment->addStaticValue(L"Task.TaskFileName", current.taskFileName);
}
