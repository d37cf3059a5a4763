// bvtask: shows what a task package holds and what the task runner makes of it. "inspect" unpacks
// the package as the runner stores it and reads its voice application; "load" starts the host's
// services and modules as the host does, loads the package through the runner's service, and
// can wake the task, first readying the demo operator when the recognizer's operator is not ready
// (and, when no wave device is chosen, being its microphone); "run" wakes it and shows what it
// says and hears, answering with injected words or the audio input.
#include "DidaruzuDovodoro/Logging/AppenderBase.h"
#include "DidaruzuDovodoro/Logging/AppenderRegistryServiceV1.h"
#include "DidaruzuDovodoro/Logging/LoggerControlServiceV1.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PrivateTempFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StopSignals.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "LoadableModules/TaskRunner/Archive/ScriptInterpreter.h"
#include "LoadableModules/TaskRunner/Archive/VadArchiveReader.h"
#include "LoadableModules/TaskRunner/Config/VadPropertiesReader.h"
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"
#include "LoadableModules/TaskRunner/Vad/VadApplication.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VoiceClientStateServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/Host/BuiltinVoiceModuleHook.h"
#include "Main/Host/PlatformObjects.h"
#include "Main/Host/ProgramFiles.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"
#include "tools/support/CommandLine.h"
#include "tools/support/ToolSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DidaruzuDovodoro;
namespace fs = std::filesystem;

namespace {

constexpr auto LOAD_TIMEOUT = std::chrono::seconds(60);
// The voice client's start-up up to its first idle state, the demo operator's training, its
// preparation (the noise sample) and the greeting's speech.
constexpr auto STARTUP_TIMEOUT = std::chrono::seconds(120);
constexpr uint32_t TRAINING_TIMEOUT_MS = 120000;
constexpr auto PREPARATION_TIMEOUT = std::chrono::seconds(60);
constexpr uint32_t SPEECH_TIMEOUT_MS = 60000;
// A running task's next prompt and its speech.
constexpr auto PROMPT_TIMEOUT = std::chrono::seconds(60);

// The demo operator, keyed as the voice client keys an operator named on its command line.
constexpr const wchar_t* DEMO_OPERATOR = L"Demo";
// The voice client's module, whose persistent data folder is the recognizer's flash folder.
constexpr const wchar_t* VOICE_CLIENT_MODULE = L"NUVOM_VextrelIPM";
constexpr const wchar_t* IDLE_STATE = L"Idle";
// The runner's logger; the task's is its child "Tonewright", the scripts' that one's "Application".
constexpr const wchar_t* RUNNER_LOGGER = L"NUVOM_TaskRunner";
// The name the host's services in bvtask know it by: its log and audio output are its own
// (Log/bvtask.log, Audio/bvtask.wav), beside the host's.
constexpr const wchar_t* TOOL_NAME = L"bvtask";

const tools::CommandLine COMMAND_LINE(
    "bvtask",
    "usage: bvtask inspect PACKAGE\n"
    "       bvtask load PACKAGE [--wake]\n"
    "       bvtask run PACKAGE [--inject WORD]...\n"
    "inspect: the package unpacked as the task runner stores it; of its voice application the\n"
    "  version token, the application.xml model, config.xml's collections and the script\n"
    "  modules in the order they are imported.\n"
    "load: the host's modules of <data root>Bin/module.conf started, the package loaded through\n"
    "  TaskRunnerServiceV1: the outcome or its error code, the Task.* values and the vocabulary;\n"
    "  with --wake the task is then woken (and its speech waited for); a recognizer whose operator\n"
    "  is not ready first gets the demo operator, trained by bvrecog on espeak-ng speech of the\n"
    "  task's words, and its preparation (the noise sample) is run. With no wave device chosen\n"
    "  ($BRONTHEIM_WAVE_DEVICE unset) bvtask is the demo operator's microphone: a quiet bed of\n"
    "  white noise throughout, and each number the noise sample prompts for said over it.\n"
    "run: as load --wake, then the task runs, and its prompts, the texts spoken, the words heard\n"
    "  with their dispositions, the nodes entered, the links taken and the scripts' log lines are\n"
    "  printed as they happen; each --inject WORD is injected, in order, once the prompts before\n"
    "  it have been spoken, and the task is shut down when the prompt after the last has been\n"
    "  spoken. Without --inject the audio input answers until Ctrl-C shuts the task down.\n"
    "A load replaces the stored task and empties its task data (TaskData/); load and run say which\n"
    "files that removed. They refuse a data root that a terminal (or another bvtask) holds: to load\n"
    "into a running terminal, stop it and start it with -f PACKAGE, or have it load the package\n"
    "through its management service.\n"
    "load and run log to bvtask.log in the log folder (<data root>Log/), never to the host's\n"
    "BrontheimVoice.log.\n"
    "Exit codes: 0 done, 1 failed, 2 usage, 3 the load failed, 4 the data root is in use.\n");

// The exit code of a load or run refused because another process holds the data root.
constexpr int EXIT_DATA_ROOT_IN_USE = 4;
// The task runner's task data folder in the data root.
constexpr const wchar_t* RUNNER_TASK_DATA = L"Modules/NUVOM_TaskRunner/Data/TaskData";

// Where the results go: standard output, kept apart from the host's messages once a host runs.
FILE* g_results = stdout;

void printLine(const std::wstring& text) {
    std::fprintf(g_results, "%s\n", OSIL::narrow(text).c_str());
}

// The script interpreter's side of handing a voice application's scripts over, printed.
class ListingInterpreter : public Tonewright::ScriptInterpreter {
public:
    explicit ListingInterpreter(std::wstring archivePath) : m_archivePath(std::move(archivePath)) {}

    void setModuleArchive(std::shared_ptr<Tonewright::PythonModuleArchive> archive) override {
        if (archive)
            m_enciphered = true;
    }
    bool addImportPath(const std::wstring& path) override {
        // Paths inside the archive are shown relative to it.
        std::wstring shown = path;
        if (shown.starts_with(m_archivePath))
            shown = L"task.vad" + shown.substr(m_archivePath.size());
        m_paths.push_back(shown);
        return true;
    }
    void addGlobalModule(const std::string& moduleName) override { m_modules.push_back(moduleName); }

