// Tonewright::TonewrightTask: the task type that runs a voice application: a ".vad" archive of
// dialogs (application.xml) and Python scripts, run by the embedded interpreter on the task's own
// thread "Python Execution".
//
// Threads. The constructor runs on the runner's task-load thread. The runner's threads call the
// Task operations and block on the task's signals; the runner's "Task Event Processor" and the
// speak service's callback thread only post REX events. Everything that touches the dialog state
// (dialog stack, nodes, grammars, recognizer control, prompts, judging) runs on "Python
// Execution": in the start script, in launch_dialog and in the event loop's dispatcher under
// m_dispatchMutex. Device and state callbacks run on the threads that deliver those events, each
// Python call taking the interpreter lock.
//
// The implementation is spread over several files, one per concern; each section below names its
// file.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "LoadableModules/SerialPrinter/include/PrintInterfaceServiceV1.h"
#include "LoadableModules/SerialScanner/include/ScannerEventListenerV1.h"
#include "LoadableModules/TaskRunner/Config/TaskPropertiesReader.h"
#include "LoadableModules/TaskRunner/Task/Task.h"
#include "LoadableModules/TaskRunner/Task/TaskFactory.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogGrammarHandles.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/LinkInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/RexContext.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/RexEvents.h"
#include "LoadableModules/TaskRunner/Vad/VadApplication.h"
#include "LoadableModules/VextrelIPM/include/VoiceClientStateServiceV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class HttpDisplayServiceV1;
}

