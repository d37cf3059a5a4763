// The voice-application task under test: recording fakes of every service it uses, registered
// under their names in a real service directory; a package builder that writes the task directory
// (a ".vad" with application.xml and plain Python scripts, an optional config.xml); and a harness
// that builds the task through its factory, wakes it, waits on conditions with a bound, injects
// words and shuts it down.
//
// One interpreter per process: build one task per test case (CTest runs each case in a process of
// its own, see tests/tonewright_task_load.cmake and its tonewright_task_add_test function).
//
// Typical use:
//
//     tonewrighttask::TaskHarness harness;
//     tonewrighttask::Package package;
//     package.scripts["Main.py"] = "import voice\ndef main():\n    voice.log_message('hi')\n";
//     harness.writePackage(package);
//     harness.config->params[L"SpeechOutSpeechInDelay"] = L"500";   // before build()
//     auto task = harness.build();                                    // throws the load errors
//     harness.wake();                                                 // waits for the script thread
//     ASSERT_TRUE(harness.waitFor([&] { return harness.speak->spokenCount() > 0; }));
//     harness.shutdown();                                             // also done by the destructor
//
// Services left out of a test: harness.removeService(name) before build(). Logging: every line of
// the task ("capture.Tonewright") and of its scripts ("capture.Tonewright.Application") lands in
// harness.logger.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "LoadableModules/AudioPathController/include/AudioRecordingServiceV1.h"
#include "LoadableModules/NuvoGui/include/HttpDisplayServiceV1.h"
#include "LoadableModules/SerialPrinter/include/PrintInterfaceServiceV1.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/TaskRunner/Events/StateChangeRequestReceiver.h"
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"
#include "LoadableModules/TaskRunner/Task/SystemPromptHelper.h"
#include "LoadableModules/TaskRunner/Task/TaskEndNotificationReceiver.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"
#include "LoadableModules/TaskRunner/include/TaskPackage.h"
#include "LoadableModules/VextrelIPM/include/DisplayDialogServiceV1.h"
#include "LoadableModules/VextrelIPM/include/SpeechPerformanceTrackingServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VoiceClientStateServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "Main/Utilities/DataEncryptionServiceV1.h"
#include "testing/dialogue/CallRecorder.h"
#include "testing/dialogue/FakeRecognizer.h"
#include "testing/dialogue/FakeServices.h"
#include "testing/dialogue/FakeSpeak.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/Files.h"
#include "testing/support/MapEnvironment.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::OSIL {
class Thread;
}

namespace tonewrighttask {

using namespace std::chrono_literals;

// The bound of every wait of the harness unless a test gives another.
constexpr std::chrono::milliseconds WAIT_BOUND = 10s;

// Waits until the condition holds, polling it every few milliseconds (the condition is a state of
// the task or a fake; nothing is ordered by the wait); false when the bound passed first.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = WAIT_BOUND);

// ---- Fakes ----

// The speak service: every speak with its flags and override record; end of speech delivered
// through the registered callback on the fake's own thread "Fake Speak Callback", either after
// every VNotifyEndOfSpeech (autoEndOfSpeech, the default) or when the test calls endOfSpeech().
class TaskSpeak : public dialoguetest::FakeSpeak {
public:
    struct Speech {
        std::wstring text;
        uint32_t flags = 0;
        // The override record the task passed (empty for none).
        std::optional<DidaruzuDovodoro::Language::TTS_VOICE_PARAMS> overrides;
    };

    TaskSpeak();
    ~TaskSpeak() override;

    // True: each VNotifyEndOfSpeech is answered by an end of speech on the fake's thread.
    std::atomic<bool> autoEndOfSpeech{true};

    // Delivers one end of speech on the fake's thread (returns at once).
    void endOfSpeech();
    // Every speak so far, in order.
    std::vector<Speech> speeches() const;
    std::size_t spokenCount() const;
    // Waits for a speak of that text (from the start of the test).
    bool waitForSpeech(const std::wstring& text, std::chrono::milliseconds bound = WAIT_BOUND) const;
    // How many end-of-speech notifications were asked for.
    std::size_t endOfSpeechRequests() const { return count("VNotifyEndOfSpeech"); }

    void VSpeakTxt(std::wstring text, uint32_t options,
                   const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS* params) override;
    void VNotifyEndOfSpeech() override;
    // Beeps held: VBeep then waits, as a speak service does while its speech output is not
    // connected, until releaseBeeps().
    void holdBeeps();
    void releaseBeeps();
    // Waits for a VBeep that is held.
    bool waitForHeldBeep(std::chrono::milliseconds bound = WAIT_BOUND) const;
    void VBeep(uint16_t durationMs, int16_t frequencyHz) override;
    uint32_t getSpeechOutSpeechInDelay() override { return speechOutSpeechInDelay.load(); }
    void insertPhoneticSubstitution(const std::wstring& text, int source, const std::wstring& field1,
                                    const std::wstring& field2, const std::wstring& field3) override;