    void print() const {
        for (const std::wstring& path : m_paths)
            printLine(L"  import path: " + path);
        std::fprintf(g_results, "  enciphered: %s\n", m_enciphered ? "yes" : "no");
        for (const std::string& module : m_modules)
            std::fprintf(g_results, "  module: %s\n", module.c_str());
    }

private:
    std::wstring m_archivePath;
    std::vector<std::wstring> m_paths;
    std::vector<std::string> m_modules;
    bool m_enciphered = false;
};

// bvtask's temporary folders: "bvtask-<pid>-XXXXXX" in $TMPDIR, those of killed runs removed by the next.
constexpr std::string_view TEMP_PREFIX = "bvtask";

// The record the runner makes of a package named on the host's command line.
TaskPackage packageRecord(const std::string& path) {
    TaskPackage package;
    const std::wstring wide = OSIL::widen(path);
    package.primaryKey = OSIL::getFileName(wide);
    const size_t dot = package.primaryKey.rfind(L'.');
    package.name = dot == std::wstring::npos ? package.primaryKey : package.primaryKey.substr(0, dot);
    package.spokenName = package.name;
    package.packageFilePath = wide;
    return package;
}

void printProperties(const wchar_t* title, const Tonewright::PropertyMap& map) {
    printLine(std::wstring(L"  ") + title + L": " + std::to_wstring(map.size()));
    for (const auto& [name, value] : map)
        printLine(L"    " + name + L"=" + value);
}

void inspectConfig(const std::wstring& path) {
    std::fprintf(g_results, "config.xml:\n");
    Tonewright::EmbeddedTrainingPhrases phrases;
    Tonewright::PhoneticEntries phonetics;
    Tonewright::PropertyMap properties;
    Tonewright::PropertyMap deviceSettings;
    Tonewright::VadPropertiesReader reader;
    reader.setPropertiesFile(path);
    reader.readProperties(phrases, phonetics, properties, deviceSettings);
    printProperties(L"properties", properties);
    printProperties(L"device settings", deviceSettings);
    std::fprintf(g_results, "  embedded-training phrases: %zu\n", phrases.size());
    for (const auto& phrase : phrases) {
        std::wstring line = L"   ";
        for (const std::wstring& word : phrase)
            line += L" " + word;
        printLine(line);
    }
    std::fprintf(g_results, "  phonetic entries: %zu\n", phonetics.size());
    for (const auto& entry : phonetics)
        printLine(L"    " + entry.locale + L" \"" + entry.phrase + L"\" -> \"" + entry.substitution +
                  L"\" shown \"" + entry.display + L"\"");
}

void inspectVoiceApplication(const std::wstring& vadPath) {
    Tonewright::VadArchiveReader reader;
    if (!reader.open(vadPath))
        throw std::runtime_error("task.vad is no voice-application archive (no application.xml)");
    std::fprintf(g_results, "version: %s\n", reader.readTaskCompatibilityVersion().c_str());
    Tonewright::VadApplication application;
    reader.readApplicationDescriptor(application);
    printLine(L"start script: " + application.startScript);
    std::fprintf(g_results, "application.xml:\n");
    std::wostringstream dump;
    application.dump(dump);
    std::fprintf(g_results, "%s", OSIL::narrow(dump.str()).c_str());
    // The start script's module is imported first.
    const std::wstring& start = application.startScript;
    const std::string startModule = OSIL::narrow(start.substr(0, start.find(L'.')));
    auto interpreter = std::make_shared<ListingInterpreter>(reader.getArchivePath());
    reader.read(interpreter, startModule);
    std::fprintf(g_results, "scripts:\n");
    interpreter->print();
}

// Throws "no package file PATH (why)" unless the path names a regular file.
void requirePackageFile(const std::string& packagePath) {
    struct stat st {};
    if (::stat(packagePath.c_str(), &st) != 0)
        throw std::runtime_error("no package file " + packagePath + " (" +
                                 OSIL::osReasonText({errno, packagePath}) + ")");
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("no package file " + packagePath +
                                 (S_ISDIR(st.st_mode) ? " (a folder)" : " (not a regular file)"));
}

int inspect(const std::string& packagePath) {
    requirePackageFile(packagePath);
    const OSIL::PrivateTempFolder scratch(TEMP_PREFIX);
    TaskStorage storage(OSIL::widen(scratch.path()));
    const TaskPackage package = packageRecord(fs::absolute(packagePath).string());
    storage.installTaskPackage(package);
    const std::wstring directory = storage.getTaskDirectory(package);

    std::fprintf(g_results, "package: %s\n", OSIL::narrow(package.primaryKey).c_str());
    std::vector<std::wstring> names;
    OSIL::getDirectoryListing(directory, names, L"*");
    for (const std::wstring& name : names)
        printLine(L"  file: " + name);
    bool known = false;
    if (fs::is_regular_file(OSIL::narrow(directory + L"/task.vad"))) {
        std::fprintf(g_results, "voice application: %s\n",
                     OSIL::narrow(storage.findVadEntryName(package.packageFilePath)).c_str());
        inspectVoiceApplication(directory + L"/task.vad");
        known = true;
    }
    if (fs::is_regular_file(OSIL::narrow(directory + L"/config.xml"))) {
        inspectConfig(directory + L"/config.xml");
        known = true;
    }
    std::vector<std::wstring> tasFiles;
    OSIL::getDirectoryListing(directory, tasFiles, L"*.tas");
    for (const std::wstring& name : tasFiles) {
        printLine(L"minimal task file: " + name +
                  L" (not run: the runner loads every package as a voice application)");
        known = true;
    }
    if (!known) {
        std::fputs("bvtask: the package holds no voice application, config.xml or .tas file\n", stderr);
        return 1;
    }
    return 0;
}

// One outcome, told on another thread, waited for with a bound.
template <class T> class Outcome {
public:
    void finish(T value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_value)
            m_value = std::move(value);
        m_ended.notify_all();
    }
    std::optional<T> wait(std::chrono::seconds bound) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ended.wait_for(lock, bound, [this] { return m_value.has_value(); });
        return m_value;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::optional<T> m_value;
};

