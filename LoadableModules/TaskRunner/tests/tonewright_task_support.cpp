/*
 * Runs a real task against fake services held in one service directory. A test writes a package,
 * builds the task from it, wakes it and shuts it down, in that order; the harness does the
 * shutdown itself if the test has not. The fakes turn most calls into one line of text, the call's
 * name followed by its arguments, and take many of their answers from results a test can set.
 * Since the task may call them from its own threads, the lists kept here are guarded by mutexes
 * and read as copies, and waits have a time limit, except for a held beep, which blocks until it
 * is released.
 */
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/TaskRunner/tests/archive_test_support.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "testing/support/SilentLoggerRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tonewrighttask {

namespace {

std::string toUtf8(const std::wstring& text) {
    return DidaruzuDovodoro::OSIL::narrow(text);
}

// Bytes as a Python expression, whatever they hold.
std::string pythonBytes(const std::string& bytes) {
    // Two hex digits for each byte, so quotes, line breaks and zero bytes need no escaping: the
    // letter A followed by a line feed becomes bytes.fromhex('410a').
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    // The unsigned type matters: byte 0xe9 gives the indexes 14 and 9, while as a negative signed
    // char its shifted value would fall before the start of the digit table.
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return "bytes.fromhex('" + hex + "')";
}

// A thread whose work is the function given to the constructor. The body is set before resume(),
// so it is in place by the time the thread goes on.
class CallbackThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    CallbackThread(std::function<uint32_t()> body) : Thread(nullptr, "Fake Speak Callback") {
        setBody(std::move(body));
        resume();
    }

protected:
    uint32_t run() override { return 0; }
};

} // namespace

// Polls on the caller's thread every 2 ms, for conditions that have nothing to signal them. The
// condition must do its own locking. The steady clock keeps the limit unaffected by changes of the
// system time.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        // The condition gets one last look after the limit, as it may have become true during the
        // final sleep. A limit of 0 therefore still checks it and returns without sleeping.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// ---- TaskSpeak ----

TaskSpeak::TaskSpeak() {
    // Started in the constructor's body, when the queue, its mutex and the condition variable that
    // the loop uses have already been built.
    m_thread = std::make_unique<CallbackThread>([this] { return callbackLoop(); });
}

TaskSpeak::~TaskSpeak() {
    {
        // The flag is set under the mutex the loop waits with. Otherwise it could change between
        // the loop's check and its sleep, and the wake-up would be lost.
        std::lock_guard<std::mutex> lock(m_workMutex);
        m_stopping = true;
    }
    m_workAdded.notify_all();
    // The thread uses this object's members, so they may not go before it has ended. Work still in
    // the queue is finished first.
    m_thread->join();
}

uint32_t TaskSpeak::callbackLoop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(m_workMutex);
            m_workAdded.wait(lock, [this] { return m_stopping || !m_work.empty(); });
            // The wait ends with an empty queue just when the object is stopping. With work left
            // the loop carries on, even after the stop flag is set.
            if (m_work.empty())
                return 0;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        // Run without the lock, so that the work may itself post more, and other threads can post
        // while a callback takes its time.
        work();
    }
}

void TaskSpeak::post(std::function<void()> work) {
    {
        // Work is taken from the front and added at the back, so callbacks run one at a time in
        // the order of posting.
        std::lock_guard<std::mutex> lock(m_workMutex);
        m_work.push_back(std::move(work));
    }
    m_workAdded.notify_one();
}

// Tells the end from the callback thread, whereas endSpeech() called directly tells it on the
// caller's thread. Tests use the direct form when the outcome must be settled on return.
void TaskSpeak::endOfSpeech() {
    post([this] { FakeSpeak::endSpeech(); });
}

void TaskSpeak::VSpeakTxt(std::wstring text, uint32_t options,
                          const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS* params) {
    // The text is copied here because the base call below moves it away, and the parameters are
    // copied because the pointer is the caller's. A null pointer leaves the overrides empty, which
    // tests tell apart from a record of zeros.
    Speech speech{text, options, std::nullopt};
    if (params != nullptr)
        speech.overrides = *params;
    // The base records the call before the speech joins the list, so a test woken by
    // waitForSpeech() finds the recorded call as well.
    FakeSpeak::VSpeakTxt(std::move(text), options, params);
    {
        std::lock_guard<std::mutex> lock(m_speechMutex);
        m_speeches.push_back(std::move(speech));
    }
    // Waiters for a speech and waiters for a held beep share this condition variable, so all of
    // them are woken and each checks its own condition.
    m_spoken.notify_all();
}

