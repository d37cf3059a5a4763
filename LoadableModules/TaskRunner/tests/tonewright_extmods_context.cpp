// The recording context of the extension modules' tests.
#include "LoadableModules/TaskRunner/tests/tonewright_extmods_context.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <sstream>

namespace extmodstest {

using DidaruzuDovodoro::OSIL::narrow;

namespace {

std::string decimal(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

void RecordingContext::enter(const std::string& operation, const std::string& arguments) {
    calls.push_back(operation + "(" + arguments + ")");
    const auto thrower = throwing.find(operation);
    if (thrower != throwing.end())
        thrower->second();
}

std::wstring RecordingContext::text(const std::string& operation) {
    enter(operation);
    const auto found = texts.find(operation);
    return found == texts.end() ? std::wstring() : found->second;
}

void RecordingContext::keep(const std::string& operation, PyObject* callback, const std::string& more) {
    enter(operation, std::string(callback == nullptr ? "null" : "callable") + more);
    callbacks[operation] = callback;
}

std::wstring RecordingContext::makeHelpPrompt() {
    return text("makeHelpPrompt");
}
void RecordingContext::logMessage(const std::wstring& message) {
    enter("logMessage", narrow(message));
}
void RecordingContext::increaseVolume() {
    enter("increaseVolume");
}
void RecordingContext::decreaseVolume() {
    enter("decreaseVolume");
}
std::map<std::wstring, int32_t> RecordingContext::getTtsProperties() {
    enter("getTtsProperties");
    return ttsProperties;
}
bool RecordingContext::setTtsSpeed(int32_t speed) {
    enter("setTtsSpeed", std::to_string(speed));
    return speedAccepted;
}
bool RecordingContext::setTtsPitch(int32_t pitch) {
    enter("setTtsPitch", std::to_string(pitch));
    return pitchAccepted;
}
void RecordingContext::resetTtsProperties() {
    enter("resetTtsProperties");
}
float RecordingContext::getControlWordTimeout() {
    enter("getControlWordTimeout");
    return number;
}
void RecordingContext::pauseProcessing() {
    enter("pauseProcessing");
}
void RecordingContext::startNoiseSample() {
    enter("startNoiseSample");
}
void RecordingContext::powerStatusProcessing() {
    enter("powerStatusProcessing");
}
void RecordingContext::reportProblemProcessing() {
    enter("reportProblemProcessing");
}
std::wstring RecordingContext::getLastPrompt() {
    return text("getLastPrompt");
}
void RecordingContext::setLastPrompt(const wchar_t* prompt) {
    enter("setLastPrompt", narrow(prompt));
}
std::wstring RecordingContext::getVoiceApplicationProperty(const std::wstring& key) {
    enter("getVoiceApplicationProperty", narrow(key));
    const auto found = properties.find(key);
    return found == properties.end() ? std::wstring() : found->second;
}
std::map<std::wstring, std::wstring> RecordingContext::getAllVoiceApplicationProperties() {
    enter("getAllVoiceApplicationProperties");
    return properties;
}
bool RecordingContext::getEnvironmentValue(const std::wstring& key, std::wstring& value) {
    enter("getEnvironmentValue", narrow(key));
    const auto found = environment.find(key);
    if (found == environment.end())
        return false;
    value = found->second;
    return true;
}
std::vector<std::wstring> RecordingContext::getEnvironmentKeys() {
    enter("getEnvironmentKeys");
    return environmentKeys;
}
std::set<std::wstring> RecordingContext::getAllVocabulary() {
    enter("getAllVocabulary");
    return vocabulary;
}
std::wstring RecordingContext::getConfigValue(const std::wstring& name) {
    enter("getConfigValue", narrow(name));
    const auto found = texts.find("getConfigValue");
    return found == texts.end() ? std::wstring() : found->second;
}
void RecordingContext::setConfigValue(const std::wstring& name, const std::wstring& value) {
    enter("setConfigValue", narrow(name) + "," + narrow(value));
}
Tonewright::ConfigValueInfo RecordingContext::queryConfigValueInfo(const std::wstring& name) {
    enter("queryConfigValueInfo", narrow(name));
    return configInfo;
}
std::wstring RecordingContext::getPersistentStorePath() {
    return text("getPersistentStorePath");
}
std::wstring RecordingContext::getVadPath() {
    return text("getVadPath");
}
Tonewright::VoiceApplication* RecordingContext::getVoiceApplication() {
    enter("getVoiceApplication");
    return voiceApplication;
}
void RecordingContext::launchDialog(Tonewright::DialogInstance* dialog) {
    enter("launchDialog", dialog == nullptr ? "null" : "dialog");
    if (onLaunch)
        onLaunch(dialog);
}
void RecordingContext::beep(int32_t pitchHertz, double durationSeconds) {
    enter("beep", std::to_string(pitchHertz) + "," + decimal(durationSeconds));
}
void RecordingContext::setScanCallback(PyObject* callback) {
    keep("setScanCallback", callback);
}
void RecordingContext::triggerScanner(int32_t seconds) {
    enter("triggerScanner", std::to_string(seconds));
}
void RecordingContext::setLocaleChangedCallback(PyObject* callback) {
    keep("setLocaleChangedCallback", callback);
}
void RecordingContext::setEventCallback(PyObject* callback, int32_t eventType) {
    keep("setEventCallback", callback, "," + std::to_string(eventType));
}
std::wstring RecordingContext::getTaskConfiguration() {
    return text("getTaskConfiguration");
}
void RecordingContext::setPrintCompleteCallback(PyObject* callback) {
    keep("setPrintCompleteCallback", callback);
}
void RecordingContext::printData(const std::string& data, uint32_t codePage) {
    enter("printData", data + "," + std::to_string(codePage));
}
void RecordingContext::setButtonsCallback(PyObject* callback) {
    keep("setButtonsCallback", callback);
}
void RecordingContext::registerAtUnload(PyObject* callback) {
    keep("registerAtUnload", callback);
}
void RecordingContext::unregisterAtUnload(PyObject* callback) {
    keep("unregisterAtUnload", callback);
}
void RecordingContext::flagGrammarForRecompilation() {
    enter("flagGrammarForRecompilation");
}
void RecordingContext::flagGlobalGrammarForRecompilation() {
    enter("flagGlobalGrammarForRecompilation");
}
void RecordingContext::speakEntryPrompt() {
    enter("speakEntryPrompt");
}
void RecordingContext::speakMessage() {
    enter("speakMessage");
}
void RecordingContext::ackMessage() {
    enter("ackMessage");
}
void RecordingContext::speakTimeoutPrompt() {
    enter("speakTimeoutPrompt");
}
void RecordingContext::speakMoreMessagesPrompt() {
    enter("speakMoreMessagesPrompt");
}
void RecordingContext::speakNoMoreMessagesPrompt() {
    enter("speakNoMoreMessagesPrompt");
}
bool RecordingContext::checkForMoreMessages() {
    enter("checkForMoreMessages");
    return flag;
}
void RecordingContext::increaseEntryTimeout() {
    enter("increaseEntryTimeout");
}
float RecordingContext::getEntryTimeout() {
    enter("getEntryTimeout");
    return number;
}
float RecordingContext::getConfirmationTimeout() {
    enter("getConfirmationTimeout");
    return number;
}
void RecordingContext::notifyTaskCanBeUnloaded() {
    enter("notifyTaskCanBeUnloaded");
}
void RecordingContext::play(const std::wstring& filePath) {
    enter("play", narrow(filePath));
}
void RecordingContext::stopPlaying() {
    enter("stopPlaying");
}
void RecordingContext::startRecording(const std::wstring& filePath, uint32_t maxMilliseconds) {
    enter("startRecording", narrow(filePath) + "," + std::to_string(maxMilliseconds));
}
void RecordingContext::stopRecording() {
    enter("stopRecording");
}
void RecordingContext::setSuppressRecognition(bool suppress) {
    enter("setSuppressRecognition", suppress ? "true" : "false");
}
bool RecordingContext::isRecognitionSuppressed() {
    enter("isRecognitionSuppressed");
    return flag;
}
void RecordingContext::setTrainingDoneCallback(PyObject* callback) {
    keep("setTrainingDoneCallback", callback);
}
uint32_t RecordingContext::getNumberOfUntrainedTemplates() {
    enter("getNumberOfUntrainedTemplates");
    return untrained;
}

} // namespace extmodstest
