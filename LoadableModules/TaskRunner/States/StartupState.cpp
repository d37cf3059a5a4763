#include "LoadableModules/TaskRunner/States/StartupState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/LoadingState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"

namespace {
constexpr const char* NAME = "StartupState";
}

StartupState* StartupState::instance() {
    static StartupState state;
    return &state;
}

TaskRunnerState* StartupState::loadPersistedTaskPackage(Context context) {
    if (context->loadPersistedTaskPackage()) {
        return InactiveState::instance();
    }
    return this;
}

TaskRunnerState* StartupState::sleep(Context) {
    return this;
}

TaskRunnerState* StartupState::wakeup(Context) {
    refuse(NAME, "wakeup");
}

TaskRunnerState* StartupState::goInactive(Context) {
    return this;
}

TaskRunnerState* StartupState::shutdown(Context context) {
    context->shutdown();
    return ShutdownState::instance();
}

void StartupState::enqueueMessage(Context, uint32_t, const std::wstring&, std::shared_ptr<MessageCallback>) {
    refuse(NAME, "enqueueMessage");
}

TaskRunnerState* StartupState::loadTaskPackage(Context context, const TaskPackage& package,
                                               std::shared_ptr<TaskPackageLoadCallback> callback) {
    context->loadTaskPackage(package, std::move(callback));
    return LoadingState::instance();
}

TaskRunnerState* StartupState::completeTaskPackageLoad() {
    refuse(NAME, "completeTaskPackageLoad");
}

TaskRunnerState* StartupState::cancelTaskPackageLoad() {
    refuse(NAME, "cancelTaskPackageLoad");
}

bool StartupState::canUnloadTaskPackage(Context) {
    return true;
}

void StartupState::enableUnloadProhibitor(Context) {}

void StartupState::disableUnloadProhibitor(Context) {}

TaskRunnerState* StartupState::unloadTaskPackage(Context) {
    return this;
}

TaskRunnerState* StartupState::deleteCurrentTaskPackage(Context context) {
    context->deleteCurrentTaskPackage();
    return this;
}

// No task is current: the package on record.
void StartupState::getTaskPackage(Context context, TaskPackage& package) {
    context->getPersistedTaskPackage(package);
}

void StartupState::getAllVocab(Context, std::set<std::wstring>&) {
    refuse(NAME, "getAllVocab");
}

void StartupState::getActiveVocab(Context, std::set<std::wstring>&) {
    refuse(NAME, "getActiveVocab");
}

bool StartupState::injectVocabWord(Context, const std::wstring&) {
    refuse(NAME, "injectVocabWord");
}

bool StartupState::handleButton0(Context) {
    return false;
}

bool StartupState::handleButton1(Context) {
    return false;
}

bool StartupState::handleButton2(Context) {
    return false;
}

bool StartupState::handleButton3(Context) {
    return false;
}

void StartupState::notifyOperatorLoaded(Context context) {
    context->notifyOperatorLoaded();
}