// The end of a load: the error code, 0 when loaded, and the OS's reason of a failure.
struct LoadEnd {
    int32_t code = 0;
    OSIL::OsReason reason;
    // What failed, in the runner's words; empty when it gave none.
    std::string cause;
};

// Told on the runner's load thread, whose OS reason is the failure's.
class LoadOutcome : public TaskPackageLoadCallback, public Outcome<LoadEnd> {
public:
    void doneParsingSuccessful() override { finish(LoadEnd{}); }
    void doneParsingFailure(int32_t errorCode) override { doneParsingFailureWithCause(errorCode, {}); }
    void doneParsingFailureWithCause(int32_t errorCode, const std::string& cause) override {
        finish(LoadEnd{errorCode, OSIL::getLastOsReason(), cause});
    }
};

// "load failed: error N: <cause>", the cause's lines (a script's traceback) joined by " | "; without
// a cause, the OS's reason after the code.
std::string loadFailureLine(const LoadEnd& end) {
    std::string line = "load failed: error " + std::to_string(end.code);
    if (end.cause.empty())
        return OSIL::withOsReason(line, end.reason);
    const char* separator = ": ";
    std::istringstream lines(end.cause);
    for (std::string part; std::getline(lines, part);) {
        if (!part.empty() && part.back() == '\r')
            part.pop_back();
        if (part.find_first_not_of(' ') == std::string::npos)
            continue;
        line += separator + part;
        separator = " | ";
    }
    return line;
}

// The end of the operator's preparation: true when complete.
class PreparationOutcome : public RecognizerServiceCallbackV1, public Outcome<bool> {
public:
    void onRecognizerEvent(const RecognitionEvent& event) override {
        if (event.type == RECOG_EVENT_OPER_PREP_COMPLETE)
            finish(true);
        else if (event.type == RECOG_EVENT_OPER_PREP_FAILED)
            finish(false);
    }
};

// The voice client's first idle state after its start-up.
class IdleWatch : public VoiceClientStateChangeListener, public Outcome<bool> {
public:
    void stateChanged(const VoiceClientStateInfo info) override {
        if (info.name == IDLE_STATE)
            finish(true);
    }
};

void waitForVoiceClient(const std::shared_ptr<ServiceDirectoryV1>& directory) {
    auto states =
        lookupService<VoiceClientStateServiceV1>(directory, VoiceClientStateServiceV1::REGISTRATION_NAME);
    if (!states)
        throw std::runtime_error("no voice client state service (NUVOM_VextrelIPM in Bin/module.conf?)");
    auto watch = std::make_shared<IdleWatch>();
    states->registerListener(watch);
    VoiceClientStateInfo info;
    if (states->getVoiceClientState(info) && info.name == IDLE_STATE)
        watch->finish(true);
    const bool idle = watch->wait(STARTUP_TIMEOUT).has_value();
    states->unregisterListener(watch);
    if (!idle)
        throw std::runtime_error("the voice client did not reach its idle state in time");
}

// Runs the program (a name without '/' looked for along $PATH) with its standard output discarded:
// its exit code, or nothing when it did not end within the bound (it is then stopped). Throws when
// it cannot be started.
std::optional<uint32_t> runProgram(const std::vector<std::string>& argv, uint32_t timeoutMs) {
    OSIL::SpawnOptions options;
    options.searchPath = true;
    options.standardOutput = "/dev/null";
    const OSIL::OSHandle process = OSIL::spawnProcess(argv[0], argv, nullptr, options);
    if (!process)
        throw std::runtime_error("cannot start " + argv[0]);
    unsigned index = 0;
    if (!OSIL::WaitableObject::waitForMultipleObjects({process}, index, timeoutMs)) {
        OSIL::terminateProcess(process);
        return std::nullopt;
    }
    uint32_t exitCode = 1;
    OSIL::getProcessExitCode(process, exitCode);
    return exitCode;
}

// Trains the operator's models of the words on espeak-ng speech with bvrecog's demo (in a process
// of its own: the trainer runs an engine of its own on a private data root) and stores them in the
// folder the recognizer loads an operator's templates from.
void trainDemoOperator(const std::string& operatorKey, const std::set<std::wstring>& words) {
    const OSIL::PrivateTempFolder scratch(TEMP_PREFIX);
    const std::string& work = scratch.path();
    std::string list;
    for (const std::wstring& word : words)
        list += (list.empty() ? "" : ",") + OSIL::narrow(word);
    const std::string program = OSIL::narrow(OSIL::getExeDirectory()) + "/bvrecog";
    const std::optional<uint32_t> exitCode = runProgram(
        {program, "demo", "--work", work, "--words", list, "--train-only", "--operator-name", operatorKey},
        TRAINING_TIMEOUT_MS);
    if (!exitCode)
        throw std::runtime_error("the demo operator's training did not end in time");
    if (*exitCode != 0)
        throw std::runtime_error("the demo operator's training failed (bvrecog exit code " +
                                 std::to_string(*exitCode) + ")");
    const fs::path flash =
        OSIL::narrow(OSIL::getCommonDirectory() + L"Modules/" + VOICE_CLIENT_MODULE + L"/Data/");
    fs::create_directories(flash);
    for (const auto& entry : fs::directory_iterator(fs::path(work) / "operator"))
        fs::copy_file(entry.path(), flash / entry.path().filename(), fs::copy_options::overwrite_existing);
}

