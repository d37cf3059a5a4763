#include "LoadableModules/TaskRunner/States/ShutdownState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"

// Final: every way out is refused or leads back here.

namespace {
constexpr const char* NAME = "ShutdownState";
}

ShutdownState* ShutdownState::instance() {
    static ShutdownState state;
    return &state;
}

TaskRunnerState* ShutdownState::loadPersistedTaskPackage(Context) {
    refuse(NAME, "loadPersistedTaskPackage");
}

TaskRunnerState* ShutdownState::sleep(Context) {
    refuse(NAME, "sleep");
}

TaskRunnerState* ShutdownState::wakeup(Context) {
    refuse(NAME, "wakeup");
}

TaskRunnerState* ShutdownState::goInactive(Context) {
    return this;
}

TaskRunnerState* ShutdownState::shutdown(Context) {
    return this;
}

void ShutdownState::enqueueMessage(Context, uint32_t, const std::wstring&, std::shared_ptr<MessageCallback>) {
    refuse(NAME, "enqueueMessage");
}

TaskRunnerState* ShutdownState::loadTaskPackage(Context, const TaskPackage&,
                                                std::shared_ptr<TaskPackageLoadCallback>) {
    refuse(NAME, "loadTaskPackage");
}

TaskRunnerState* ShutdownState::completeTaskPackageLoad() {
    refuse(NAME, "completeTaskPackageLoad");
}

TaskRunnerState* ShutdownState::cancelTaskPackageLoad() {
    refuse(NAME, "cancelTaskPackageLoad");
}

bool ShutdownState::canUnloadTaskPackage(Context) {
    return false;
}

void ShutdownState::enableUnloadProhibitor(Context context) {
    context->enableUnloadProhibitor();
}

void ShutdownState::disableUnloadProhibitor(Context context) {
    context->disableUnloadProhibitor();
}

TaskRunnerState* ShutdownState::unloadTaskPackage(Context) {
    refuse(NAME, "unloadTaskPackage");
}

TaskRunnerState* ShutdownState::deleteCurrentTaskPackage(Context) {
    refuse(NAME, "deleteCurrentTaskPackage");
}

void ShutdownState::getTaskPackage(Context context, TaskPackage& package) {
    context->getTaskPackage(package);
}

void ShutdownState::getAllVocab(Context, std::set<std::wstring>&) {
    refuse(NAME, "getAllVocab");
}

void ShutdownState::getActiveVocab(Context, std::set<std::wstring>&) {
    refuse(NAME, "getActiveVocab");
}

bool ShutdownState::injectVocabWord(Context, const std::wstring&) {
    refuse(NAME, "injectVocabWord");
}

bool ShutdownState::handleButton0(Context) {
    return false;
}

bool ShutdownState::handleButton1(Context) {
    return false;
}

bool ShutdownState::handleButton2(Context) {
    return false;
}

bool ShutdownState::handleButton3(Context) {
    return false;
}

void ShutdownState::notifyOperatorLoaded(Context context) {
    context->notifyOperatorLoaded();
}