namespace Tonewright {

class PyRex;
class VoiceApplication;
class DeviceMessageDialog;
class PythonException;
class SpeakServiceCallbackImpl;
class TemplateTrainingCallbackImpl;

// The task's run state (getRunState answers it; the values are TaskExecution::Task::RunState's).
enum TaskRunState : int32_t {
    NotStarted = 0,
    Running = 1,
    Paused = 2,
    // The start script returned normally.
    Completed = 3,
    // The start script ended with a Python error.
    Failed = 4,
    // The start script ended by SystemExit or because shutdown was requested.
    Exited = 5,
};

// Whether a priority prompt ("NTOPP" in the logs) is being spoken.
enum PriorityPromptState : int32_t {
    NtoppIdle = 100,
    NtoppSpeaking = 101,
};

// What the dispatcher decided for one recognition; judge() reports it.
enum RecogDisposition : int32_t {
    RecogAccepted = 0,
    RecogAcceptedByHint = 1,
    RecogIgnored = 2,
    RecogIgnoredAfterRejection = 3,
    RecogNoContentWord = 4,
    RecogSpokeOverPriorityPrompt = 5,
    RecogDiscardingUtterance = 6,
    RecogHeldForPriorityPrompt = 7,
    RecogWrongNode = 8,
    RecogInjectedTaken = 9,
    RecogRejected = 10,
    RecogRejectedByWordThreshold = 11,
};

// The StateChangeRequestReceiver's request codes the task posts.
enum TaskRequestCode : int32_t {
    RequestWakeUp = 0,
    RequestSleep = 1,
    RequestVolumeUp = 2,
    RequestVolumeDown = 3,
    RequestRestart = 4,
    RequestPowerStatus = 5,
    RequestReportProblem = 6,
    RequestCanBeUnloaded = 7,
};

// Control functions: the index is also the command-word id of getControlWords.
enum ControlFunction : int32_t {
    CF_CONTROL = 0,
    CF_HELP = 1,
    CF_SLEEP = 2,
    CF_ERASE = 3,
    CF_UP = 4,
    CF_DOWN = 5,
    CF_REPEAT = 6,
    CF_BACKUP = 7,
    CF_CONTINUE = 8,
    CF_VOLUME = 9,
    CF_WAKEUP = 10,
    CF_SAY_AGAIN = 11,
    CF_NOISE_SAMPLE = 12,
    CF_BATTERY_STATUS = 13,
    CF_REPORT_PROBLEM = 14,
    CONTROL_FUNCTION_COUNT = 15,
};

// Speak flags the task uses (passed unchanged to the speak service; 0x200 marks an echo).
constexpr uint32_t SPEAK_FLAGS_RESUME_PROMPT = 0x1;
constexpr uint32_t SPEAK_FLAGS_NODE_PROMPT = 0x81;
constexpr uint32_t SPEAK_FLAGS_PRIORITY_PROMPT = 0x102;
constexpr uint32_t SPEAK_FLAGS_GLOBAL_WORD_ECHO = 0x202;
constexpr uint32_t SPEAK_FLAGS_LINK_ECHO = 0x28A;
constexpr uint32_t SPEAK_FLAG_ECHO = 0x200;

// The text-to-speech voice-parameter record the speak service takes: only non-zero fields replace
// the engine's values.
struct TtsOverrides {
    int32_t first = 0;
    int32_t speed = 0;
    int32_t pitch = 0;
};

class TonewrightTask : public TaskExecution::Task,
                       public RexContext,
                       public ScannerEventListenerV1,
                       public PrintInterfaceServiceV1::PrintEventHandler,
                       public DidaruzuDovodoro::VoiceClientStateChangeListener,
                       public std::enable_shared_from_this<TonewrightTask> {
public:
    // A node has no link that can be taken: "no outbound links available.".
    class NoMoreLinksError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // ---- Construction and destruction (TonewrightTask.cpp) ----

    // Loads the package (the whole loading work). Throws TaskExecution::UnknownTaskTypeError when
    // the package is not a voice application, IncompatibleTaskVersion for an unsupported version,
    // TaskLoadError for an unreadable one. An empty package name gives an empty task.
    TonewrightTask(const TaskPackage& package, TaskStorage* storage,
                   std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                   std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
                   std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                   std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                   const std::shared_ptr<DidaruzuDovodoro::Logger>& parentLogger);
    // Releases every Python handle before the interpreter.
    ~TonewrightTask() override;
    TonewrightTask(const TonewrightTask&) = delete;
    TonewrightTask& operator=(const TonewrightTask&) = delete;

    // The settings construction read from the configuration service (diagnostics).
    struct LoadedSettings {
        int32_t speechOutSpeechInDelay = 0;
        int32_t speechWakeupEnable = 1;
        float controlWordTimeout = 3.0f;
        bool logNodeEntryScript = false;
        bool logConditionalScript = false;
        bool logGlobalWordScript = false;
        bool logDialogTransitions = true;
        bool logRecogSpeechDetails = true;
    };
    LoadedSettings getLoadedSettings() const;

    // ---- TaskExecution::Task (TonewrightTask.cpp; buttons and the operator-load notice in
    // TonewrightTaskCallbacks.cpp; handleRecognizerEvent in TonewrightTaskEvents.cpp;
    // getControlWords in TonewrightTaskCommandWords.cpp) ----

    // Clears the browser display, then shutdown().
    void unload() override;
    bool canUnload() override;
    void enableUnloadProhibitor() override;
    void disableUnloadProhibitor() override;
    void spareHook() override {}
    // wakeup: starts the task (first call), resumes it (Paused), or asks the runner to pause again
    // when the task has ended.
    void start() override;
    void sleep() override;
    // Pauses a running task and ends wake-word listening. On "Python Execution" itself (a failed
    // recognizer start) the pause is carried out inline instead of being waited for.
    void goInactive() override;
    // Idempotent.
    void shutdown() override;
    // handleDeviceMessage: queued for the device-message dialog when the listener accepts it.
    void enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                        std::shared_ptr<MessageCallback> callback) override;
    // Queues a copy as a REX event.
    void handleRecognizerEvent(const RecognitionEvent& event) override;
    // getVocabulary, getGlobalVocabulary, getActiveVocabulary, isInActiveVocabulary.
    void getAllVocab(std::set<std::wstring>& words) override;
    void getExtraVocab(std::set<std::wstring>& words) override;
    void getActiveVocab(std::set<std::wstring>& words) override;
    bool isActiveVocabWord(const std::wstring& word) override;
    // Queues an injected recognition of the word; always true.
    bool injectVocabWord(const std::wstring& word) override;
    // getCommandWords: one entry per enabled command word.
    void getControlWords(std::map<int32_t, std::wstring>& words) override;
    bool handleButton0() override { return dispatchButton(0); }
    bool handleButton1() override { return dispatchButton(1); }
    bool handleButton2() override { return dispatchButton(2); }
    bool handleButton3() override { return dispatchButton(3); }
    void notifyOperatorLoaded() override;
    void spareObjectHook(std::shared_ptr<void>) override {}
    int getRunState() override { return m_runState.load(); }
    // The task's own slots.
    bool isButtonTakenByDeviceMessage(int button);
    // Posts RequestWakeUp.
    void requestWakeup();
    void speak(const wchar_t* text, uint32_t flags);