    // What getSpeechOutSpeechInDelay answers.
    std::atomic<uint32_t> speechOutSpeechInDelay{400};

private:
    void post(std::function<void()> work);
    uint32_t callbackLoop();

    mutable std::mutex m_speechMutex;
    mutable std::condition_variable m_spoken;
    std::vector<Speech> m_speeches;
    // Guarded by m_speechMutex; m_spoken tells their changes.
    bool m_beepsHeld = false;
    unsigned m_heldBeeps = 0;
    std::mutex m_workMutex;
    std::condition_variable m_workAdded;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::unique_ptr<DidaruzuDovodoro::OSIL::Thread> m_thread;
};

// The recognizer: records the calls (with their arguments where the task's tests need them) and
// answers what the test set. Defaults: grammars get ids 100, 101, ... and nodes and links ids from
// 1 up; startRecognition, startRecognitionPhrase, updateHint and referenceGrammar succeed;
// isRecognitionInactive answers true. setResult(name, value) changes an answer. deliver() hands an
// event to the task as the runner's event thread would (handleRecognizerEvent).
class TaskRecognizer : public dialoguetest::FakeRecognizer {
public:
    TaskRecognizer();

    void setRecognitionSuppressed(bool suppressed) override;
    bool isRecognitionSuppressed() override { return suppressedFlag.load(); }
    int32_t appendEmbeddedTrainingPhrase(const std::vector<std::wstring>& words) override;
    RecogGrammarId createGrammar() override;
    void createGrammarNode(RecogGrammarId grammar, RecogGrammarNode& node) override;
    void createGrammarLink(RecogGrammarId grammar, RecogGrammarNode from, RecogGrammarNode to,
                           const std::wstring& word, int32_t flags, RecogGrammarLink& link) override;
    bool startRecognition(RecogGrammarId grammar, RecogGrammarNode node, int32_t restartPoint,
                          int32_t hintIndex, const std::vector<std::wstring>& hint) override;
    bool startRecognitionPhrase(RecogGrammarId grammar, RecogGrammarNode from, RecogGrammarNode to) override;
    bool isRecognitionInactive() override { return answer("isRecognitionInactive", 1) != 0; }
    bool referenceGrammar(RecogGrammarId grammar) override;

    std::atomic<bool> suppressedFlag{false};

private:
    std::atomic<uint32_t> m_nextGrammar{100};
    std::atomic<uint32_t> m_nextNode{1};
    std::atomic<uint32_t> m_nextLink{1};
};

// The configuration service over a map (params, filled before build()); setParams records the
// call (written) and stores each pair in the map, so the task reads back what config.xml set.
class TaskConfig : public ConfigParamSvcStub {
public:
    bool setParams(int32_t source, const ConfigParamValues& values) override;
};

class TaskDisplayDialog : public DisplayDialogServiceV1, public dialoguetest::CallRecorder {
public:
    uint32_t showDialog(const std::wstring& text, uint32_t dialogType) override;
};

class TaskTracking : public SpeechPerformanceTrackingServiceV1, public dialoguetest::CallRecorder {
public:
    void markPromptStart(const std::wstring& promptText, uint32_t startTime) override;
    void markFirstAudioBuffer(uint32_t) override { record("markFirstAudioBuffer"); }
    void markWordSpoken(const std::wstring& word, uint32_t time) override;
    void setPromptContext(const std::wstring& dialogName, const std::wstring& nodeName,
                          const std::wstring& prompt) override;
    void setRecognitionDelay(uint32_t delayMs) override;
    void setAudioLoopbackDelay(uint32_t delayMs) override;
};

// The scanner: records the calls; scan() hands data to every registered listener.
class TaskScanner : public ScannerInterfaceServiceV1, public dialoguetest::CallRecorder {
public:
    std::vector<std::wstring> getAvailableScanningDevices() override { return {L"scanner0"}; }
    void selectDefaultScanningDevice(const std::wstring&) override { record("selectDefaultScanningDevice"); }
    void setScannerTimeout(int32_t timeout) override {
        record("setScannerTimeout " + std::to_string(timeout));
    }
    bool isTriggerScannerSupported() override { return answer("isTriggerScannerSupported", 1) != 0; }
    void triggerScanner(int32_t timeoutMs) override { record("triggerScanner " + std::to_string(timeoutMs)); }
    void startScan() override { record("startScan"); }
    void stopScan() override { record("stopScan"); }
    void shutdownScanners() override { record("shutdownScanners"); }
    void enableScanners() override { record("enableScanners"); }
    void disableScanners() override { record("disableScanners"); }
    void registerScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) override;
    void unregisterScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) override;
    void addScanningService(std::weak_ptr<ScannerInterfaceServiceV1>) override {
        record("addScanningService");
    }
    void removeScanningService(std::weak_ptr<ScannerInterfaceServiceV1>) override {
        record("removeScanningService");
    }

    // Delivers a scan to the listeners on the calling thread.
    void scan(const std::wstring& data);
    std::size_t listenerCount() const;

