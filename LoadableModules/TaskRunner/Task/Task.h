// The running form of one task package: the whole contract between the runner context and a task
// type. The runner never touches a task in any other way.
#pragma once

#include "LoadableModules/TaskRunner/include/TaskPackage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

class TaskStorage;
class StateChangeRequestReceiver;
class MessageCallback;
struct RecognitionEvent;
class VSpeakServiceV1;
class RecognizerServiceV1;
class ConfigParamSvcV1;
class DisplayDialogServiceV1;
class ScannerInterfaceServiceV1;
class PrintInterfaceServiceV1;
class SocketSendServiceV1;
class SpeechPerformanceTrackingServiceV1;
class BluetoothMgmtServiceV1;

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
class EnvironmentServiceV1;
class DataEncryptionServiceV1;
class LanguageSystringServiceV2;
namespace Audio {
class AudioRecordingServiceV1;
class AudioPathControlServiceV1;
} // namespace Audio
namespace Language {
class TtsServiceV2;
} // namespace Language
} // namespace DidaruzuDovodoro

namespace TaskExecution {

// Every operation but handleRecognizerEvent comes from the runner context on the threads of the
// runner service's callers; handleRecognizerEvent comes on the recognizer's notifying thread and
// must return quickly. The calls are not serialised against each other: a task type guards its
// own state.
class Task {
public:
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    virtual ~Task();

    // Before the runner drops the task.
    virtual void unload() = 0;
    virtual bool canUnload() = 0;
    virtual void enableUnloadProhibitor() = 0;
    virtual void disableUnloadProhibitor() = 0;
    virtual void spareHook() = 0;
    // Begin or resume execution: the last step of the runner's wakeup.
    virtual void start() = 0;
    // After the runner has stopped the speech-wait timer.
    virtual void sleep() = 0;
    virtual void goInactive() = 0;
    // Stops every thread of the task; a second call does nothing.
    virtual void shutdown() = 0;
    virtual void enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                                std::shared_ptr<MessageCallback> callback) = 0;
    // The record is valid during the call only.
    virtual void handleRecognizerEvent(const RecognitionEvent& event) = 0;
    // Every word the task can hear.
    virtual void getAllVocab(std::set<std::wstring>& words) = 0;
    // The words the recognizer set-up marks in the vocabulary definition.
    virtual void getExtraVocab(std::set<std::wstring>& words) = 0;
    // The words valid at this moment.
    virtual void getActiveVocab(std::set<std::wstring>& words) = 0;
    virtual bool isActiveVocabWord(const std::wstring& word) = 0;
    // Treat the word as recognized; true when taken.
    virtual bool injectVocabWord(const std::wstring& word) = 0;
    // Control-word id to word, handed to the recognizer pair by pair.
    virtual void getControlWords(std::map<int32_t, std::wstring>& words) = 0;
    // Device buttons; true when handled.
    virtual bool handleButton0() = 0;
    virtual bool handleButton1() = 0;
    virtual bool handleButton2() = 0;
    virtual bool handleButton3() = 0;
    virtual void notifyOperatorLoaded() = 0;
    virtual void spareObjectHook(std::shared_ptr<void> object) = 0;
    // One of the RUN_STATE values.
    virtual int getRunState() = 0;

    enum RunState : int {
        RUN_STATE_NOT_STARTED = 0,
        RUN_STATE_RUNNING = 1,
        RUN_STATE_PAUSED = 2,
        // The application's flow came to an end.
        RUN_STATE_DEAD_END_NODE = 3,
        RUN_STATE_TASK_EXCEPTION = 4,
        RUN_STATE_SHUTDOWN = 5,
    };

protected:
    // Keeps a copy of the record, the storage pointer (not owned; it outlives the task), a weak
    // reference to the directory, the receiver and the logger, and looks up the fifteen services.
    // A missing service, or one of another interface, leaves its member empty.
    Task(const TaskPackage& package, TaskStorage* storage,
         const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& serviceDirectory,
         std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
         std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    TaskPackage m_package;
    TaskStorage* m_storage;
    std::weak_ptr<VSpeakServiceV1> m_speak;
    std::weak_ptr<RecognizerServiceV1> m_recognizer;
    std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> m_environment;
    std::weak_ptr<ConfigParamSvcV1> m_configParams;
    std::weak_ptr<DisplayDialogServiceV1> m_displayDialog;
    std::weak_ptr<ScannerInterfaceServiceV1> m_scanner;
    std::weak_ptr<PrintInterfaceServiceV1> m_printer;
    std::weak_ptr<DidaruzuDovodoro::Audio::AudioRecordingServiceV1> m_audioRecording;
    std::weak_ptr<DidaruzuDovodoro::Audio::AudioPathControlServiceV1> m_audioPathControl;
    std::weak_ptr<DidaruzuDovodoro::DataEncryptionServiceV1> m_dataEncryption;
    std::weak_ptr<SocketSendServiceV1> m_socketSend;
    std::weak_ptr<SpeechPerformanceTrackingServiceV1> m_speechPerformance;
    std::weak_ptr<DidaruzuDovodoro::Language::TtsServiceV2> m_tts;
    // Raises task-runner events (wake-up, sleep and the others) towards the runner's clients.
    std::shared_ptr<StateChangeRequestReceiver> m_stateChangeReceiver;
    // The task's own child logger; may be empty.
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    // For later lookups by the task type.
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_serviceDirectory;
    std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> m_systrings;
    std::weak_ptr<BluetoothMgmtServiceV1> m_bluetooth;
};

} // namespace TaskExecution