void TaskSpeak::VNotifyEndOfSpeech() {
    // The base handles the request before the end is posted; the other way round, the callback
    // thread could tell the end before there was a request.
    FakeSpeak::VNotifyEndOfSpeech();
    if (autoEndOfSpeech.load())
        endOfSpeech();
}

// From now on VBeep() blocks its caller, which lets a test look at the task in the middle of a
// beep. Beeps that have already returned are not affected.
void TaskSpeak::holdBeeps() {
    std::lock_guard<std::mutex> lock(m_speechMutex);
    m_beepsHeld = true;
}

void TaskSpeak::releaseBeeps() {
    {
        std::lock_guard<std::mutex> lock(m_speechMutex);
        m_beepsHeld = false;
    }
    // Several threads may be held at once, and one release frees them together.
    m_spoken.notify_all();
}

// True while at least one caller is blocked inside VBeep(), false if none arrives within the
// limit. A beep that passed without being held does not count.
bool TaskSpeak::waitForHeldBeep(std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(m_speechMutex);
    return m_spoken.wait_for(lock, bound, [this] { return m_heldBeeps > 0; });
}

void TaskSpeak::VBeep(uint16_t durationMs, int16_t frequencyHz) {
    // Recorded before the hold, so the call can already be seen while its caller is blocked.
    FakeSpeak::VBeep(durationMs, frequencyHz);
    std::unique_lock<std::mutex> lock(m_speechMutex);
    if (!m_beepsHeld)
        return;
    ++m_heldBeeps;
    // Wakes waitForHeldBeep(), which can look at the count as soon as the wait below gives up the
    // mutex.
    m_spoken.notify_all();
    // This wait has no limit: a test that holds beeps must release them before it shuts the task
    // down, or the calling thread stays here.
    m_spoken.wait(lock, [this] { return !m_beepsHeld; });
    --m_heldBeeps;
}

void TaskSpeak::insertPhoneticSubstitution(const std::wstring& text, int source, const std::wstring& field1,
                                           const std::wstring& field2, const std::wstring& field3) {
    record("insertPhoneticSubstitution " + toUtf8(text) + " " + std::to_string(source) + " " +
           toUtf8(field1) + " " + toUtf8(field2) + " " + toUtf8(field3));
}

// The copy allows a test to walk the speeches while the task goes on speaking. A reference taken
// from the result, as in speeches().back(), is good for that one statement.
std::vector<TaskSpeak::Speech> TaskSpeak::speeches() const {
    std::lock_guard<std::mutex> lock(m_speechMutex);
    return m_speeches;
}

std::size_t TaskSpeak::spokenCount() const {
    std::lock_guard<std::mutex> lock(m_speechMutex);
    return m_speeches.size();
}

// Looks at the whole list and not just at new entries, so a text spoken before the call returns
// true at once. The text must match exactly. To wait for a repetition of the same text, compare
// spokenCount() instead.
bool TaskSpeak::waitForSpeech(const std::wstring& text, std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(m_speechMutex);
    return m_spoken.wait_for(lock, bound, [&] {
        return std::any_of(m_speeches.begin(), m_speeches.end(),
                           [&](const Speech& speech) { return speech.text == text; });
    });
}

// ---- TaskRecognizer ----

TaskRecognizer::TaskRecognizer() {
    // These calls succeed unless a test sets another result. appendEmbeddedTrainingPhrase() is not
    // among them and gives 0 by default.
    setResult("startRecognition", 1);
    setResult("startRecognitionPhrase", 1);
    setResult("updateHint", 1);
    setResult("referenceGrammar", 1);
    setResult("isOperatorReady", 1);
    setResult("addVocabularyWord", 1);
}

void TaskRecognizer::setRecognitionSuppressed(bool suppressed) {
    record(std::string("setRecognitionSuppressed ") + (suppressed ? "1" : "0"));
    // Kept in an atomic beside the recorded line, so a test can ask for the present state without
    // searching the calls for the last change.
    suppressedFlag.store(suppressed);
}

int32_t TaskRecognizer::appendEmbeddedTrainingPhrase(const std::vector<std::wstring>& words) {
    std::string call = "appendEmbeddedTrainingPhrase";
    // Words are joined by single spaces: go and home give "appendEmbeddedTrainingPhrase go home".
    // A single word "go home" would give the same line.
    for (const std::wstring& word : words)
        call += " " + toUtf8(word);
    record(call);
    return static_cast<int32_t>(result("appendEmbeddedTrainingPhrase", 0));
}