// The demo operator's microphone, for a host that would capture the default device's digital
// silence, in which a noise sample finds neither a background nor the operator's speech: the
// capture becomes a FIFO kept fed at the capture clock with a quiet bed of white noise, as any
// place sounds, and with the operator's utterances laid over the bed in their turn. One thread
// feeds the FIFO and never blocks (it writes only while the input holds less than LEVEL_MS
// unread, so nothing piles up while the input is closed and an utterance is never heard behind
// stale bed); another renders what say() is given, through espeak-ng and sox as the operator's
// training speech is made.
class DemoMicrophone {
public:
    // Takes the capture over when no wave device is chosen ($BRONTHEIM_WAVE_DEVICE unset or empty):
    // the file backend reading the FIFO and playing into bvtask's own <data root>Audio/bvtask.wav,
    // as the default does. Made before the host configures its audio module, which reads the
    // variable.
    DemoMicrophone() {
        const char* chosen = std::getenv("BRONTHEIM_WAVE_DEVICE");
        if (chosen != nullptr && *chosen != '\0')
            return;
        m_scratch.emplace(TEMP_PREFIX);
        const std::string fifo = m_scratch->path() + "/capture.fifo";
        const std::string device = "file:in=" + fifo + ",out=" + OSIL::narrow(ownAudioOutputPath(TOOL_NAME));
        // A device string cannot carry a ',' inside a path: then the default stays.
        if (std::count(device.begin(), device.end(), ',') != 1 || ::mkfifo(fifo.c_str(), 0600) != 0)
            return;
        ::setenv("BRONTHEIM_WAVE_DEVICE", device.c_str(), 1);
        m_fifo = fifo;
    }
    ~DemoMicrophone() { stop(); }
    DemoMicrophone(const DemoMicrophone&) = delete;
    DemoMicrophone& operator=(const DemoMicrophone&) = delete;

    // Whether the capture is this microphone's.
    bool active() const { return !m_fifo.empty(); }

    void start() {
        if (!active() || m_feeder)
            return;
        m_feeder = std::make_unique<OSIL::ThreadedMethod<DemoMicrophone>>(this, &DemoMicrophone::feed,
                                                                          nullptr, "bvtask mic feed");
        m_renderer = std::make_unique<OSIL::ThreadedMethod<DemoMicrophone>>(this, &DemoMicrophone::render,
                                                                            nullptr, "bvtask mic say");
        m_feeder->resume();
        m_renderer->resume();
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_feeder)
            m_feeder->join();
        if (m_renderer)
            m_renderer->join();
        m_feeder.reset();
        m_renderer.reset();
    }

    // The rate the capture is opened at; the FIFO carries raw 16-bit mono PCM at it.
    void setRate(uint32_t rate) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rate = rate;
    }

    // Queues the text, said after what is queued before it; returns at once (the logging thread
    // calls it).
    void say(std::wstring text) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_texts.push_back(std::move(text));
        }
        m_changed.notify_all();
    }

private:
    static constexpr uint32_t CHUNK_MS = 20;
    static constexpr uint32_t LEVEL_MS = 100;
    // Uniform white noise of this peak amplitude (about -58 dBFS), as quiet as the recognizer tools'
    // bed.
    static constexpr int BED_AMPLITUDE = 40;
    // espeak-ng's amplitude of the operator's training speech.
    static constexpr const char* SPEECH_AMPLITUDE = "60";
    static constexpr uint32_t RENDER_TIMEOUT_MS = 30000;

    uint32_t feed() {
        // Read and write: the open needs no reader, and the input's reopening never sees an end.
        const int fd = ::open(m_fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "bvtask: cannot open the capture FIFO %s: %s\n", m_fifo.c_str(),
                         std::strerror(errno));
            return 1;
        }
        std::minstd_rand random(1);
        std::uniform_int_distribution<int> bed(-BED_AMPLITUDE, BED_AMPLITUDE);
        std::vector<int16_t> chunk;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            const size_t level = size_t(m_rate) * LEVEL_MS / 1000 * sizeof(int16_t);
            int unread = 0;
            while (::ioctl(fd, FIONREAD, &unread) == 0 && size_t(unread) < level) {
                if (chunk.empty()) {
                    chunk.resize(m_rate * CHUNK_MS / 1000);
                    for (int16_t& sample : chunk) {
                        int value = bed(random);
                        if (!m_utterances.empty()) {
                            value += m_utterances.front()[m_spokenSamples];
                            if (++m_spokenSamples == m_utterances.front().size()) {
                                m_utterances.pop_front();
                                m_spokenSamples = 0;
                            }
                        }
                        sample = int16_t(std::clamp(value, int(INT16_MIN), int(INT16_MAX)));
                    }
                }
                // Below PIPE_BUF a write is whole or refused; a refused chunk is written next time.
                const size_t bytes = chunk.size() * sizeof(int16_t);
                if (::write(fd, chunk.data(), bytes) != ssize_t(bytes))
                    break;
                chunk.clear();
            }
            m_changed.wait_for(lock, std::chrono::milliseconds(CHUNK_MS), [this] { return m_stopping; });
        }
        lock.unlock();
        ::close(fd);
        return 0;
    }

    uint32_t render() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || !m_texts.empty(); });
            if (m_stopping)
                return 0;
            const std::string text = OSIL::narrow(m_texts.front());
            m_texts.pop_front();
            const uint32_t rate = m_rate;
            lock.unlock();
            std::vector<int16_t> samples = speech(text, rate);
            lock.lock();
            if (!samples.empty())
                m_utterances.push_back(std::move(samples));
        }
    }

    // The text as the demo operator says it, at the rate; empty (and told) when it cannot be made.
    std::vector<int16_t> speech(const std::string& text, uint32_t rate) const {
        const std::string& folder = m_scratch->path();
        const std::string wav = folder + "/say.wav";
        const std::string raw = folder + "/say.raw";
        std::string bytes;
        try {
            const std::optional<uint32_t> spoken = runProgram(
                {"espeak-ng", "-v", "en-us", "-a", SPEECH_AMPLITUDE, "-w", wav, text}, RENDER_TIMEOUT_MS);
            const std::optional<uint32_t> converted =
                spoken == 0u ? runProgram({"sox", wav, "-r", std::to_string(rate), "-b", "16", "-c", "1",
                                           "-e", "signed", "-t", "raw", raw},
                                          RENDER_TIMEOUT_MS)
                             : std::nullopt;
            if (converted != 0u || OSIL::readWholeFile(raw, bytes) != OSIL::FileReadResult::Ok)
                bytes.clear();
        } catch (const std::exception&) {
            bytes.clear();
        }
        if (bytes.size() < sizeof(int16_t)) {
            std::fprintf(stderr, "bvtask: the demo operator cannot say \"%s\" (espeak-ng and sox)\n",
                         text.c_str());
            return {};
        }
        std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
        return samples;
    }

    std::optional<OSIL::PrivateTempFolder> m_scratch;
    std::string m_fifo;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint32_t m_rate = 11025;
    bool m_stopping = false;
    std::deque<std::wstring> m_texts;
    std::deque<std::vector<int16_t>> m_utterances;
    size_t m_spokenSamples = 0;
    std::unique_ptr<OSIL::ThreadedMethod<DemoMicrophone>> m_feeder;
    std::unique_ptr<OSIL::ThreadedMethod<DemoMicrophone>> m_renderer;
};

