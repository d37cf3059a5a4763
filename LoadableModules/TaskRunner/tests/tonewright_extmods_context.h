// A context for the extension modules' tests: every operation records its call with its
// arguments, answers what the test set, and throws what the test set for it.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Interpreter/RexContext.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace extmodstest {

class RecordingContext : public Tonewright::RexContext {
public:
    // "operation(arguments)" per call, in call order; texts in UTF-8, callbacks "callable" or "null".
    std::vector<std::string> calls;
    // Thrown (by calling it) when the operation of that name is entered, after it is recorded.
    std::map<std::string, std::function<void()>> throwing;

    // Answers.
    std::map<std::string, std::wstring> texts;
    std::map<std::wstring, int32_t> ttsProperties;
    bool speedAccepted = true;
    bool pitchAccepted = true;
    float number = 0.0f;
    std::map<std::wstring, std::wstring> properties;
    std::map<std::wstring, std::wstring> environment;
    std::vector<std::wstring> environmentKeys;
    std::set<std::wstring> vocabulary;
    Tonewright::ConfigValueInfo configInfo;
    Tonewright::VoiceApplication* voiceApplication = nullptr;
    // Runs inside launchDialog (the interpreter lock is free there).
    std::function<void(Tonewright::DialogInstance*)> onLaunch;
    bool flag = false;
    uint32_t untrained = 0;
    // The last callback object each setter received.
    std::map<std::string, PyObject*> callbacks;

    std::wstring makeHelpPrompt() override;
    void logMessage(const std::wstring& text) override;
    void increaseVolume() override;
    void decreaseVolume() override;
    std::map<std::wstring, int32_t> getTtsProperties() override;
    bool setTtsSpeed(int32_t speed) override;
    bool setTtsPitch(int32_t pitch) override;
    void resetTtsProperties() override;
    float getControlWordTimeout() override;
    void pauseProcessing() override;
    void startNoiseSample() override;
    void powerStatusProcessing() override;
    void reportProblemProcessing() override;
    std::wstring getLastPrompt() override;
    void setLastPrompt(const wchar_t* prompt) override;
    std::wstring getVoiceApplicationProperty(const std::wstring& key) override;
    std::map<std::wstring, std::wstring> getAllVoiceApplicationProperties() override;
    bool getEnvironmentValue(const std::wstring& key, std::wstring& value) override;
    std::vector<std::wstring> getEnvironmentKeys() override;
    std::set<std::wstring> getAllVocabulary() override;
    std::wstring getConfigValue(const std::wstring& name) override;
    void setConfigValue(const std::wstring& name, const std::wstring& value) override;
    Tonewright::ConfigValueInfo queryConfigValueInfo(const std::wstring& name) override;
    std::wstring getPersistentStorePath() override;
    std::wstring getVadPath() override;
    Tonewright::VoiceApplication* getVoiceApplication() override;
    void launchDialog(Tonewright::DialogInstance* dialog) override;
    void beep(int32_t pitchHertz, double durationSeconds) override;
    void setScanCallback(PyObject* callback) override;
    void triggerScanner(int32_t seconds) override;
    void setLocaleChangedCallback(PyObject* callback) override;
    void setEventCallback(PyObject* callback, int32_t eventType) override;
    std::wstring getTaskConfiguration() override;
    void setPrintCompleteCallback(PyObject* callback) override;
    void printData(const std::string& data, uint32_t codePage) override;
    void setButtonsCallback(PyObject* callback) override;
    void registerAtUnload(PyObject* callback) override;
    void unregisterAtUnload(PyObject* callback) override;
    void flagGrammarForRecompilation() override;
    void flagGlobalGrammarForRecompilation() override;
    void speakEntryPrompt() override;
    void speakMessage() override;
    void ackMessage() override;
    void speakTimeoutPrompt() override;
    void speakMoreMessagesPrompt() override;
    void speakNoMoreMessagesPrompt() override;
    bool checkForMoreMessages() override;
    void increaseEntryTimeout() override;
    float getEntryTimeout() override;
    float getConfirmationTimeout() override;
    void notifyTaskCanBeUnloaded() override;
    void play(const std::wstring& filePath) override;
    void stopPlaying() override;
    void startRecording(const std::wstring& filePath, uint32_t maxMilliseconds) override;
    void stopRecording() override;
    void setSuppressRecognition(bool suppress) override;
    bool isRecognitionSuppressed() override;
    void setTrainingDoneCallback(PyObject* callback) override;
    uint32_t getNumberOfUntrainedTemplates() override;

private:
    void enter(const std::string& operation, const std::string& arguments = "");
    std::wstring text(const std::string& operation);
    void keep(const std::string& operation, PyObject* callback, const std::string& more = "");
};

} // namespace extmodstest