RecogGrammarId TaskRecognizer::createGrammar() {
    // The counter is atomic, so grammars made from different threads get different numbers. The
    // number is part of the recorded line, which lets later lines be matched to their grammar.
    const RecogGrammarId id = m_nextGrammar.fetch_add(1);
    record("createGrammar " + std::to_string(id));
    return id;
}

void TaskRecognizer::createGrammarNode(RecogGrammarId grammar, RecogGrammarNode& node) {
    // One counter serves the nodes of all grammars, so a node number is not used twice in this
    // fake even across grammars. It is assigned before the call is recorded, as the line names it.
    node = m_nextNode.fetch_add(1);
    record("createGrammarNode " + std::to_string(grammar) + " " + std::to_string(node));
}

void TaskRecognizer::createGrammarLink(RecogGrammarId grammar, RecogGrammarNode from, RecogGrammarNode to,
                                       const std::wstring& word, int32_t flags, RecogGrammarLink& link) {
    // The link's number goes back to the caller but is not in the recorded line, which ends with
    // the word and the flags.
    link = m_nextLink.fetch_add(1);
    record("createGrammarLink " + std::to_string(grammar) + " " + std::to_string(from) + " " +
           std::to_string(to) + " " + toUtf8(word) + " " + std::to_string(flags));
}

bool TaskRecognizer::startRecognition(RecogGrammarId grammar, RecogGrammarNode node, int32_t restartPoint,
                                      int32_t hintIndex, const std::vector<std::wstring>& hint) {
    // The order is grammar, node, restart point, hint index, then the hint words. With grammar 3,
    // node 7, restart point 0, hint index 1 and the hint yes, the line is "startRecognition 3 7 0
    // 1 yes".
    std::string call = "startRecognition " + std::to_string(grammar) + " " + std::to_string(node) + " " +
                       std::to_string(restartPoint) + " " + std::to_string(hintIndex);
    for (const std::wstring& word : hint)
        call += " " + toUtf8(word);
    record(call);
    return result("startRecognition", 1) != 0;
}

bool TaskRecognizer::startRecognitionPhrase(RecogGrammarId grammar, RecogGrammarNode from,
                                            RecogGrammarNode to) {
    record("startRecognitionPhrase " + std::to_string(grammar) + " " + std::to_string(from) + " " +
           std::to_string(to));
    return result("startRecognitionPhrase", 1) != 0;
}

bool TaskRecognizer::referenceGrammar(RecogGrammarId grammar) {
    record("referenceGrammar " + std::to_string(grammar));
    return result("referenceGrammar", 1) != 0;
}

// ---- The other fakes ----

bool TaskConfig::setParams(int32_t source, const ConfigParamValues& values) {
    // After the base has had the values they are merged into the map that tests fill and read.
    // Names that are not in the batch keep their value, and for a name given twice the last value
    // stays. The source plays no part in the map.
    ConfigParamSvcStub::setParams(source, values);
    for (const ConfigParamValue& value : values)
        params[value.name] = value.value;
    return true;
}

uint32_t TaskDisplayDialog::showDialog(const std::wstring& text, uint32_t dialogType) {
    // The type stands before the text, so a text with spaces remains the unbroken rest of the
    // line.
    record("showDialog " + std::to_string(dialogType) + " " + toUtf8(text));
    return static_cast<uint32_t>(result("showDialog", 0));
}

void TaskTracking::markPromptStart(const std::wstring& promptText, uint32_t) {
    // The second argument is left out of the line, so tests can compare it without knowing that
    // number.
    record("markPromptStart " + toUtf8(promptText));
}

void TaskTracking::markWordSpoken(const std::wstring& word, uint32_t) {
    record("markWordSpoken " + toUtf8(word));
}

void TaskTracking::setPromptContext(const std::wstring& dialogName, const std::wstring& nodeName,
                                    const std::wstring& prompt) {
    record("setPromptContext " + toUtf8(dialogName) + " " + toUtf8(nodeName) + " " + toUtf8(prompt));
}

void TaskTracking::setRecognitionDelay(uint32_t delayMs) {
    record("setRecognitionDelay " + std::to_string(delayMs));
}

void TaskTracking::setAudioLoopbackDelay(uint32_t delayMs) {
    record("setAudioLoopbackDelay " + std::to_string(delayMs));
}