// The text of the speech output's line at the end of each text it said, "Done Speaking: **text**"
// and the kind of recorded speech, if any.
std::optional<std::wstring> spokenText(const std::wstring& line) {
    static const std::wstring DONE = L"Done Speaking: **";
    if (!line.starts_with(DONE))
        return std::nullopt;
    const size_t end = line.find(L"**", DONE.size());
    return line.substr(DONE.size(), end == std::wstring::npos ? std::wstring::npos : end - DONE.size());
}

// The demo operator's ears during its preparation: each number the noise sample prompts for is
// said into the microphone once the speech output has said it, as an operator repeats what the
// headset says. The noise sample's own instructions are sentences, its prompts digits.
class NoiseSampleAnswers : public AppenderBase {
public:
    explicit NoiseSampleAnswers(DemoMicrophone& microphone) : m_microphone(microphone) {}
    ~NoiseSampleAnswers() override { m_bClosed = true; }

    // On the logging thread: only queues the answer.
    void doAppend(const LoggingEvent& event) override {
        if (!m_bClosed)
            append(event);
    }
    void append(const LoggingEvent& event) override {
        const std::wstring_view logger = event.getLoggerName() ? event.getLoggerName() : L"";
        if (!logger.ends_with(L".FLDBUG") || event.getMessage() == nullptr)
            return;
        const std::optional<std::wstring> said = spokenText(event.getMessage());
        if (said && !said->empty() &&
            std::all_of(said->begin(), said->end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
            m_microphone.say(*said);
    }
    void flush() override {}
    void close() override { m_bClosed = true; }

private:
    DemoMicrophone& m_microphone;
};

// An appender of the logging framework for as long as this lives.
class AppenderRegistration {
public:
    AppenderRegistration(const std::shared_ptr<ServiceDirectoryV1>& directory,
                         std::shared_ptr<AppenderBase> appender, const std::wstring& name)
        : m_registry(lookupService<AppenderRegistryServiceV1>(directory,
                                                              AppenderRegistryServiceV1::REGISTRATION_NAME)),
          m_appender(std::move(appender)) {
        if (!m_registry)
            throw std::runtime_error("no appender registry service");
        m_appender->setName(name);
        m_registry->addAppender(m_appender);
    }
    ~AppenderRegistration() {
        m_registry->removeAppender(m_appender);
        m_appender->close();
    }
    AppenderRegistration(const AppenderRegistration&) = delete;
    AppenderRegistration& operator=(const AppenderRegistration&) = delete;

private:
    std::shared_ptr<AppenderRegistryServiceV1> m_registry;
    std::shared_ptr<AppenderBase> m_appender;
};

// Log lines reach the appenders only with logging on, which the voice client switches off after
// its start-up unless serial logging is enabled.
void switchLoggingOn(const std::shared_ptr<ServiceDirectoryV1>& directory) {
    if (auto control =
            lookupService<LoggerControlServiceV1>(directory, LoggerControlServiceV1::REGISTRATION_NAME))
        control->setLoggingLevel(LOG_LEVEL_ALL);
}

// The rate the audio module opens the capture at.
uint32_t captureRate(const std::shared_ptr<ServiceDirectoryV1>& directory) {
    std::wstring value;
    auto environment =
        lookupService<EnvironmentServiceV1>(directory, EnvironmentServiceV1::REGISTRATION_NAME);
    return environment && environment->getValue(L"AUDIO_INPUT_SAMPLERATE", value) && value == L"16000"
               ? 16000
               : 11025;
}

// Gives the recognizer the demo operator, trained on the task's words, and runs the operator's
// preparation (its noise sample) to its end. When the capture is the microphone's, the operator
// answers the noise sample's prompts into it, hearing them in the speech output's log lines.
void readyDemoOperator(const std::shared_ptr<ServiceDirectoryV1>& directory, RecognizerServiceV1& recognizer,
                       const std::set<std::wstring>& words, DemoMicrophone& microphone) {
    const std::wstring key = OSIL::hashTextToDecimal(DEMO_OPERATOR);
    trainDemoOperator(OSIL::narrow(key), words);
    recognizer.setOperator(key, true);
    std::optional<AppenderRegistration> ears;
    if (microphone.active()) {
        microphone.setRate(captureRate(directory));
        switchLoggingOn(directory);
        ears.emplace(directory, std::make_shared<NoiseSampleAnswers>(microphone), L"bvtask demo operator");
    }
    auto preparation = std::make_shared<PreparationOutcome>();
    recognizer.registerCallback(preparation);
    const bool started = recognizer.prepareOperator();
    const std::optional<bool> complete = started ? preparation->wait(PREPARATION_TIMEOUT) : false;
    recognizer.unregisterCallback(preparation);
    if (!complete)
        throw std::runtime_error("the demo operator's preparation did not end in time");
    if (!*complete || !recognizer.isOperatorReady())
        throw std::runtime_error("the demo operator's preparation failed");
    printLine(std::wstring(L"operator: ") + DEMO_OPERATOR);
}

// Waits, bounded, for the speech queued so far to end; false when it did not.
class SpeechWait {
public:
    explicit SpeechWait(VSpeakServiceV1& speak) : m_speak(speak) {}

    bool wait() {
        OSIL::ThreadedMethod<SpeechWait> waiter(this, &SpeechWait::run, nullptr, "bvtask speech wait");
        waiter.resume();
        if (waiter.join(SPEECH_TIMEOUT_MS))
            return true;
        m_speak.releaseWaiters();
        waiter.join();
        return false;
    }

private:
    uint32_t run() {
        m_speak.WaitForEndOfAllSpeech();
        return 0;
    }

    VSpeakServiceV1& m_speak;
};

// What the running task says and hears, printed as it happens (unless made quiet) from the log
// lines of the task, its scripts, the runner and the speech output; and what the injections wait
// for: a prompt spoken since the last injection and none still to be spoken.
class RunObserver : public AppenderBase {
public:
    enum class Wait { Listening, Interrupted, Ended, TimedOut };

    explicit RunObserver(bool printing = true) : m_printing(printing) {}

    ~RunObserver() override { m_bClosed = true; }

    void doAppend(const LoggingEvent& event) override {
        if (!m_bClosed)
            append(event);
    }
    void append(const LoggingEvent& event) override {
        const std::wstring logger = event.getLoggerName() ? event.getLoggerName() : L"";
        const std::wstring text = event.getMessage() ? event.getMessage() : L"";
        if (logger == m_taskLogger)
            taskLine(event.getLevel(), text);
        else if (logger == m_scriptLogger)
            print(L"script: " + text);
        else if (logger.ends_with(L".FLDBUG"))
            speechLine(text);
        else if (logger == RUNNER_LOGGER && text == L"Task was forced to exit")
            end(L"task ended: exited");
    }
    void flush() override { std::fflush(g_results); }
    void close() override { m_bClosed = true; }

    void print(const std::wstring& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        show(line);
    }

    // A stop signal, told by its thread.
    void interrupt() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
        m_changed.notify_all();
    }

    Wait waitForListening(std::chrono::seconds bound) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool changed = m_changed.wait_for(lock, bound, [this] {
            return m_interrupted || m_ended || (m_promptsSinceInjection > 0 && m_unspoken.empty());
        });
        if (m_interrupted)
            return Wait::Interrupted;
        if (m_ended)
            return Wait::Ended;
        if (!changed)
            return Wait::TimedOut;
        m_promptsSinceInjection = 0;
        return Wait::Listening;
    }