private:
    mutable std::mutex m_listenersMutex;
    std::vector<std::weak_ptr<ScannerEventListenerV1>> m_listeners;
};

// The printer: records the jobs ("print <code page> <data>") and power calls
// ("enablePrinter <device>", "disablePrinter <device>"); complete() tells the last job's handler.
class TaskPrinter : public PrintInterfaceServiceV1, public dialoguetest::CallRecorder {
public:
    std::vector<std::wstring> enumeratePrinters() override { return {L"printer0"}; }
    void setDefaultChannel(const std::wstring&) override { record("setDefaultChannel"); }
    void print(const std::string& data, int codePage, const std::weak_ptr<PrintEventHandler>& handler,
               std::wstring deviceName) override;
    void shutdown() override { record("shutdown"); }
    void enablePrinter(std::wstring deviceName) override;
    void disablePrinter(std::wstring deviceName) override;

    void complete(int status);

private:
    std::mutex m_handlerMutex;
    std::weak_ptr<PrintEventHandler> m_handler;
};

// Audio recording: "startRecording <ms> <path>", "stopRecording"; isRecording follows them.
class TaskRecording : public DidaruzuDovodoro::Audio::AudioRecordingServiceV1,
                      public dialoguetest::CallRecorder {
public:
    bool startRecording(uint32_t maxLengthMs, const std::wstring& path) override;
    bool stopRecording() override;
    bool isRecording() override { return recording.load(); }
    std::atomic<bool> recording{false};
};

// Enciphers as "enc[" + text + "]", so a test can read what was enciphered.
class TaskEncryption : public DidaruzuDovodoro::DataEncryptionServiceV1, public dialoguetest::CallRecorder {
public:
    void encryptToBase64(const std::wstring& text, std::wstring& out) override;
};

class TaskHttpDisplay : public DidaruzuDovodoro::HttpDisplayServiceV1, public dialoguetest::CallRecorder {
public:
    void display(const std::wstring& url) override;
    std::vector<std::wstring> urls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_urls;
};

// The voice client's state service: listeners through its ListenerMgr; notify() tells them.
class TaskStateService : public DidaruzuDovodoro::VoiceClientStateServiceV1 {
public:
    bool getVoiceClientState(DidaruzuDovodoro::VoiceClientStateInfo& info) override;
    void notify(const std::wstring& stateName, bool isMenu = false);
    std::size_t listenerCount();
};

// The runner's request receiver: the codes in order, waitable.
class RecordingRequests : public StateChangeRequestReceiver {
public:
    void triggerCallback(int32_t eventKind) override;
    std::vector<int32_t> codes() const;
    std::size_t count(int32_t code) const;
    bool waitFor(int32_t code, std::size_t times = 1, std::chrono::milliseconds bound = WAIT_BOUND) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_added;
    std::vector<int32_t> m_codes;
};

// The runner's end receiver: "completed" (dead end node), "failed" (exception), "exited".
class RecordingEndReceiver : public TaskExecution::TaskEndNotificationReceiver {
public:
    void notifyDeadEndNode() override { add("completed"); }
    void notifyTaskException() override { add("failed"); }
    void notifyForcedExit() override { add("exited"); }
    std::vector<std::string> ends() const;
    bool waitForEnd(std::chrono::milliseconds bound = WAIT_BOUND) const;

private:
    void add(const std::string& end);
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_added;
    std::vector<std::string> m_ends;
};

// The runner's system prompts: fixed texts ("entry prompt", "timeout prompt", ...).
class FixedPromptHelper : public TaskExecution::SystemPromptHelper {
public:
    std::wstring getEntryPrompt() override { return L"entry prompt"; }
    std::wstring getTimeoutPrompt() override { return L"timeout prompt"; }
    std::wstring getMoreMessagesPrompt() override { return L"more messages prompt"; }
    std::wstring getNoMoreMessagesPrompt() override { return L"no more messages prompt"; }
    std::wstring getSystemPrompt123() override { return L"system prompt 123"; }
    std::wstring getSystemPrompt124() override { return L"system prompt 124"; }
    std::wstring getEmptySystemPrompt() override { return L""; }
    std::wstring getSystemPrompt132() override { return L"system prompt 132"; }
};