void TaskScanner::registerScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) {
    record("registerScannerListener");
    std::lock_guard<std::mutex> lock(m_listenersMutex);
    // Held weakly: registering does not keep a listener alive. A listener registered twice is
    // listed twice and gets each scan twice.
    m_listeners.push_back(listener);
}

void TaskScanner::unregisterScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) {
    record("unregisterScannerListener");
    std::lock_guard<std::mutex> lock(m_listenersMutex);
    // Removes each entry of this listener, double registrations included, and clears away entries
    // whose listener is gone.
    std::erase_if(m_listeners, [&](const std::weak_ptr<ScannerEventListenerV1>& entry) {
        const auto held = entry.lock();
        return !held || held == listener;
    });
}

void TaskScanner::scan(const std::wstring& data) {
    // Listeners are collected under the lock and told after it is released, so one of them may
    // register or unregister from within scanReceived(). The strong references keep them alive for
    // the call. The scan is delivered on the caller's thread, so it has been handled when scan()
    // returns.
    std::vector<std::shared_ptr<ScannerEventListenerV1>> listeners;
    {
        std::lock_guard<std::mutex> lock(m_listenersMutex);
        for (const auto& entry : m_listeners)
            if (auto held = entry.lock())
                listeners.push_back(std::move(held));
    }
    for (const auto& listener : listeners)
        listener->scanReceived(data);
}

std::size_t TaskScanner::listenerCount() const {
    std::lock_guard<std::mutex> lock(m_listenersMutex);
    // Entries of destroyed listeners can remain in the list until the next unregistration, so they
    // are skipped in the count.
    return static_cast<std::size_t>(std::count_if(m_listeners.begin(), m_listeners.end(),
                                                  [](const auto& entry) { return !entry.expired(); }));
}

void TaskPrinter::print(const std::string& data, int codePage,
                        const std::weak_ptr<PrintEventHandler>& handler, std::wstring deviceName) {
    // The device name is added just when there is one: code page 0 and the data abc give "print 0
    // abc" without a device.
    record("print " + std::to_string(codePage) + " " + data +
           (deviceName.empty() ? "" : " " + toUtf8(deviceName)));
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    // The job is left open until the test calls complete(). A later print replaces the handler, so
    // the completion goes to the one given last.
    m_handler = handler;
}

void TaskPrinter::enablePrinter(std::wstring deviceName) {
    record("enablePrinter " + toUtf8(deviceName));
}

void TaskPrinter::disablePrinter(std::wstring deviceName) {
    record("disablePrinter " + toUtf8(deviceName));
}

void TaskPrinter::complete(int status) {
    // The handler is called without the lock, so it may start another print from its completion.
    // If nothing was printed yet, or the handler no longer exists, nothing happens. It is not
    // forgotten afterwards: a second complete() tells it again.
    std::shared_ptr<PrintEventHandler> handler;
    {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        handler = m_handler.lock();
    }
    if (handler)
        handler->onPrintComplete(status);
}

bool TaskRecording::startRecording(uint32_t maxLengthMs, const std::wstring& path) {
    record("startRecording " + std::to_string(maxLengthMs) + " " + toUtf8(path));
    // A refused start leaves the flag as it was, so a recording already running still counts as
    // running.
    const bool started = result("startRecording", 1) != 0;
    if (started)
        recording.store(true);
    return started;
}

bool TaskRecording::stopRecording() {
    record("stopRecording");
    // Returns the old flag while clearing it: after a successful start the first stop gives true
    // and the next one false.
    return recording.exchange(false);
}

void TaskEncryption::encryptToBase64(const std::wstring& text, std::wstring& out) {
    record("encryptToBase64");
    // The plain text stays readable inside the marker, abc becoming enc[abc], so a test can see
    // both that a value went through here and which one. The recorded line leaves the text out.
    out = L"enc[" + text + L"]";
}

void TaskHttpDisplay::display(const std::wstring& url) {
    record("display " + toUtf8(url));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_urls.push_back(url);
}

std::vector<std::wstring> TaskHttpDisplay::urls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_urls;
}

bool TaskStateService::getVoiceClientState(DidaruzuDovodoro::VoiceClientStateInfo&) {
    // The state passed in is left unfilled. Listeners learn of a state through notify() instead.
    return false;
}

void TaskStateService::notify(const std::wstring& stateName, bool isMenu) {
    // The record lives on this stack frame, which is enough because the listeners are told before
    // the call returns.
    const DidaruzuDovodoro::VoiceClientStateInfo info{stateName, isMenu};
    syncNotifyListeners(
        [&](DidaruzuDovodoro::VoiceClientStateChangeListener& listener) { listener.stateChanged(info); });
}