    // ---- RexContext: script-facing operations ----
    // TonewrightTaskScriptOps.cpp unless another file is named.
    std::wstring makeHelpPrompt() override; // TonewrightTaskSpeech.cpp
    void logMessage(const std::wstring& text) override;
    void increaseVolume() override;
    void decreaseVolume() override;
    std::map<std::wstring, int32_t> getTtsProperties() override; // TonewrightTaskSpeech.cpp
    bool setTtsSpeed(int32_t speed) override;                    // TonewrightTaskSpeech.cpp
    bool setTtsPitch(int32_t pitch) override;                    // TonewrightTaskSpeech.cpp
    void resetTtsProperties() override;                          // TonewrightTaskSpeech.cpp
    float getControlWordTimeout() override;
    void pauseProcessing() override;
    void startNoiseSample() override; // TonewrightTaskRecognition.cpp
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
    ConfigValueInfo queryConfigValueInfo(const std::wstring& name) override;
    std::wstring getPersistentStorePath() override;
    std::wstring getVadPath() override;
    VoiceApplication* getVoiceApplication() override;
    void launchDialog(DialogInstance* dialog) override;                    // TonewrightTaskDialogs.cpp
    void beep(int32_t pitchHertz, double durationSeconds) override;        // TonewrightTaskSpeech.cpp
    void setScanCallback(PyObject* callback) override;                     // TonewrightTaskCallbacks.cpp
    void triggerScanner(int32_t seconds) override;                         // TonewrightTaskCallbacks.cpp
    void setLocaleChangedCallback(PyObject* callback) override;            // TonewrightTaskCallbacks.cpp
    void setEventCallback(PyObject* callback, int32_t eventType) override; // TonewrightTaskCallbacks.cpp
    std::wstring getTaskConfiguration() override;
    void setPrintCompleteCallback(PyObject* callback) override;          // TonewrightTaskCallbacks.cpp
    void printData(const std::string& data, uint32_t codePage) override; // TonewrightTaskCallbacks.cpp
    void setButtonsCallback(PyObject* callback) override;                // TonewrightTaskCallbacks.cpp
    void registerAtUnload(PyObject* callback) override;
    void unregisterAtUnload(PyObject* callback) override;
    void flagGrammarForRecompilation() override;       // TonewrightTaskGrammar.cpp
    void flagGlobalGrammarForRecompilation() override; // TonewrightTaskGrammar.cpp
    // The device-message dialog's operations (slots 41 to 50), on the current node where they take one.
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
    void play(const std::wstring& filePath) override; // TonewrightTaskSpeech.cpp
    void stopPlaying() override;                      // TonewrightTaskSpeech.cpp
    void startRecording(const std::wstring& filePath,
                        uint32_t maxMilliseconds) override;    // TonewrightTaskSpeech.cpp
    void stopRecording() override;                             // TonewrightTaskSpeech.cpp
    void setSuppressRecognition(bool suppress) override;       // TonewrightTaskRecognition.cpp
    bool isRecognitionSuppressed() override;                   // TonewrightTaskRecognition.cpp
    void setTrainingDoneCallback(PyObject* callback) override; // TonewrightTaskRecognition.cpp
    uint32_t getNumberOfUntrainedTemplates() override;         // TonewrightTaskRecognition.cpp

    // ---- Listener roles (TonewrightTaskCallbacks.cpp) ----
    void scanReceived(const std::wstring& scanData) override;
    void onPrintComplete(int status) override;
    void stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo info) override;

    // ---- Calls back from the task's helper objects ----
    // The speak service's end of speech (its thread): posts REX_EVENT_END_OF_SPEECH.
    void postEndOfSpeech(uint32_t endOfSpeechTick); // TonewrightTaskEvents.cpp
    // The recognizer's operator-preparation-complete event (its thread).
    void onTrainingEvent(); // TonewrightTaskCallbacks.cpp

