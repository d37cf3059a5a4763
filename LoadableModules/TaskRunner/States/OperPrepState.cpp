#include "LoadableModules/TaskRunner/States/OperPrepState.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/PausedState.h"
#include "LoadableModules/TaskRunner/States/RunningState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"

// Every way out but wakeup cancels the operator preparation first; wakeup means it has ended.

namespace {
constexpr const char* NAME = "OperPrepState";
}

OperPrepState* OperPrepState::instance() {
    static OperPrepState state;
    return &state;
}

TaskRunnerState* OperPrepState::loadPersistedTaskPackage(Context) {
    refuse(NAME, "loadPersistedTaskPackage");
}

TaskRunnerState* OperPrepState::sleep(Context context) {
    if (context->isRecognizerReady()) {
        context->cancelOperatorPreparation();
        context->sleep();
        return PausedState::instance();
    }
    context->cancelOperatorPreparation();
    context->goInactive();
    return InactiveState::instance();
}

TaskRunnerState* OperPrepState::wakeup(Context context) {
    context->wakeup();
    return RunningState::instance();
}

TaskRunnerState* OperPrepState::goInactive(Context context) {
    context->cancelOperatorPreparation();
    context->goInactive();
    return InactiveState::instance();
}

TaskRunnerState* OperPrepState::shutdown(Context context) {
    context->cancelOperatorPreparation();
    context->shutdown();
    return ShutdownState::instance();
}

void OperPrepState::enqueueMessage(Context context, uint32_t messageNumber, const std::wstring& message,
                                   std::shared_ptr<MessageCallback> callback) {
    context->enqueueMessage(messageNumber, message, std::move(callback));
}

TaskRunnerState* OperPrepState::loadTaskPackage(Context, const TaskPackage&,
                                                std::shared_ptr<TaskPackageLoadCallback>) {
    refuse(NAME, "loadTaskPackage");
}

TaskRunnerState* OperPrepState::completeTaskPackageLoad() {
    refuse(NAME, "completeTaskPackageLoad");
}

TaskRunnerState* OperPrepState::cancelTaskPackageLoad() {
    refuse(NAME, "cancelTaskPackageLoad");
}

bool OperPrepState::canUnloadTaskPackage(Context) {
    return false;
}

void OperPrepState::enableUnloadProhibitor(Context context) {
    context->enableUnloadProhibitor();
}

void OperPrepState::disableUnloadProhibitor(Context context) {
    context->disableUnloadProhibitor();
}

TaskRunnerState* OperPrepState::unloadTaskPackage(Context) {
    refuse(NAME, "unloadTaskPackage");
}

TaskRunnerState* OperPrepState::deleteCurrentTaskPackage(Context) {
    refuse(NAME, "deleteCurrentTaskPackage");
}

void OperPrepState::getTaskPackage(Context context, TaskPackage& package) {
    context->getTaskPackage(package);
}

void OperPrepState::getAllVocab(Context context, std::set<std::wstring>& words) {
    context->getAllVocab(words);
}

void OperPrepState::getActiveVocab(Context context, std::set<std::wstring>& words) {
    context->getActiveVocab(words);
}

bool OperPrepState::injectVocabWord(Context context, const std::wstring& word) {
    return context->injectVocabWord(word);
}

bool OperPrepState::handleButton0(Context) {
    return false;
}

bool OperPrepState::handleButton1(Context) {
    return false;
}

bool OperPrepState::handleButton2(Context) {
    return false;
}

bool OperPrepState::handleButton3(Context) {
    return false;
}

void OperPrepState::notifyOperatorLoaded(Context context) {
    context->notifyOperatorLoaded();
}