std::size_t TaskStateService::listenerCount() {
    std::size_t count = 0;
    // Counts by visiting the listeners with a function that does not call them, so none of them
    // sees a state change.
    syncNotifyListeners([&](DidaruzuDovodoro::VoiceClientStateChangeListener&) { ++count; });
    return count;
}

void RecordingRequests::triggerCallback(int32_t eventKind) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_codes.push_back(eventKind);
    }
    // Signalled after the lock is released, so a woken waiter does not have to wait for it again.
    m_added.notify_all();
}

std::vector<int32_t> RecordingRequests::codes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_codes;
}

std::size_t RecordingRequests::count(int32_t code) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::size_t>(std::count(m_codes.begin(), m_codes.end(), code));
}

bool RecordingRequests::waitFor(int32_t code, std::size_t times, std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Codes that arrived before the call count too, and more than the wanted number is fine: with
    // 4, 7, 4 received, waiting for two of code 4 returns at once.
    return m_added.wait_for(lock, bound, [&] {
        return static_cast<std::size_t>(std::count(m_codes.begin(), m_codes.end(), code)) >= times;
    });
}

void RecordingEndReceiver::add(const std::string& end) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ends.push_back(end);
    }
    m_added.notify_all();
}

std::vector<std::string> RecordingEndReceiver::ends() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ends;
}

bool RecordingEndReceiver::waitForEnd(std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Satisfied by the first end and by any later call, since the list is not emptied here. Use
    // ends() to check which end it was and that there was just one.
    return m_added.wait_for(lock, bound, [&] { return !m_ends.empty(); });
}

// ---- Packages ----

std::string launchMainDialogScript() {
    // The start script for tests that need a running dialog. It initialises the dialog before
    // launching it and expects the package's application to define one called main.
    return "import voice\n"
           "\n"
           "def main():\n"
           "    dialog = voice.Dialog('main')\n"
           "    voice.initialize_dialog(dialog)\n"
           "    return voice.launch_dialog(dialog)\n";
}

// ---- TaskHarness ----

TaskHarness::TaskHarness()
    : root("tonewright-task"), storage(DidaruzuDovodoro::OSIL::widen(root.str())),
      logger(std::make_shared<testsupport::CapturingLogger>(testsupport::CapturingLogger::Options{
          .subLoggers = testsupport::CapturingLogger::SubLoggers::Shared})),
      directory(std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
          DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
          std::make_shared<testsupport::SilentLoggerRegistry>())) {
    // The data root and the Python home are process-wide and are set up before a task, and with it
    // an interpreter, can be built. The variable replaces a value already in the environment.
    testsupport::processDataRoot();
    ::setenv("PLOX_PYTHONHOME", TONEWRIGHT_PYTHON_DIR, 1);
    // writePackage() and build() use this same record, so the files are written to the directory
    // the storage gives for the task that is built.
    packageRecord.primaryKey = L"task";
    packageRecord.name = L"task";
    packageRecord.spokenName = L"task";

    directory->allowModuleServiceRegistration();
    directory->allowModuleServiceLookup();
    // The directory and the harness share the fakes. A test can therefore still read a fake's
    // calls after taking its service out of the directory.
    directory->registerService(VSpeakServiceV1::REGISTRATION_NAME, speak);
    directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
    directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, config);
    directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
    directory->registerService(DisplayDialogServiceV1::REGISTRATION_NAME, displayDialog);
    directory->registerService(ScannerInterfaceServiceV1::REGISTRATION_NAME, scanner);
    directory->registerService(PrintInterfaceServiceV1::REGISTRATION_NAME, printer);
    directory->registerService(DidaruzuDovodoro::Audio::AudioRecordingServiceV1::REGISTRATION_NAME,
                               recording);
    directory->registerService(DidaruzuDovodoro::DataEncryptionServiceV1::REGISTRATION_NAME, encryption);
    directory->registerService(SpeechPerformanceTrackingServiceV1::REGISTRATION_NAME, tracking);
    directory->registerService(DidaruzuDovodoro::Language::TtsServiceV2::REGISTRATION_NAME, tts);
    directory->registerService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME, systrings);
    directory->registerService(DidaruzuDovodoro::HttpDisplayServiceV1::REGISTRATION_NAME, httpDisplay);
    directory->registerService(DidaruzuDovodoro::VoiceClientStateServiceV1::REGISTRATION_NAME, stateService);
}