private:
    // ==== Construction, lifecycle (TonewrightTask.cpp) ====
    uint32_t runStartScript();
    // Stores the reason as the run state and tells the end receiver; the final steps of the
    // script thread run even when there is no receiver.
    void notifyTaskEnd(TaskRunState reason);
    void requestRunPause(bool listenForWakeword);
    void waitForTaskInactiveComplete();
    // True on the task's "Python Execution" thread.
    bool onScriptThread() const;
    void postRequest(TaskRequestCode code);
    // Unwinds the whole dialog stack (the start script's end).
    void unwindDialogStack();
    // The extension modules' functions, installed once per process before the first interpreter.
    static void installExtensionFunctionsOnce();
    // Construction steps: "config.xml" (its parameters stored in the configuration service), the
    // settings read from that service, the speech resources, the scripts, the runtime and the
    // browser display.
    void loadTaskConfiguration(const std::wstring& path);
    void readTaskSettings();
    void handOverSpeechResources(class VadArchiveReader& reader);
    void loadScripts(class VadArchiveReader& reader);
    void createRuntime();
    void enableHttpDisplay();
    // Calls the at-unload callables, oldest first, and empties the list (shutdown).
    void callAtUnloadFunctions();
    // Shutdown's last step, bounded: the script thread joined; when it has not ended, SystemExit
    // raised in it (runCompleted false) and a further wait; when it still runs, it is abandoned
    // and self kept alive for it. Without self (shutdown from the destructor) nothing could keep
    // the task, so the thread is then waited for without limit.
    void endScriptThread(bool runCompleted, const std::shared_ptr<TonewrightTask>& self);

    // ==== REX queue, event loop, dispatcher (TonewrightTaskEvents.cpp) ====
    void postToggleRunPause(bool listenForWakeword);
    void postInactivate();
    void postTimeout();
    void postTimeoutIfIdle();
    void queueEvent(std::unique_ptr<RexEvent> event);
    // Runs until the dialog has left the stack or processingEvents is cleared; raises SystemExit
    // "Device shutting down." in the script on shutdown.
    void processEvents(const DialogInstance& dialog);
    void handleRexEvent(std::unique_ptr<RexEvent> event);
    void handleRecognitionMessage(const RexRecogEvent& event);
    void handleEndOfSpeech(const RexEvent& event);
    void onRecognitionStopped();
    bool acceptInjectedWord(const RexRecogEvent& event);
    // Drops the held recognitions (a held RECOG_EVENT_RECOG_STOPPED is handled first).
    void dropHeldRecognitions();
    void releaseScannerPowerIfDue();
    // The event tests' way to the queue and the dispatch lock (defined by the tests only).
    friend struct RexEventsTestAccess;

    // ==== Dialog execution (TonewrightTaskDialogs.cpp) ====
    void taskProcessEnterDialog(const DialogInstance& dialog, const NodeInstance& node);
    void taskProcessEnterNode(const NodeInstance& node, const DialogInstance& dialog);
    void updateCurrentGrammarNode();
    void speakNodePrompt(const DialogInstance& dialog, const NodeInstance& node);
    void advance();
    bool taskProcessCheckLinksAndTraverseOne();
    LinkInstance chooseLink(const NodeInstance& node, const RecognitionEvent& record);
    // ExitDialog: true when a dialog below became current.
    bool exitDialog();
    // The current node's vocabulary as getActiveVocab reads it from other threads; called after
    // every change of the current dialog or node.
    void refreshActiveNodeVocabulary();
    // Leaves dialogs until the given one is current again (launch_dialog's failure path) and
    // restores its grammar handles; with none, event processing ends.
    void unwindTo(const DialogInstance& previous);

    // ==== Global links, device messages, run/pause (TonewrightTaskGlobalLinks.cpp) ====
    int32_t findGlobalLink(const VadDialog& commandWordDialog, const RecognitionEvent& record);
    void takeGlobalLink(int32_t linkId);
    void enterDeviceMessageDialog();
    void processRunPause(bool listenForWakeword);
    // Kills the speech in progress (warns when the speak service is missing).
    void killSpeech();

    // ==== Grammar building (TonewrightTaskGrammar.cpp) ====
    // False only when the recognizer service is missing.
    bool createDialogGrammar(const DialogInstance& dialog, bool activate);
    bool createGrammarNodes(const DialogInstance& dialog, uint32_t grammarId, bool alwaysCreate);
    bool createGrammarLinks(const DialogInstance& dialog, uint32_t grammarId);
    void expandGrammarLinks(const NodeInstance& node, std::set<NodeInstance>& successors,
                            std::set<NodeInstance>& visited);
    bool createCommandWordGrammar(const DialogInstance& dialog, bool dialogIsGlobal);
    void rebuildCommandWordGrammarDialog(const std::vector<VadGlobalWord>& globalWords);
    bool stopRecognizerIfRunning(RecognizerServiceV1& recognizer);

