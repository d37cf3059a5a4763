// Tonewright::RexContext: what the voice-application task offers its scripts. The extension
// modules call it (through PyRex::s_rexContext, always a RexContextWrapper that releases the
// interpreter lock around each call); the operations are declared in their slot order.
#pragma once

#include "LoadableModules/TaskRunner/Config/ConfigValueInfo.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

typedef struct _object PyObject;

namespace Tonewright {

class VoiceApplication;
class DialogInstance;

// Texts are wide unless marked narrow; an object argument is a borrowed Python reference, null
// meaning none. Operations may block; they re-enter Python only through guarded operations.
class RexContext {
public:
    virtual ~RexContext() = default;

    virtual std::wstring makeHelpPrompt() = 0;
    virtual void logMessage(const std::wstring& text) = 0;
    virtual void increaseVolume() = 0;
    virtual void decreaseVolume() = 0;
    virtual std::map<std::wstring, int32_t> getTtsProperties() = 0;
    // False when the value is refused.
    virtual bool setTtsSpeed(int32_t speed) = 0;
    virtual bool setTtsPitch(int32_t pitch) = 0;
    virtual void resetTtsProperties() = 0;
    virtual float getControlWordTimeout() = 0;
    virtual void pauseProcessing() = 0;
    virtual void startNoiseSample() = 0;
    virtual void powerStatusProcessing() = 0;
    virtual void reportProblemProcessing() = 0;
    virtual std::wstring getLastPrompt() = 0;
    virtual void setLastPrompt(const wchar_t* prompt) = 0;
    // Empty when there is no such property.
    virtual std::wstring getVoiceApplicationProperty(const std::wstring& key) = 0;
    virtual std::map<std::wstring, std::wstring> getAllVoiceApplicationProperties() = 0;
    // True when found; value then holds it.
    virtual bool getEnvironmentValue(const std::wstring& key, std::wstring& value) = 0;
    virtual std::vector<std::wstring> getEnvironmentKeys() = 0;
    virtual std::set<std::wstring> getAllVocabulary() = 0;
    virtual std::wstring getConfigValue(const std::wstring& name) = 0;
    virtual void setConfigValue(const std::wstring& name, const std::wstring& value) = 0;
    virtual ConfigValueInfo queryConfigValueInfo(const std::wstring& name) = 0;
    virtual std::wstring getPersistentStorePath() = 0;
    virtual std::wstring getVadPath() = 0;
    // Null when no voice application is loaded.
    virtual VoiceApplication* getVoiceApplication() = 0;
    // Returns when the dialog has run.
    virtual void launchDialog(DialogInstance* dialog) = 0;
    virtual void beep(int32_t pitchHertz, double durationSeconds) = 0;
    virtual void setScanCallback(PyObject* callback) = 0;
    virtual void triggerScanner(int32_t seconds) = 0;
    virtual void setLocaleChangedCallback(PyObject* callback) = 0;
    virtual void setEventCallback(PyObject* callback, int32_t eventType) = 0;
    virtual std::wstring getTaskConfiguration() = 0;
    virtual void setPrintCompleteCallback(PyObject* callback) = 0;
    // data is narrow (UTF-8).
    virtual void printData(const std::string& data, uint32_t codePage) = 0;
    virtual void setButtonsCallback(PyObject* callback) = 0;
    virtual void registerAtUnload(PyObject* callback) = 0;
    virtual void unregisterAtUnload(PyObject* callback) = 0;
    virtual void flagGrammarForRecompilation() = 0;
    virtual void flagGlobalGrammarForRecompilation() = 0;
    virtual void speakEntryPrompt() = 0;
    virtual void speakMessage() = 0;
    virtual void ackMessage() = 0;
    virtual void speakTimeoutPrompt() = 0;
    virtual void speakMoreMessagesPrompt() = 0;
    virtual void speakNoMoreMessagesPrompt() = 0;
    virtual bool checkForMoreMessages() = 0;
    virtual void increaseEntryTimeout() = 0;
    // Seconds.
    virtual float getEntryTimeout() = 0;
    virtual float getConfirmationTimeout() = 0;
    virtual void notifyTaskCanBeUnloaded() = 0;
    virtual void play(const std::wstring& filePath) = 0;
    virtual void stopPlaying() = 0;
    // maxMilliseconds 0: no limit.
    virtual void startRecording(const std::wstring& filePath, uint32_t maxMilliseconds) = 0;
    virtual void stopRecording() = 0;
    virtual void setSuppressRecognition(bool suppress) = 0;
    virtual bool isRecognitionSuppressed() = 0;
    virtual void setTrainingDoneCallback(PyObject* callback) = 0;
    virtual uint32_t getNumberOfUntrainedTemplates() = 0;
};

} // namespace Tonewright