TaskHarness::~TaskHarness() {
    try {
        // An exception leaving a destructor would end the whole test process, so a failed shutdown
        // is printed and the destruction goes on.
        shutdown();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tonewrighttask::TaskHarness: shutdown failed: %s\n", error.what());
    }
    // Released before the members are destroyed, as the task was given a plain pointer to the
    // storage. A test that keeps its own pointer to the task must declare it after the harness, so
    // that it goes first.
    task.reset();
}

std::string TaskHarness::taskDirectory() const {
    return DidaruzuDovodoro::OSIL::narrow(storage.getTaskDirectory(packageRecord));
}

void TaskHarness::writePackage(const Package& package) {
    const std::string folder = taskDirectory();
    std::filesystem::create_directories(folder);
    // The prelude is Python source that fills two dictionaries, which the archive expression below
    // then refers to by name.
    std::string prelude = "scripts = {}\nentries = {}\n";
    // Names and sources travel as hex, so a script may hold any characters. A.py with the source x
    // becomes scripts[bytes.fromhex('412e7079').decode()] = bytes.fromhex('78').
    for (const auto& [name, source] : package.scripts)
        prelude += "scripts[" + pythonBytes(name) + ".decode()] = " + pythonBytes(source) + "\n";
    // Unlike a script's source, an entry's value is put in as it stands: it must already be a
    // Python expression.
    for (const auto& [name, bytes] : package.entries)
        prelude += "entries[" + pythonBytes(name) + ".decode()] = " + bytes + "\n";
    // The application and the versions are Python expressions as well, evaluated when the archive
    // is built.
    archivetest::Files files{{package.vadName, "vad(application=" + package.application + ", versions=" +
                                                   package.versions + ", scripts=scripts, extra=entries)"}};
    // An empty configuration means that no config.xml is written, not an empty one.
    if (!package.config.empty())
        files.emplace_back("config.xml", package.config);
    archivetest::build(folder, prelude, files);
    // The further archives are copies of the first and so can be made once it exists. Overwriting
    // lets a test write its package again.
    for (const std::string& name : package.moreVadNames)
        std::filesystem::copy_file(folder + "/" + package.vadName, folder + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
}

// Call this before build() when the task should do without the service from the start.
void TaskHarness::removeService(const std::wstring& registrationName) {
    directory->deregisterServiceName(registrationName);
}

std::shared_ptr<Tonewright::TonewrightTask> TaskHarness::build() {
    // The end receiver and the prompt helper are handed over weakly. The harness keeps them alive,
    // and a test can take one away by resetting its pointer.
    auto built = Tonewright::createTonewrightTask(
        packageRecord, &storage, directory, requests,
        std::weak_ptr<TaskExecution::TaskEndNotificationReceiver>(endReceiver),
        std::weak_ptr<TaskExecution::SystemPromptHelper>(promptHelper), logger);
    task = std::dynamic_pointer_cast<Tonewright::TonewrightTask>(built);
    // Allows the new task its own shutdown. shutdown() reaches the task built last, so an earlier
    // one has to be shut down before building again.
    m_shutDown = false;
    return task;
}

void TaskHarness::wake() {
    task->start();
}

bool TaskHarness::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) const {
    return waitUntil(condition, bound);
}

std::vector<std::wstring> TaskHarness::scriptLines() const {
    std::vector<std::wstring> lines;
    for (const testsupport::LogLine& line : logger->records()) {
        // Picks out the lines of the application's logger. That works because the sub-loggers
        // share their records with this logger, as chosen in the constructor.
        if (line.logger == L"capture.Tonewright.Application")
            lines.push_back(line.text);
    }
    return lines;
}

bool TaskHarness::waitForRunState(int state, std::chrono::milliseconds bound) const {
    // False if no task was built. The state is sampled every 2 ms and must be equal, so a state
    // the task merely passes through can be missed; wait for one it stays in.
    return waitUntil([&] { return task && task->getRunState() == state; }, bound);
}

void TaskHarness::injectWord(const std::wstring& word) {
    task->injectVocabWord(word);
}

void TaskHarness::shutdown() {
    // Does nothing without a task or after an earlier shutdown, so a test may call it and still
    // leave the destructor to call it again.
    if (!task || m_shutDown)
        return;
    // Marked before the call: if the task's shutdown throws, the destructor will not try it a
    // second time.
    m_shutDown = true;
    task->shutdown();
}

} // namespace tonewrighttask