    Wait waitForEnd() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_interrupted || m_ended; });
        return m_interrupted ? Wait::Interrupted : Wait::Ended;
    }

    // The prompts announced but not yet spoken, for a failure's message.
    std::wstring unspoken() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::wstring list;
        for (const std::wstring& prompt : m_unspoken)
            list += (list.empty() ? L"'" : L", '") + prompt + L"'";
        return list;
    }

private:
    void taskLine(int level, const std::wstring& text) {
        static const std::wstring PROMPT = L"speaking prompt '";
        static const std::wstring HELP_PROMPT = L"speaking help prompt '";
        static const std::wstring FROM_NODE = L"' from node '";
        static const std::wstring ENTERING = L"Entering: <Node (\"";
        static const std::wstring LINK = L"Transitioning through Link Link (\"";
        static const std::wstring EXITING = L" exiting (no more links).";
        static const std::wstring START_SCRIPT = L"voice app start script ";
        if (text.starts_with(PROMPT) && text.find(FROM_NODE) != std::wstring::npos) {
            const size_t from = text.rfind(FROM_NODE);
            const std::wstring prompt = text.substr(PROMPT.size(), from - PROMPT.size());
            const std::wstring node =
                text.substr(from + FROM_NODE.size(), text.size() - from - FROM_NODE.size() - 1);
            announce(prompt, L"prompt: " + prompt + L" (node " + node + L")");
        } else if (text.starts_with(HELP_PROMPT) && text.ends_with(L"'")) {
            const std::wstring prompt = text.substr(HELP_PROMPT.size(), text.size() - HELP_PROMPT.size() - 1);
            announce(prompt, L"help prompt: " + prompt);
        } else if (text.starts_with(ENTERING)) {
            const size_t end = text.find(L"\")>", ENTERING.size());
            print(L"node: " + text.substr(ENTERING.size(), end - ENTERING.size()));
        } else if (text.starts_with(LINK)) {
            const size_t end = text.find(L"\")", LINK.size());
            print(L"link: " + text.substr(LINK.size(), end - LINK.size()));
        } else if (text.starts_with(L"^^")) {
            wordLine(text);
        } else if (text.starts_with(L"Dialog ") && text.ends_with(EXITING)) {
            print(L"dialog ended: " + text.substr(7, text.size() - 7 - EXITING.size()));
        } else if (level >= LOG_LEVEL_ERROR) {
            if (text.starts_with(START_SCRIPT))
                end(L"task ended: " + text);
            else
                print(L"error: " + text);
        }
    }

    // The recognition line: the word, padded to its column, the grammar node, score and threshold,
    // the disposition ("<< ..." or nothing when accepted) up to the enciphered tail.
    void wordLine(const std::wstring& text) {
        static const std::wregex RECOGNITION(L"\\^\\^(.*?) {3,}\\d+ \\S+ [<>] \\S+ +(?:<< )?(.*?)<@@.*");
        std::wsmatch match;
        if (!std::regex_match(text, match, RECOGNITION))
            return;
        // The recognizer's silence and garbage models ("<sil>", "<garbage00>") are no words.
        if (match[1].str().starts_with(L"<"))
            return;
        const std::wstring disposition = match[2].str();
        print(L"word: " + match[1].str() + L" (" + (disposition.empty() ? L"ACCEPTED" : disposition) + L")");
    }

    // Once the task is awake, what the speech output says is the task's.
    void speechLine(const std::wstring& text) {
        const std::optional<std::wstring> spoken = spokenText(text);
        if (!spoken)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        show(L"spoken: " + *spoken);
        // Said in the order given; the text as said, numbers spelled out ("4" as "Four").
        if (!m_unspoken.empty())
            m_unspoken.pop_front();
        m_changed.notify_all();
    }

    void announce(const std::wstring& prompt, const std::wstring& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        show(line);
        m_unspoken.push_back(prompt);
        ++m_promptsSinceInjection;
        m_changed.notify_all();
    }

    void end(const std::wstring& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        show(line);
        m_ended = true;
        m_changed.notify_all();
    }

    // Under m_mutex.
    void show(const std::wstring& line) {
        if (!m_printing)
            return;
        printLine(line);
        std::fflush(g_results);
    }

    const bool m_printing;
    const std::wstring m_taskLogger = std::wstring(RUNNER_LOGGER) + L".Tonewright";
    const std::wstring m_scriptLogger = m_taskLogger + L".Application";
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::wstring> m_unspoken;
    unsigned m_promptsSinceInjection = 0;
    bool m_interrupted = false;
    bool m_ended = false;
};

