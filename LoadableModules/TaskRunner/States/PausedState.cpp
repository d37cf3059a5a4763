#include "LoadableModules/TaskRunner/States/PausedState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/LoadingState.h"
#include "LoadableModules/TaskRunner/States/OperPrepState.h"
#include "LoadableModules/TaskRunner/States/RunningState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"
#include "LoadableModules/TaskRunner/States/StartupState.h"

// Whatever replaces or removes the task makes the context inactive first.

namespace {
constexpr const char* NAME = "PausedState";
}

PausedState* PausedState::instance() {
    static PausedState state;
    return &state;
}

TaskRunnerState* PausedState::loadPersistedTaskPackage(Context) {
    refuse(NAME, "loadPersistedTaskPackage");
}

TaskRunnerState* PausedState::sleep(Context) {
    return this;
}

TaskRunnerState* PausedState::wakeup(Context context) {
    if (context->isRecognizerReady()) {
        context->wakeup();
        return RunningState::instance();
    }
    context->startOperatorPreparation();
    return OperPrepState::instance();
}

TaskRunnerState* PausedState::goInactive(Context context) {
    context->goInactive();
    return InactiveState::instance();
}

TaskRunnerState* PausedState::shutdown(Context context) {
    context->shutdown();
    return ShutdownState::instance();
}

void PausedState::enqueueMessage(Context context, uint32_t messageNumber, const std::wstring& message,
                                 std::shared_ptr<MessageCallback> callback) {
    context->enqueueMessage(messageNumber, message, std::move(callback));
}

TaskRunnerState* PausedState::loadTaskPackage(Context context, const TaskPackage& package,
                                              std::shared_ptr<TaskPackageLoadCallback> callback) {
    context->goInactive();
    context->loadTaskPackage(package, std::move(callback));
    return LoadingState::instance();
}

TaskRunnerState* PausedState::completeTaskPackageLoad() {
    refuse(NAME, "completeTaskPackageLoad");
}

TaskRunnerState* PausedState::cancelTaskPackageLoad() {
    refuse(NAME, "cancelTaskPackageLoad");
}

bool PausedState::canUnloadTaskPackage(Context context) {
    return context->canUnloadTaskPackage();
}

void PausedState::enableUnloadProhibitor(Context context) {
    context->enableUnloadProhibitor();
}

void PausedState::disableUnloadProhibitor(Context context) {
    context->disableUnloadProhibitor();
}

// With the task gone no task is loaded: the start-up state, as after an unload from the inactive
// state.
TaskRunnerState* PausedState::unloadTaskPackage(Context context) {
    context->goInactive();
    context->unloadTaskPackage();
    return StartupState::instance();
}

TaskRunnerState* PausedState::deleteCurrentTaskPackage(Context context) {
    context->goInactive();
    context->deleteCurrentTaskPackage();
    return StartupState::instance();
}

void PausedState::getTaskPackage(Context context, TaskPackage& package) {
    context->getTaskPackage(package);
}

void PausedState::getAllVocab(Context context, std::set<std::wstring>& words) {
    context->getAllVocab(words);
}

void PausedState::getActiveVocab(Context context, std::set<std::wstring>& words) {
    context->getActiveVocab(words);
}

bool PausedState::injectVocabWord(Context context, const std::wstring& word) {
    return context->injectVocabWord(word);
}

bool PausedState::handleButton0(Context) {
    return false;
}

bool PausedState::handleButton1(Context) {
    return false;
}

bool PausedState::handleButton2(Context) {
    return false;
}

bool PausedState::handleButton3(Context) {
    return false;
}

void PausedState::notifyOperatorLoaded(Context context) {
    context->notifyOperatorLoaded();
}
