// The forwarding operations of RexContextWrapper: each releases the interpreter lock while the
// task works and takes it back before the result or the exception returns to the script.
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/RexContextWrapper.h"

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"

namespace Tonewright {

std::wstring RexContextWrapper::makeHelpPrompt() {
    GilReleaseGuard released;
    return m_context->makeHelpPrompt();
}

void RexContextWrapper::logMessage(const std::wstring& text) {
    GilReleaseGuard released;
    m_context->logMessage(text);
}

void RexContextWrapper::increaseVolume() {
    GilReleaseGuard released;
    m_context->increaseVolume();
}

void RexContextWrapper::decreaseVolume() {
    GilReleaseGuard released;
    m_context->decreaseVolume();
}

std::map<std::wstring, int32_t> RexContextWrapper::getTtsProperties() {
    GilReleaseGuard released;
    return m_context->getTtsProperties();
}

bool RexContextWrapper::setTtsSpeed(int32_t speed) {
    GilReleaseGuard released;
    return m_context->setTtsSpeed(speed);
}

bool RexContextWrapper::setTtsPitch(int32_t pitch) {
    GilReleaseGuard released;
    return m_context->setTtsPitch(pitch);
}

void RexContextWrapper::resetTtsProperties() {
    GilReleaseGuard released;
    m_context->resetTtsProperties();
}

float RexContextWrapper::getControlWordTimeout() {
    GilReleaseGuard released;
    return m_context->getControlWordTimeout();
}

void RexContextWrapper::pauseProcessing() {
    GilReleaseGuard released;
    m_context->pauseProcessing();
}

void RexContextWrapper::startNoiseSample() {
    GilReleaseGuard released;
    m_context->startNoiseSample();
}

void RexContextWrapper::powerStatusProcessing() {
    GilReleaseGuard released;
    m_context->powerStatusProcessing();
}

void RexContextWrapper::reportProblemProcessing() {
    GilReleaseGuard released;
    m_context->reportProblemProcessing();
}

std::wstring RexContextWrapper::getLastPrompt() {
    GilReleaseGuard released;
    return m_context->getLastPrompt();
}

void RexContextWrapper::setLastPrompt(const wchar_t* prompt) {
    GilReleaseGuard released;
    m_context->setLastPrompt(prompt);
}

std::wstring RexContextWrapper::getVoiceApplicationProperty(const std::wstring& key) {
    GilReleaseGuard released;
    return m_context->getVoiceApplicationProperty(key);
}

std::map<std::wstring, std::wstring> RexContextWrapper::getAllVoiceApplicationProperties() {
    GilReleaseGuard released;
    return m_context->getAllVoiceApplicationProperties();
}

bool RexContextWrapper::getEnvironmentValue(const std::wstring& key, std::wstring& value) {
    GilReleaseGuard released;
    return m_context->getEnvironmentValue(key, value);
}

std::vector<std::wstring> RexContextWrapper::getEnvironmentKeys() {
    GilReleaseGuard released;
    return m_context->getEnvironmentKeys();
}

std::set<std::wstring> RexContextWrapper::getAllVocabulary() {
    GilReleaseGuard released;
    return m_context->getAllVocabulary();
}

std::wstring RexContextWrapper::getConfigValue(const std::wstring& name) {
    GilReleaseGuard released;
    return m_context->getConfigValue(name);
}

void RexContextWrapper::setConfigValue(const std::wstring& name, const std::wstring& value) {
    GilReleaseGuard released;
    m_context->setConfigValue(name, value);
}

ConfigValueInfo RexContextWrapper::queryConfigValueInfo(const std::wstring& name) {
    GilReleaseGuard released;
    return m_context->queryConfigValueInfo(name);
}

std::wstring RexContextWrapper::getPersistentStorePath() {
    GilReleaseGuard released;
    return m_context->getPersistentStorePath();
}

std::wstring RexContextWrapper::getVadPath() {
    GilReleaseGuard released;
    return m_context->getVadPath();
}

VoiceApplication* RexContextWrapper::getVoiceApplication() {
    GilReleaseGuard released;
    return m_context->getVoiceApplication();
}

void RexContextWrapper::launchDialog(DialogInstance* dialog) {
    GilReleaseGuard released;
    m_context->launchDialog(dialog);
}

void RexContextWrapper::beep(int32_t pitchHertz, double durationSeconds) {
    GilReleaseGuard released;
    m_context->beep(pitchHertz, durationSeconds);
}

void RexContextWrapper::setScanCallback(PyObject* callback) {
    GilReleaseGuard released;
    m_context->setScanCallback(callback);
}

void RexContextWrapper::triggerScanner(int32_t seconds) {
    GilReleaseGuard released;
    m_context->triggerScanner(seconds);
}

void RexContextWrapper::setLocaleChangedCallback(PyObject* callback) {
    GilReleaseGuard released;
    m_context->setLocaleChangedCallback(callback);
}

void RexContextWrapper::setEventCallback(PyObject* callback, int32_t eventType) {
    GilReleaseGuard released;
    m_context->setEventCallback(callback, eventType);
}

std::wstring RexContextWrapper::getTaskConfiguration() {
    GilReleaseGuard released;
    return m_context->getTaskConfiguration();
}

void RexContextWrapper::setPrintCompleteCallback(PyObject* callback) {
    GilReleaseGuard released;
    m_context->setPrintCompleteCallback(callback);
}

void RexContextWrapper::printData(const std::string& data, uint32_t codePage) {
    GilReleaseGuard released;
    m_context->printData(data, codePage);
}

void RexContextWrapper::setButtonsCallback(PyObject* callback) {
    GilReleaseGuard released;
    m_context->setButtonsCallback(callback);
}

void RexContextWrapper::registerAtUnload(PyObject* callback) {
    GilReleaseGuard released;
    m_context->registerAtUnload(callback);
}

void RexContextWrapper::unregisterAtUnload(PyObject* callback) {
    GilReleaseGuard released;
    m_context->unregisterAtUnload(callback);
}

void RexContextWrapper::flagGrammarForRecompilation() {
    GilReleaseGuard released;
    m_context->flagGrammarForRecompilation();
}

void RexContextWrapper::flagGlobalGrammarForRecompilation() {
    GilReleaseGuard released;
    m_context->flagGlobalGrammarForRecompilation();
}

void RexContextWrapper::speakEntryPrompt() {
    GilReleaseGuard released;
    m_context->speakEntryPrompt();
}

void RexContextWrapper::speakMessage() {
    GilReleaseGuard released;
    m_context->speakMessage();
}

void RexContextWrapper::ackMessage() {
    GilReleaseGuard released;
    m_context->ackMessage();
}

void RexContextWrapper::speakTimeoutPrompt() {
    GilReleaseGuard released;
    m_context->speakTimeoutPrompt();
}

void RexContextWrapper::speakMoreMessagesPrompt() {
    GilReleaseGuard released;
    m_context->speakMoreMessagesPrompt();
}

void RexContextWrapper::speakNoMoreMessagesPrompt() {
    GilReleaseGuard released;
    m_context->speakNoMoreMessagesPrompt();
}

bool RexContextWrapper::checkForMoreMessages() {
    GilReleaseGuard released;
    return m_context->checkForMoreMessages();
}

void RexContextWrapper::increaseEntryTimeout() {
    GilReleaseGuard released;
    m_context->increaseEntryTimeout();
}

float RexContextWrapper::getEntryTimeout() {
    GilReleaseGuard released;
    return m_context->getEntryTimeout();
}

float RexContextWrapper::getConfirmationTimeout() {
    GilReleaseGuard released;
    return m_context->getConfirmationTimeout();
}

void RexContextWrapper::notifyTaskCanBeUnloaded() {
    GilReleaseGuard released;
    m_context->notifyTaskCanBeUnloaded();
}

void RexContextWrapper::play(const std::wstring& filePath) {
    GilReleaseGuard released;
    m_context->play(filePath);
}

void RexContextWrapper::stopPlaying() {
    GilReleaseGuard released;
    m_context->stopPlaying();
}

void RexContextWrapper::startRecording(const std::wstring& filePath, uint32_t maxMilliseconds) {
    GilReleaseGuard released;
    m_context->startRecording(filePath, maxMilliseconds);
}

void RexContextWrapper::stopRecording() {
    GilReleaseGuard released;
    m_context->stopRecording();
}

void RexContextWrapper::setSuppressRecognition(bool suppress) {
    GilReleaseGuard released;
    m_context->setSuppressRecognition(suppress);
}

bool RexContextWrapper::isRecognitionSuppressed() {
    GilReleaseGuard released;
    return m_context->isRecognitionSuppressed();
}

void RexContextWrapper::setTrainingDoneCallback(PyObject* callback) {
    GilReleaseGuard released;
    m_context->setTrainingDoneCallback(callback);
}

uint32_t RexContextWrapper::getNumberOfUntrainedTemplates() {
    GilReleaseGuard released;
    return m_context->getNumberOfUntrainedTemplates();
}

} // namespace Tonewright
