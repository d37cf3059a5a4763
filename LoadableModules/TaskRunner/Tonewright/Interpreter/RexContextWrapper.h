// RexContextWrapper: the context the extension modules call; forwards each operation to the
// task's context with the interpreter lock released for the length of the call.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Interpreter/RexContext.h"

namespace Tonewright {

// Adapter between the extension modules and the task's context: it is a RexContext itself and
// keeps a single pointer to another one. Callers work through the base interface and need not know
// which of the two they hold. Since the wrapped pointer is its whole state, what an operation
// changes lives in the wrapped context. Each operation is an override, so a signature changed in
// RexContext has to be changed here too or the build fails.
class RexContextWrapper : public RexContext {
public:
    // Does not own the wrapped context.
    explicit RexContextWrapper(RexContext* context) : m_context(context) {}
    // Leaves the wrapped context alive; whoever created that context also ends it.
    ~RexContextWrapper() override = default;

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
    // A raw pointer, unlike the std::wstring parameters elsewhere: the characters must stay valid
    // until the call returns, also while other Python threads run.
    void setLastPrompt(const wchar_t* prompt) override;
    std::wstring getVoiceApplicationProperty(const std::wstring& key) override;
    std::map<std::wstring, std::wstring> getAllVoiceApplicationProperties() override;
    // The text comes back through the reference and the bool separately, so a caller has to look
    // at both.
    bool getEnvironmentValue(const std::wstring& key, std::wstring& value) override;
    std::vector<std::wstring> getEnvironmentKeys() override;
    std::set<std::wstring> getAllVocabulary() override;
    std::wstring getConfigValue(const std::wstring& name) override;
    void setConfigValue(const std::wstring& name, const std::wstring& value) override;
    ConfigValueInfo queryConfigValueInfo(const std::wstring& name) override;
    std::wstring getPersistentStorePath() override;
    std::wstring getVadPath() override;
    VoiceApplication* getVoiceApplication() override;
    // A failure such as DialogRunningError leaves as a C++ exception, so the interpreter lock has
    // to be held again on that way out as well as on a normal return.
    void launchDialog(DialogInstance* dialog) override;
    void beep(int32_t pitchHertz, double durationSeconds) override;
    // The callbacks are Python objects: with the lock released around the forwarded call, code
    // that changes their reference counts must take the lock itself.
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
    // Borrowed, and set only by the constructor, which does not check it. It must be valid
    // whenever an operation is called, and a copy of the wrapper shares it.
    RexContext* m_context;
};

} // namespace Tonewright