public:
    // The process-wide grammar trace ("LogGrammar"): switched on by a task's construction, never
    // off again.
    static void enableGrammarLogging();
    static bool isGrammarLoggingEnabled();

private:
    // ==== Recognizer control and judging (TonewrightTaskRecognition.cpp) ====
    void startRecognizer();
    void startWakewordListening();
    // stopOnly true stops decoding (the restart point stays); false inactivates recognition.
    void stopRecognizer(bool stopOnly);
    void updateHint(const NodeInstance& node);
    void requestEndOfSpeech();
    void clearLatches();
    void judge(const RecognitionEvent& record, RecogDisposition disposition);
    // The recognizer, or null after the warning.
    std::shared_ptr<RecognizerServiceV1> recognizerOrWarn(const wchar_t* warning) const;
    // True while an audio recording runs: the notice is logged once until a start passes again.
    bool audioRecordingInProgress(const wchar_t* notice);
    // Mid-utterance inside an utterance with a restart point, else start-utterance; the log line
    // saying which ends with the suffix.
    uint32_t currentGrammarNode(const wchar_t* logSuffix);
    // After a successful start: latches cleared, a stop report due, the restart point used up.
    void onRecognizerStarted();
    // The recognition tests call the operations above and set the run fields directly.
    friend struct RecognitionTestProbe;

    // ==== Command words, global words, control functions (TonewrightTaskCommandWords.cpp) ====
    void loadControlFunctions();
    bool isControlFunctionEnabled(int index);
    void buildCommandWordDialog(const std::vector<VadGlobalWord>& globalWords);
    // Returns the say-again node's id (2).
    uint32_t addCommandWordNodesAndLinks(VadDialog& dialog);
    void addGlobalWordNodes(VadDialog& dialog, const std::vector<VadGlobalWord>& globalWords,
                            uint32_t sayAgainId);
    void addGlobalWordsSharedNode(VadDialog& dialog, const std::vector<VadGlobalWord>& globalWords,
                                  uint32_t sayAgainId);
    bool isCommandWord(const std::wstring& word) const;
    // The say-again filter.
    bool isCommandWordAllowed(const std::wstring& word) const;
    bool isSayAgainNode(const NodeInstance& node) const;
    bool getWakeupGrammarNodes(uint32_t grammarId, uint32_t& vextrelNode, uint32_t& wakeupNode) const;
    void setWakeupGrammarNodes(uint32_t grammarId, uint32_t vextrelNode, uint32_t wakeupNode);
    // The command-word tests read the records and call the operations above.
    friend struct CommandWordsTestProbe;

    // ==== Prompts, speech, audio (TonewrightTaskSpeech.cpp) ====
    void requestEndOfSpeechNotification();
    void cancelEndOfSpeechNotification();

    // ==== Callbacks and power (TonewrightTaskCallbacks.cpp) ====
    bool dispatchButton(int button);
    void setOperatorLoadCallback(PyObject* callback);
    void setTerminalSleepCallback(PyObject* callback);
    void setTerminalWakeUpCallback(PyObject* callback);
    void registerTemplateTrainingCallback(PyObject* callback);
    void unregisterTemplateTrainingCallback();
    void onLocaleChanged(const std::wstring& locale);
    uint32_t getScannerPowerOffDelay();
    int32_t getPrinterPowerMode();
    void powerOnScanner();
    void powerOffScanner(bool immediate);
    void updatePrinterPower();
    void powerOffPrinter(bool force);
    // Releases the seven plain callbacks (shutdown).
    void releaseScriptCallbacks();
    // The speech and callback tests call the operations above and read their fields.
    friend struct SpeechTestProbe;

    // ==== Logging helpers (TonewrightTask.cpp) ====
    // Whether a message at the level would be written (false without a logger).
    bool logEnabled(int level) const;
    void log(int level, const std::wstring& text) const;
    // The OSIL assertion report (source file "Tonewright\TonewrightTask").
    void reportAssertion(const char* expression, int line) const;

    // ==================== Members ====================
    // Construction (TonewrightTask.cpp). The interpreter is created first and released last.
    std::shared_ptr<PyRex> m_interpreter;
    std::wstring m_vadPath;
    VadApplication m_application;
    EmbeddedTrainingPhrases m_embPrompts;
    PhoneticEntries m_filStrings;
    std::map<std::wstring, std::wstring> m_applicationProperties;
    std::map<std::wstring, std::wstring> m_taskConfigParameters;
    std::shared_ptr<VoiceApplication> m_voiceApplication;
    std::unique_ptr<DidaruzuDovodoro::OSIL::ThreadedMethod<TonewrightTask>> m_pythonThread;
    std::atomic<pid_t> m_pythonThreadId{0};
    int32_t m_eventLoopTick = 100;
    float m_controlWordTimeout = 3.0f;
    std::shared_ptr<DeviceMessageDialog> m_deviceMessageDialog;
    std::wstring m_deviceMessageDialogName;
    std::atomic<int32_t> m_runState{NotStarted};
    std::shared_ptr<DidaruzuDovodoro::Logger> m_scriptLogger;
    std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> m_endReceiver;
    std::weak_ptr<TaskExecution::SystemPromptHelper> m_promptHelper;
    int32_t m_speechWakeupEnable = 1;
    // Lowered by 353 when the recognizer is present (the tolerance after a priority prompt).
    int32_t m_speechOutSpeechInDelay = 0;
    bool m_logNodeEntryScript = false;
    bool m_logConditionalScript = false;
    bool m_logGlobalWordScript = false;
    bool m_logDialogTransitions = true;
    bool m_logRecogSpeechDetails = true;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::weak_ptr<DidaruzuDovodoro::HttpDisplayServiceV1> m_httpDisplay;

    // Lifecycle signals (TonewrightTask.cpp; Part of the handshakes with the event loop).
    DidaruzuDovodoro::OSIL::Event m_pythonThreadStarted{false, false};
    DidaruzuDovodoro::OSIL::Event m_runComplete{true, true};
    DidaruzuDovodoro::OSIL::Event m_resumed{false, false};
    DidaruzuDovodoro::OSIL::Event m_inactiveComplete{true, true};
    DidaruzuDovodoro::OSIL::Event m_shutdownRequested{true, false};
    // The at-unload callables, oldest first (owned references).
    std::mutex m_atUnloadMutex;
    std::vector<PyObject*> m_atUnload;
    // Set by the first shutdown; a second one only warns.
    std::atomic<bool> m_shutdownCalled{false};
    // Shutdown's waits (ms): for the script's end, then for its end once SystemExit was raised in
    // it; set at construction, from the environment where it says so (TonewrightTask.cpp).
    uint32_t m_runCompleteWaitMs = 0;
    uint32_t m_interruptWaitMs = 0;

    // Run fields shared by the dialog, recognition and event parts; touched on "Python Execution"
    // only unless marked atomic.
    std::atomic<bool> m_processingEvents{false};
    std::atomic<bool> m_wakewordListening{false};
    bool m_recognizerStopPending = false;
    int32_t m_priorityPromptState = NtoppIdle;
    uint32_t m_priorityPromptEnd = 0;
    bool m_rejectionLatch = false;
    bool m_discardLatch = false;
    bool m_firstContentWordSeen = false;
    bool m_recognizerRestartRequired = false;
    bool m_recordingNoticeLogged = false;
    bool m_skipRepromptOnResume = false;
    uint32_t m_startGrammarHandle = 0;
    uint32_t m_midGrammarHandle = 0;
    uint32_t m_wakewordGrammarHandle = 0;
    int32_t m_forceRestart = 0;
    uint32_t m_restartPoint = 0;
    RecognitionEvent m_lastRecognition;
    NodeInstance m_nextNode;
    std::wstring m_lastPrompt;
    bool m_lastPromptIsPriority = false;
    bool m_repromptPending = false;
    bool m_inConditionalScript = false;
    std::wstring m_storedLocale;

    // REX queue and dispatch (TonewrightTaskEvents.cpp).
    RexEventQueue m_rexEventQueue;
    std::recursive_mutex m_dispatchMutex;
    bool m_holdRecognitions = false;
    std::deque<std::unique_ptr<RexRecogEvent>> m_heldRecognitions;

    // What getActiveVocab reads from other threads (TonewrightTaskDialogs.cpp).
    mutable std::mutex m_activeVocabularyMutex;
    bool m_hasActiveNode = false;
    std::set<std::wstring> m_activeNodeVocabulary;

    // Grammar building (TonewrightTaskGrammar.cpp).
    std::map<std::wstring, DialogGrammarHandles> m_grammarCache;
    std::vector<std::wstring> m_globalWordKeys;
    bool m_recompileGrammar = true;
    // Grammars built or confirmed since the global words last changed: only these may take the
    // quick path (a grammar of an earlier global-word set is found again through the cache).
    std::set<uint32_t> m_grammarsOfCurrentGlobalWords;
    VadDialog m_commandWordGrammarDialog{L"", VAD_ID_NONE};
    std::shared_ptr<DialogInstance> m_commandWordGrammarInstance;

    // Command words (TonewrightTaskCommandWords.cpp).
    bool m_controlFunctionEnabled[CONTROL_FUNCTION_COUNT] = {};
    std::set<std::wstring> m_commandWords;
    VadDialog m_commandWordDialog{L"", VAD_ID_NONE};
    std::map<uint32_t, std::map<std::wstring, uint32_t>> m_wakeupGrammarNodes;

    // Speech (TonewrightTaskSpeech.cpp).
    TtsOverrides m_ttsOverrides;
    bool m_ttsOverridesActive = false;
    std::shared_ptr<SpeakServiceCallbackImpl> m_speakCallback;
    // Guards m_speakCallback: the end of speech cancels it on the speak service's thread. Taken
    // before the speak service's own callback lock, never around a call that may speak.
    std::mutex m_speakCallbackMutex;

    // Script callbacks and power (TonewrightTaskCallbacks.cpp). Owned references or null; the
    // pointers are guarded by m_callbackMutex, held only to swap or copy a pointer (also inside
    // the interpreter lock); nothing takes the interpreter lock while holding it.
    mutable std::mutex m_callbackMutex;
    PyObject* m_scannerCallback = nullptr;
    PyObject* m_buttonsCallback = nullptr;
    PyObject* m_printCompleteCallback = nullptr;
    PyObject* m_localeChangedCallback = nullptr;
    PyObject* m_terminalWakeUpCallback = nullptr;
    PyObject* m_terminalSleepCallback = nullptr;
    PyObject* m_operatorLoadCallback = nullptr;
    PyObject* m_trainingDoneCallback = nullptr;
    std::shared_ptr<TemplateTrainingCallbackImpl> m_templateTrainingCallback;
    bool m_scannerOn = false;
    uint32_t m_scannerPowerOffDelay = 0;
    bool m_scannerPowerOffArmed = false;
    uint32_t m_scannerPowerOffArmedAt = 0;
    bool m_printerPowered = false;
};

// The voice-application task type's factory, of the loader's factory form.
std::shared_ptr<TaskExecution::Task>
createTonewrightTask(const TaskPackage& package, TaskStorage* storage,
                     std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                     std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
                     std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                     std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                     std::shared_ptr<DidaruzuDovodoro::Logger> parentLogger);

} // namespace Tonewright
