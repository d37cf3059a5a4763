#include "LoadableModules/TaskRunner/Tonewright/TonewrightTask.h"

#include "LoadableModules/TaskRunner/Tonewright/TaskNotBuiltYet.h"

namespace Tonewright {

void TonewrightTask::logMessage(const std::wstring& text) {
    notBuiltYet("logMessage");
}

void TonewrightTask::increaseVolume() {
    notBuiltYet("increaseVolume");
}

void TonewrightTask::decreaseVolume() {
    notBuiltYet("decreaseVolume");
}

float TonewrightTask::getControlWordTimeout() {
    notBuiltYet("getControlWordTimeout");
    return {};
}

void TonewrightTask::pauseProcessing() {
    notBuiltYet("pauseProcessing");
}

void TonewrightTask::powerStatusProcessing() {
    notBuiltYet("powerStatusProcessing");
}

void TonewrightTask::reportProblemProcessing() {
    notBuiltYet("reportProblemProcessing");
}

std::wstring TonewrightTask::getLastPrompt() {
    notBuiltYet("getLastPrompt");
    return {};
}

void TonewrightTask::setLastPrompt(const wchar_t* prompt) {
    notBuiltYet("setLastPrompt");
}

std::wstring TonewrightTask::getVoiceApplicationProperty(const std::wstring& key) {
    notBuiltYet("getVoiceApplicationProperty");
    return {};
}

std::map<std::wstring, std::wstring> TonewrightTask::getAllVoiceApplicationProperties() {
    notBuiltYet("getAllVoiceApplicationProperties");
    return {};
}

bool TonewrightTask::getEnvironmentValue(const std::wstring& key, std::wstring& value) {
    notBuiltYet("getEnvironmentValue");
    return {};
}

std::vector<std::wstring> TonewrightTask::getEnvironmentKeys() {
    notBuiltYet("getEnvironmentKeys");
    return {};
}

std::set<std::wstring> TonewrightTask::getAllVocabulary() {
    notBuiltYet("getAllVocabulary");
    return {};
}

std::wstring TonewrightTask::getConfigValue(const std::wstring& name) {
    notBuiltYet("getConfigValue");
    return {};
}

void TonewrightTask::setConfigValue(const std::wstring& name, const std::wstring& value) {
    notBuiltYet("setConfigValue");
}

ConfigValueInfo TonewrightTask::queryConfigValueInfo(const std::wstring& name) {
    notBuiltYet("queryConfigValueInfo");
    return {};
}

std::wstring TonewrightTask::getPersistentStorePath() {
    notBuiltYet("getPersistentStorePath");
    return {};
}

std::wstring TonewrightTask::getVadPath() {
    notBuiltYet("getVadPath");
    return {};
}

VoiceApplication* TonewrightTask::getVoiceApplication() {
    notBuiltYet("getVoiceApplication");
    return {};
}

std::wstring TonewrightTask::getTaskConfiguration() {
    notBuiltYet("getTaskConfiguration");
    return {};
}

void TonewrightTask::registerAtUnload(PyObject* callback) {
    notBuiltYet("registerAtUnload");
}

void TonewrightTask::unregisterAtUnload(PyObject* callback) {
    notBuiltYet("unregisterAtUnload");
}

void TonewrightTask::speakEntryPrompt() {
    notBuiltYet("speakEntryPrompt");
}

void TonewrightTask::speakMessage() {
    notBuiltYet("speakMessage");
}

void TonewrightTask::ackMessage() {
    notBuiltYet("ackMessage");
}

void TonewrightTask::speakTimeoutPrompt() {
    notBuiltYet("speakTimeoutPrompt");
}

void TonewrightTask::speakMoreMessagesPrompt() {
    notBuiltYet("speakMoreMessagesPrompt");
}

void TonewrightTask::speakNoMoreMessagesPrompt() {
    notBuiltYet("speakNoMoreMessagesPrompt");
}

bool TonewrightTask::checkForMoreMessages() {
    notBuiltYet("checkForMoreMessages");
    return {};
}

void TonewrightTask::increaseEntryTimeout() {
    notBuiltYet("increaseEntryTimeout");
}

float TonewrightTask::getEntryTimeout() {
    notBuiltYet("getEntryTimeout");
    return {};
}

float TonewrightTask::getConfirmationTimeout() {
    notBuiltYet("getConfirmationTimeout");
    return {};
}

void TonewrightTask::notifyTaskCanBeUnloaded() {
    notBuiltYet("notifyTaskCanBeUnloaded");
}

} // namespace Tonewright