// ---- Packages ----

// What writePackage puts into the task directory. Expressions are Python, evaluated with the
// package builder's functions (testing/taskpkg/taskpkg.py) in scope.
struct Package {
    // application.xml as a Python expression giving bytes; the default is the builder's
    // two-node dialog "main" with start script "Main.main".
    std::string application = "application_xml()";
    // VersionInformation.txt's versions (a Python sequence), or "None" for no version file.
    std::string versions = "('3.0',)";
    // Plain scripts by file name (for example "Main.py"), stored under "python/".
    std::map<std::string, std::string> scripts{{"Main.py", "def main():\n    pass\n"}};
    // Entries of the archive beside the scripts by name ("resources/x.vaf"), values as bytes
    // expressions.
    std::map<std::string, std::string> entries;
    // config.xml as a Python expression giving bytes (for example
    // "config_xml(properties={'useHTTPServer': 'true'}, device_settings={'X': '1'})"); none when
    // empty.
    std::string config;
    // The archive's file name, and further ".vad" files written beside it (copies of it).
    std::string vadName = "task.vad";
    std::vector<std::string> moreVadNames;
};

// A script body for Main.py that launches the builder's dialog "main" and waits in the event loop
// until the dialog ends or the task shuts down.
std::string launchMainDialogScript();

// ---- The harness ----

class TaskHarness {
public:
    // Sets the process's data root and the voice package's path (once per process) and registers
    // every fake.
    TaskHarness();
    // Shuts the task down (when built) and drops it.
    ~TaskHarness();
    TaskHarness(const TaskHarness&) = delete;
    TaskHarness& operator=(const TaskHarness&) = delete;

    // Writes the package into the task directory (storage's).
    void writePackage(const Package& package);
    // The task directory (the folder writePackage fills).
    std::string taskDirectory() const;
    // Deregisters a service before build().
    void removeService(const std::wstring& registrationName);

    // Builds the task through createTonewrightTask with packageRecord (its name set by default);
    // load errors pass out.
    std::shared_ptr<Tonewright::TonewrightTask> build();
    // start() (wakeup): returns once the script thread runs.
    void wake();
    // Waits with a bound for the condition / the run state.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = WAIT_BOUND) const;
    bool waitForRunState(int state, std::chrono::milliseconds bound = WAIT_BOUND) const;
    // What the scripts logged through voice.log_message, in order.
    std::vector<std::wstring> scriptLines() const;
    // Injects a word as the runner would (injectVocabWord).
    void injectWord(const std::wstring& word);
    // Shuts the task down once (later calls do nothing) and drops the harness's reference.
    void shutdown();

    testsupport::TempDir root;
    TaskStorage storage;
    TaskPackage packageRecord;

    std::shared_ptr<testsupport::CapturingLogger> logger;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<TaskSpeak> speak = std::make_shared<TaskSpeak>();
    std::shared_ptr<TaskRecognizer> recognizer = std::make_shared<TaskRecognizer>();
    std::shared_ptr<TaskConfig> config = std::make_shared<TaskConfig>();
    std::shared_ptr<testsupport::MapEnvironment> environment =
        std::make_shared<testsupport::MapEnvironment>();
    std::shared_ptr<TaskDisplayDialog> displayDialog = std::make_shared<TaskDisplayDialog>();
    std::shared_ptr<TaskScanner> scanner = std::make_shared<TaskScanner>();
    std::shared_ptr<TaskPrinter> printer = std::make_shared<TaskPrinter>();
    std::shared_ptr<TaskRecording> recording = std::make_shared<TaskRecording>();
    std::shared_ptr<TaskEncryption> encryption = std::make_shared<TaskEncryption>();
    std::shared_ptr<TaskTracking> tracking = std::make_shared<TaskTracking>();
    std::shared_ptr<dialoguetest::FakeTts> tts = std::make_shared<dialoguetest::FakeTts>();
    std::shared_ptr<dialoguetest::FakeSystring> systrings = std::make_shared<dialoguetest::FakeSystring>();
    std::shared_ptr<TaskHttpDisplay> httpDisplay = std::make_shared<TaskHttpDisplay>();
    std::shared_ptr<TaskStateService> stateService = std::make_shared<TaskStateService>();
    std::shared_ptr<RecordingRequests> requests = std::make_shared<RecordingRequests>();
    std::shared_ptr<RecordingEndReceiver> endReceiver = std::make_shared<RecordingEndReceiver>();
    std::shared_ptr<FixedPromptHelper> promptHelper = std::make_shared<FixedPromptHelper>();

    std::shared_ptr<Tonewright::TonewrightTask> task;

private:
    bool m_shutDown = false;
};

} // namespace tonewrighttask