// The stop signals (OSIL::installStopSignals), told to the observer by a thread of their own: the
// first one interrupts the run; any later one is the same stop.
class StopSignals {
public:
    explicit StopSignals(std::shared_ptr<RunObserver> observer)
        : m_observer(std::move(observer)), m_ended(OSIL::createEventObject(true, false)),
          m_thread(this, &StopSignals::take, nullptr, "bvtask stop signals") {
        if (!m_ended)
            throw std::runtime_error("cannot make the stop signals' end event");
        OSIL::installStopSignals();
        m_thread.resume();
    }
    ~StopSignals() {
        m_ended->set();
        m_thread.join();
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    uint32_t take() {
        unsigned index = 0;
        OSIL::WaitableObject::waitForMultipleObjects({OSIL::stopSignalLatch(), m_ended}, index);
        if (index != 0)
            return 0;
        const char* name = sigabbrev_np(OSIL::stopSignalReceived());
        m_observer->print(L"interrupted: SIG" + OSIL::widen(name ? name : "?"));
        m_observer->interrupt();
        return 0;
    }

    std::shared_ptr<RunObserver> m_observer;
    const std::shared_ptr<OSIL::EventObject> m_ended;
    OSIL::ThreadedMethod<StopSignals> m_thread;
};

std::shared_ptr<TaskRunnerServiceV1> runnerOf(const std::shared_ptr<ServiceDirectoryV1>& directory) {
    auto runner = lookupService<TaskRunnerServiceV1>(directory, TaskRunnerServiceV1::REGISTRATION_NAME);
    if (!runner)
        throw std::runtime_error("no task runner service (NUVOM_TaskRunner in Bin/module.conf?)");
    return runner;
}

// Loads the package through the runner and prints the outcome, what it removed of the task data,
// the Task.* values and the vocabulary (into words); 0 when loaded, else the exit code.
int loadPackage(TaskRunnerServiceV1& runner, const std::shared_ptr<ServiceDirectoryV1>& directory,
                const std::string& packagePath, std::set<std::wstring>& words) {
    const TaskPackage package = packageRecord(fs::absolute(packagePath).string());
    // What a load empties; this process holds the data root, so nothing else changes it meanwhile.
    const std::vector<std::wstring> taskData =
        TaskStorage::listTaskDataFiles(OSIL::getCommonDirectory() + RUNNER_TASK_DATA);
    auto outcome = std::make_shared<LoadOutcome>();
    if (runner.loadTaskPackage(package, outcome) != 0) {
        std::fputs("bvtask: the task runner refused the load (see bvtask.log in the log folder)\n", stderr);
        return 1;
    }
    const std::optional<LoadEnd> end = outcome->wait(LOAD_TIMEOUT);
    if (!end) {
        std::fputs("bvtask: the load did not end in time\n", stderr);
        return 1;
    }
    if (end->code != 0) {
        std::fprintf(g_results, "%s\n", loadFailureLine(*end).c_str());
        return 3;
    }
    std::fprintf(g_results, "loaded\n");
    printLine(loggablePeerText(TaskStorage::taskDataRemovalText(taskData)));

    if (auto environment =
            lookupService<EnvironmentServiceV1>(directory, EnvironmentServiceV1::REGISTRATION_NAME)) {
        for (const wchar_t* key : {L"Task.Name", L"Task.SpokenName", L"Task.TaskFileName"}) {
            std::wstring value;
            if (environment->getValue(key, value))
                printLine(std::wstring(key) + L"=" + value);
        }
    }
    runner.getAllVocab(words);
    std::fprintf(g_results, "vocabulary: %zu\n", words.size());
    for (const std::wstring& word : words)
        printLine(L"  " + word);
    std::fflush(g_results);
    return 0;
}

// The recognizer given the demo operator when its own is not ready. Without a recognizer the
// runner refuses the wake-up itself.
void readyOperator(const std::shared_ptr<ServiceDirectoryV1>& directory, const std::set<std::wstring>& words,
                   DemoMicrophone& microphone) {
    auto recognizer = lookupService<RecognizerServiceV1>(directory, RecognizerServiceV1::REGISTRATION_NAME);
    if (recognizer && !recognizer->isOperatorReady()) {
        waitForVoiceClient(directory);
        readyDemoOperator(directory, *recognizer, words, microphone);
    }
}

// The runner asked to wake the task; true when woken.
bool wakeTask(TaskRunnerServiceV1& runner) {
    const int wakeup = runner.wakeup();
    std::fprintf(g_results, "wakeup: %s\n", wakeup == 0 ? "done" : "refused");
    std::fflush(g_results);
    return wakeup == 0;
}

// A data root that another process holds (a terminal running on it, another bvtask) is refused with
// what to do instead; else it is this process's until it ends, before anything of it is written.
std::optional<int> refusedDataRoot(const std::string& packagePath) {
    const std::optional<DataRootHolder> holder = SingleInstanceGuard::claimDataRoot();
    if (!holder)
        return std::nullopt;
    const std::string root = OSIL::getDataRootShown();
    std::fprintf(stderr,
                 "bvtask: the data root %s is in use by %s: bvtask does not change the task store of a "
                 "running terminal\n"
                 "bvtask: to load %s into the terminal, stop it and start it with -f %s, or have it load the "
                 "package through its management service (Common/MgmtFiles/task/ or the management server)\n",
                 root.c_str(), holder->describe().c_str(), packagePath.c_str(), packagePath.c_str());
    return EXIT_DATA_ROOT_IN_USE;
}

// The package file named and the data root claimed, and whatever the host and its modules write on
// standard output sent with the diagnostics, leaving the results alone there; the exit code when
// the run ends here.
std::optional<int> prepareHostRun(const std::string& packagePath) {
    requirePackageFile(packagePath);
    if (const std::optional<int> refused = refusedDataRoot(packagePath))
        return refused;
    g_results = tools::keepResultsApart();
    return std::nullopt;
}

// The host's services and modules started as the host starts them, and the package loaded through
// the runner, its outcome printed.
struct HostWithTask {
    explicit HostWithTask(const std::string& packagePath)
        : directory(getBuiltinVoiceModuleDirectory()), runner(runnerOf(directory)),
          loadCode(loadPackage(*runner, directory, packagePath, words)) {}

