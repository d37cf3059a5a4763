#include "LoadableModules/TaskRunner/States/InactiveState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/LoadingState.h"
#include "LoadableModules/TaskRunner/States/OperPrepState.h"
#include "LoadableModules/TaskRunner/States/PausedState.h"
#include "LoadableModules/TaskRunner/States/RunningState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"
#include "LoadableModules/TaskRunner/States/StartupState.h"

namespace {
constexpr const char* NAME = "InactiveState";
}

InactiveState* InactiveState::instance() {
    static InactiveState state;
    return &state;
}

TaskRunnerState* InactiveState::loadPersistedTaskPackage(Context) {
    refuse(NAME, "loadPersistedTaskPackage");
}

// Without a recognizer the task cannot listen asleep either: it stays inactive.
TaskRunnerState* InactiveState::sleep(Context context) {
    if (context->isRecognizerReady()) {
        context->sleep();
        return PausedState::instance();
    }
    return this;
}

// A recognizer that becomes ready as soon as the operator preparation starts needs no waiting
// state; the task is woken then just as on the direct way into the running state.
TaskRunnerState* InactiveState::wakeup(Context context) {
    if (context->isRecognizerReady()) {
        context->wakeup();
        return RunningState::instance();
    }
    context->startOperatorPreparation();
    if (context->isRecognizerReady()) {
        context->wakeup();
        return RunningState::instance();
    }
    return OperPrepState::instance();
}

TaskRunnerState* InactiveState::goInactive(Context) {
    return this;
}

TaskRunnerState* InactiveState::shutdown(Context context) {
    context->shutdown();
    return ShutdownState::instance();
}

void InactiveState::enqueueMessage(Context context, uint32_t messageNumber, const std::wstring& message,
                                   std::shared_ptr<MessageCallback> callback) {
    context->enqueueMessage(messageNumber, message, std::move(callback));
}

TaskRunnerState* InactiveState::loadTaskPackage(Context context, const TaskPackage& package,
                                                std::shared_ptr<TaskPackageLoadCallback> callback) {
    context->loadTaskPackage(package, std::move(callback));
    return LoadingState::instance();
}

TaskRunnerState* InactiveState::completeTaskPackageLoad() {
    refuse(NAME, "completeTaskPackageLoad");
}

TaskRunnerState* InactiveState::cancelTaskPackageLoad() {
    refuse(NAME, "cancelTaskPackageLoad");
}

bool InactiveState::canUnloadTaskPackage(Context context) {
    return context->canUnloadTaskPackage();
}

void InactiveState::enableUnloadProhibitor(Context context) {
    context->enableUnloadProhibitor();
}

void InactiveState::disableUnloadProhibitor(Context context) {
    context->disableUnloadProhibitor();
}

TaskRunnerState* InactiveState::unloadTaskPackage(Context context) {
    context->unloadTaskPackage();
    return StartupState::instance();
}

TaskRunnerState* InactiveState::deleteCurrentTaskPackage(Context context) {
    context->deleteCurrentTaskPackage();
    return StartupState::instance();
}

void InactiveState::getTaskPackage(Context context, TaskPackage& package) {
    context->getTaskPackage(package);
}

void InactiveState::getAllVocab(Context context, std::set<std::wstring>& words) {
    context->getAllVocab(words);
}

void InactiveState::getActiveVocab(Context context, std::set<std::wstring>& words) {
    context->getActiveVocab(words);
}

bool InactiveState::injectVocabWord(Context context, const std::wstring& word) {
    return context->injectVocabWord(word);
}

bool InactiveState::handleButton0(Context) {
    return false;
}

bool InactiveState::handleButton1(Context) {
    return false;
}

bool InactiveState::handleButton2(Context) {
    return false;
}

bool InactiveState::handleButton3(Context) {
    return false;
}

void InactiveState::notifyOperatorLoaded(Context context) {
    context->notifyOperatorLoaded();
}
