#include "LoadableModules/TaskRunner/States/LoadingState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"
#include "LoadableModules/TaskRunner/States/StartupState.h"

namespace {
constexpr const char* NAME = "LoadingState";
}

LoadingState* LoadingState::instance() {
    static LoadingState state;
    return &state;
}

TaskRunnerState* LoadingState::loadPersistedTaskPackage(Context) {
    refuse(NAME, "loadPersistedTaskPackage");
}

TaskRunnerState* LoadingState::sleep(Context) {
    refuse(NAME, "sleep");
}

TaskRunnerState* LoadingState::wakeup(Context) {
    refuse(NAME, "wakeup");
}

TaskRunnerState* LoadingState::goInactive(Context) {
    refuse(NAME, "goInactive");
}

TaskRunnerState* LoadingState::shutdown(Context context) {
    context->shutdown();
    return ShutdownState::instance();
}

void LoadingState::enqueueMessage(Context context, uint32_t messageNumber, const std::wstring& message,
                                  std::shared_ptr<MessageCallback> callback) {
    context->enqueueMessage(messageNumber, message, std::move(callback));
}

TaskRunnerState* LoadingState::loadTaskPackage(Context, const TaskPackage&,
                                               std::shared_ptr<TaskPackageLoadCallback>) {
    refuse(NAME, "loadTaskPackage");
}

TaskRunnerState* LoadingState::completeTaskPackageLoad() {
    return InactiveState::instance();
}

TaskRunnerState* LoadingState::cancelTaskPackageLoad() {
    return StartupState::instance();
}

bool LoadingState::canUnloadTaskPackage(Context) {
    return false;
}

void LoadingState::enableUnloadProhibitor(Context context) {
    context->enableUnloadProhibitor();
}

void LoadingState::disableUnloadProhibitor(Context context) {
    context->disableUnloadProhibitor();
}

TaskRunnerState* LoadingState::unloadTaskPackage(Context) {
    refuse(NAME, "unloadTaskPackage");
}

TaskRunnerState* LoadingState::deleteCurrentTaskPackage(Context) {
    refuse(NAME, "deleteCurrentTaskPackage");
}

void LoadingState::getTaskPackage(Context context, TaskPackage& package) {
    context->getTaskPackage(package);
}

void LoadingState::getAllVocab(Context, std::set<std::wstring>&) {
    refuse(NAME, "getAllVocab");
}

void LoadingState::getActiveVocab(Context, std::set<std::wstring>&) {
    refuse(NAME, "getActiveVocab");
}

bool LoadingState::injectVocabWord(Context, const std::wstring&) {
    refuse(NAME, "injectVocabWord");
}

bool LoadingState::handleButton0(Context) {
    return false;
}

bool LoadingState::handleButton1(Context) {
    return false;
}

bool LoadingState::handleButton2(Context) {
    return false;
}

bool LoadingState::handleButton3(Context) {
    return false;
}

void LoadingState::notifyOperatorLoaded(Context context) {
    context->notifyOperatorLoaded();
}
