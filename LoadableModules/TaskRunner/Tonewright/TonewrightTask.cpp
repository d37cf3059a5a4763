#include "LoadableModules/TaskRunner/Tonewright/TonewrightTask.h"

#include "LoadableModules/TaskRunner/Tonewright/TaskNotBuiltYet.h"

namespace Tonewright {

void TonewrightTask::unload() {
    notBuiltYet("unload");
}

bool TonewrightTask::canUnload() {
    notBuiltYet("canUnload");
    return {};
}

void TonewrightTask::enableUnloadProhibitor() {
    notBuiltYet("enableUnloadProhibitor");
}

void TonewrightTask::disableUnloadProhibitor() {
    notBuiltYet("disableUnloadProhibitor");
}

void TonewrightTask::start() {
    notBuiltYet("start");
}

void TonewrightTask::sleep() {
    notBuiltYet("sleep");
}

void TonewrightTask::goInactive() {
    notBuiltYet("goInactive");
}

void TonewrightTask::shutdown() {
    notBuiltYet("shutdown");
}

void TonewrightTask::enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                                    std::shared_ptr<MessageCallback> callback) {
    notBuiltYet("enqueueMessage");
}

void TonewrightTask::getAllVocab(std::set<std::wstring>& words) {
    notBuiltYet("getAllVocab");
}

void TonewrightTask::getExtraVocab(std::set<std::wstring>& words) {
    notBuiltYet("getExtraVocab");
}

void TonewrightTask::getActiveVocab(std::set<std::wstring>& words) {
    notBuiltYet("getActiveVocab");
}

bool TonewrightTask::isActiveVocabWord(const std::wstring& word) {
    notBuiltYet("isActiveVocabWord");
    return {};
}

void TonewrightTask::requestWakeup() {
    notBuiltYet("requestWakeup");
}

uint32_t TonewrightTask::runStartScript() {
    notBuiltYet("runStartScript");
    return {};
}

void TonewrightTask::notifyTaskEnd(TaskRunState reason) {
    notBuiltYet("notifyTaskEnd");
}

void TonewrightTask::requestRunPause(bool listenForWakeword) {
    notBuiltYet("requestRunPause");
}

void TonewrightTask::waitForTaskInactiveComplete() {
    notBuiltYet("waitForTaskInactiveComplete");
}

bool TonewrightTask::onScriptThread() const {
    notBuiltYet("onScriptThread");
    return {};
}

void TonewrightTask::postRequest(TaskRequestCode code) {
    notBuiltYet("postRequest");
}

void TonewrightTask::unwindDialogStack() {
    notBuiltYet("unwindDialogStack");
}

bool TonewrightTask::logEnabled(int level) const {
    notBuiltYet("logEnabled");
    return {};
}

void TonewrightTask::log(int level, const std::wstring& text) const {
    notBuiltYet("log");
}

void TonewrightTask::reportAssertion(const char* expression, int line) const {
    notBuiltYet("reportAssertion");
}

std::shared_ptr<TaskExecution::Task>
createTonewrightTask(const TaskPackage& package, TaskStorage* storage,
                     std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                     std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
                     std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                     std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                     std::shared_ptr<DidaruzuDovodoro::Logger> parentLogger) {
    return std::make_shared<TonewrightTask>(package, storage, std::move(serviceDirectory),
                                            std::move(stateChangeReceiver), std::move(endReceiver),
                                            std::move(promptHelper), parentLogger);
}

} // namespace Tonewright
