#include "LoadableModules/TaskRunner/States/RunningState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/PausedState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"

namespace {
constexpr const char* NAME = "RunningState";
}

RunningState* RunningState::instance() {
    static RunningState state;
    return &state;
}

TaskRunnerState* RunningState::loadPersistedTaskPackage(Context) {
    refuse(NAME, "loadPersistedTaskPackage");
}

TaskRunnerState* RunningState::sleep(Context context) {
    context->sleep();
    return PausedState::instance();
}

TaskRunnerState* RunningState::wakeup(Context) {
    refuse(NAME, "wakeup");
}

TaskRunnerState* RunningState::goInactive(Context context) {
    context->goInactive();
    return InactiveState::instance();
}

TaskRunnerState* RunningState::shutdown(Context context) {
    context->shutdown();
    return ShutdownState::instance();
}

void RunningState::enqueueMessage(Context context, uint32_t messageNumber, const std::wstring& message,
                                  std::shared_ptr<MessageCallback> callback) {
    context->enqueueMessage(messageNumber, message, std::move(callback));
}

TaskRunnerState* RunningState::loadTaskPackage(Context, const TaskPackage&,
                                               std::shared_ptr<TaskPackageLoadCallback>) {
    refuse(NAME, "loadTaskPackage");
}

TaskRunnerState* RunningState::completeTaskPackageLoad() {
    refuse(NAME, "completeTaskPackageLoad");
}

TaskRunnerState* RunningState::cancelTaskPackageLoad() {
    refuse(NAME, "cancelTaskPackageLoad");
}

bool RunningState::canUnloadTaskPackage(Context) {
    return false;
}

void RunningState::enableUnloadProhibitor(Context context) {
    context->enableUnloadProhibitor();
}

void RunningState::disableUnloadProhibitor(Context context) {
    context->disableUnloadProhibitor();
}

TaskRunnerState* RunningState::unloadTaskPackage(Context) {
    refuse(NAME, "unloadTaskPackage");
}

TaskRunnerState* RunningState::deleteCurrentTaskPackage(Context) {
    refuse(NAME, "deleteCurrentTaskPackage");
}

void RunningState::getTaskPackage(Context context, TaskPackage& package) {
    context->getTaskPackage(package);
}

void RunningState::getAllVocab(Context context, std::set<std::wstring>& words) {
    context->getAllVocab(words);
}

void RunningState::getActiveVocab(Context context, std::set<std::wstring>& words) {
    context->getActiveVocab(words);
}

bool RunningState::injectVocabWord(Context context, const std::wstring& word) {
    return context->injectVocabWord(word);
}

// The buttons reach only a running task.
bool RunningState::handleButton0(Context context) {
    return context->handleButton0();
}

bool RunningState::handleButton1(Context context) {
    return context->handleButton1();
}

bool RunningState::handleButton2(Context context) {
    return context->handleButton2();
}

bool RunningState::handleButton3(Context context) {
    return context->handleButton3();
}

void RunningState::notifyOperatorLoaded(Context context) {
    context->notifyOperatorLoaded();
}