    PlatformObjects host{TOOL_NAME};
    const std::shared_ptr<ServiceDirectoryV1> directory;
    const std::shared_ptr<TaskRunnerServiceV1> runner;
    std::set<std::wstring> words;
    // 0 when loaded, else the exit code.
    const int loadCode;
};

int load(const std::string& packagePath, bool wake) {
    if (const std::optional<int> ended = prepareHostRun(packagePath))
        return *ended;
    // The wake-up may need the demo operator, and the operator a microphone; it outlives the host.
    std::optional<DemoMicrophone> microphone;
    if (wake) {
        microphone.emplace();
        microphone->start();
    }
    const HostWithTask loaded(packagePath);
    if (loaded.loadCode != 0)
        return loaded.loadCode;
    const auto& [directory, runner, words] = std::tie(loaded.directory, loaded.runner, loaded.words);

    if (wake) {
        readyOperator(directory, words, *microphone);
        // A voice application speaks from a thread of its own: its first prompt is waited for
        // (bounded; a task that says nothing is let be), then the end of all speech. The task's and
        // the speech output's log lines tell it, logged once the voice client (if any) is idle.
        if (lookupService<VoiceClientStateServiceV1>(directory, VoiceClientStateServiceV1::REGISTRATION_NAME))
            waitForVoiceClient(directory);
        switchLoggingOn(directory);
        auto observer = std::make_shared<RunObserver>(false);
        const AppenderRegistration registration(directory, observer, L"bvtask wake");
        if (!wakeTask(*runner))
            return 1;
        observer->waitForListening(PROMPT_TIMEOUT);
        if (auto speak = lookupService<VSpeakServiceV1>(directory, VSpeakServiceV1::REGISTRATION_NAME)) {
            if (!SpeechWait(*speak).wait()) {
                std::fputs("bvtask: the task's speech did not end in time\n", stderr);
                return 1;
            }
        }
        TaskPackage woken;
        runner->getTaskPackage(woken);
        printLine(L"woken: " + woken.spokenName);
    }
    return 0;
}

int run(const std::string& packagePath, const std::vector<std::string>& injections) {
    if (const std::optional<int> ended = prepareHostRun(packagePath))
        return *ended;
    auto observer = std::make_shared<RunObserver>();
    const StopSignals signals(observer);
    // Before the host: its audio module finds this capture.
    DemoMicrophone microphone;
    microphone.start();
    const HostWithTask loaded(packagePath);
    if (loaded.loadCode != 0)
        return loaded.loadCode;
    const auto& [directory, runner, words] = std::tie(loaded.directory, loaded.runner, loaded.words);

    waitForVoiceClient(directory);
    switchLoggingOn(directory);
    readyOperator(directory, words, microphone);
    const AppenderRegistration registration(directory, observer, L"bvtask run");
    if (!wakeTask(*runner))
        return 1;

    int exitCode = 0;
    RunObserver::Wait waited = RunObserver::Wait::Listening;
    if (injections.empty()) {
        waited = observer->waitForEnd();
    } else {
        // Each word once the prompts before it have been spoken; then the prompt after the last.
        for (size_t i = 0; i <= injections.size() && waited == RunObserver::Wait::Listening; ++i) {
            waited = observer->waitForListening(PROMPT_TIMEOUT);
            if (waited != RunObserver::Wait::Listening || i == injections.size())
                break;
            if (!runner->injectVocabWord(OSIL::widen(injections[i]))) {
                observer->print(L"inject refused: " + OSIL::widen(injections[i]));
                exitCode = 1;
                break;
            }
        }
    }
    if (waited == RunObserver::Wait::TimedOut) {
        const std::wstring unspoken = observer->unspoken();
        std::fprintf(
            stderr, "bvtask: %s\n",
            OSIL::narrow(unspoken.empty() ? L"no prompt in time" : L"still unspoken: " + unspoken).c_str());
        exitCode = 1;
    } else if (waited == RunObserver::Wait::Ended) {
        exitCode = 1;
    }
    observer->print(L"shutting down");
    runner->shutdown();
    observer->flush();
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered = COMMAND_LINE.answerFirst(argc, argv))
        return *answered;
    if (argc < 2)
        return COMMAND_LINE.usageError("no command given");
    const std::string command = argv[1];
    if (tools::looksLikeOption(command))
        return COMMAND_LINE.unknownOption(command);
    if (command != "inspect" && command != "load" && command != "run")
        return COMMAND_LINE.usageError("unknown command " +
                                       DidaruzuDovodoro::OSIL::escapeControlCharacters(command));
    if (argc < 3)
        return COMMAND_LINE.usageError(command + " needs a PACKAGE");
    const std::string package = argv[2];
    bool wake = false;
    std::vector<std::string> injections;
    for (int i = 3; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (const std::optional<int> answered = COMMAND_LINE.answer(option))
            return *answered;
        if (command == "load" && option == "--wake") {
            wake = true;
        } else if (command == "run" && option == "--inject") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return COMMAND_LINE.missingValue(option);
            injections.emplace_back(argv[++i]);
        } else if (tools::looksLikeOption(option)) {
            return COMMAND_LINE.usageError(DidaruzuDovodoro::OSIL::escapeControlCharacters(option) +
                                           " is no option of " + command);
        } else {
            return COMMAND_LINE.unexpectedArgument(option);
        }
    }
    try {
        if (command == "inspect")
            return inspect(package);
        if (command == "load")
            return load(package, wake);
        if (command == "run")
            return run(package, injections);
    } catch (const std::exception& e) {
        std::fputs(startupFailureReport("bvtask", e.what()).c_str(), stderr);
        return 1;
    }
    return 0;
}
