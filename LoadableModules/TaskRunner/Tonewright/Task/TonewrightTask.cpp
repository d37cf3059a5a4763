// Construction (loading the package), destruction, the runner's operations, the lifecycle of the
// script thread "Python Execution" and the logging helpers.
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"

#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/include/HttpDisplayServiceV1.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/TaskRunner/Archive/VadArchiveReader.h"
#include "LoadableModules/TaskRunner/Events/StateChangeRequestReceiver.h"
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"
#include "LoadableModules/TaskRunner/Task/ExceptionLog.h"
#include "LoadableModules/TaskRunner/Task/IncompatibleTaskVersion.h"
#include "LoadableModules/TaskRunner/Task/TaskEndNotificationReceiver.h"
#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"
#include "LoadableModules/TaskRunner/Task/UnknownTaskTypeError.h"
#include "LoadableModules/TaskRunner/Tonewright/Extensions/ExtensionFunctions.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/GlobalWord.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/UnloadProhibitor.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageDialog.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Tonewright {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_FATAL;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_PERF;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
using TaskExecution::logExceptionText;

namespace {

// Versions are compared as whole strings, without ordering: "2.0" is accepted, while "2.1" or
// "1.20" is refused until it is listed here.
constexpr std::array<const char*, 5> SUPPORTED_TASK_VERSIONS{"1.0", "1.1", "1.2", "2.0", "3.0"};
// The recognizer's reaction time taken off the speech-out/speech-in delay.
constexpr int32_t RECOGNIZER_DELAY_CORRECTION_MS = 353;
constexpr int32_t CONFIG_PARAMETER_KIND_TASK = 4;
// With the defaults a stuck script delays shutdown by up to 5000 ms here plus 2000 ms after the
// interruption, about 7 seconds in all. Both are fallbacks for the environment variables below.
constexpr uint32_t SHUTDOWN_RUN_COMPLETE_WAIT_MS = 5000;
// A script outside the event loop (a loop of its own, a sleep) is then interrupted with SystemExit
// and given this long to end.
constexpr uint32_t SHUTDOWN_INTERRUPT_WAIT_MS = 2000;
// Both waits in decimal milliseconds, for tests and sites that want them shorter or longer.
constexpr const char* SHUTDOWN_RUN_COMPLETE_WAIT_VARIABLE = "BRONTHEIM_TASK_SHUTDOWN_WAIT_MS";
constexpr const char* SHUTDOWN_INTERRUPT_WAIT_VARIABLE = "BRONTHEIM_TASK_INTERRUPT_WAIT_MS";
// This is a polling step and not a limit: waitForTaskInactiveComplete looks at the recognizer
// after each one and may go on for many steps.
constexpr uint32_t INACTIVE_WAIT_STEP_MS = 2000;

std::shared_ptr<DidaruzuDovodoro::Logger> subLogger(const std::shared_ptr<DidaruzuDovodoro::Logger>& parent,
                                                    const wchar_t* name) {
    // Without a parent there is no child logger either, so the members built from this may be null
    // and log has to test for it.
    return parent ? parent->getSubLogger(name) : nullptr;
}

// The module part of "module.function".
std::wstring startModuleOf(const std::wstring& startScript) {
    // "app.main" gives "app". Without a dot find returns npos and the whole string is kept; an
    // empty string stays empty, which callers take as no start script.
    return startScript.substr(0, startScript.find(L'.'));
}

// The variable's value when it is a decimal number of milliseconds, kept below the "no limit"
// value so that every wait of a shutdown stays bounded; otherwise the fallback (a value that is no
// number is noted in the task's log).
uint32_t waitFromEnvironment(const char* variable, uint32_t fallback,
                             const std::function<void(const std::wstring&)>& refused) {
    const char* value = std::getenv(variable);
    // An unset and an empty variable count the same and take the fallback without a note in the
    // log.
    if (value == nullptr || *value == '\0')
        return fallback;
    const char* const end = value + std::strlen(value);
    uint64_t milliseconds = 0;
    // The parser takes digits alone, without leading spaces or a sign. "1500" is read to its end,
    // while "1500ms" stops at the "m" and "-1" fails at once; both are then refused.
    const auto [rest, error] = std::from_chars(value, end, milliseconds);
    // A row of digits too long for 64 bits is still a number, so it is cut to the largest bounded
    // wait instead of being refused.
    if (error == std::errc::result_out_of_range && rest == end)
        return DidaruzuDovodoro::OSIL::INFINITE_WAIT - 1;
    if (error != std::errc() || rest != end) {
        refused(L"Ignoring " + widen(variable) + L" \"" + widen(value) +
                L"\": not a decimal number of ms; using " + std::to_wstring(fallback));
        return fallback;
    }
    // The limit is applied in 64 bits before the cast. Cast first, 4294967296 would wrap to 0 and
    // turn a very long wait into none.
    return static_cast<uint32_t>(std::min<uint64_t>(milliseconds, DidaruzuDovodoro::OSIL::INFINITE_WAIT - 1));
}

// Tasks whose script thread was abandoned: the thread runs on in their interpreter, inside their
// start script, so neither the task nor its interpreter may ever go. Never destroyed, and
// reachable, so no leak to the leak checker.
void keepForAbandonedThread(std::shared_ptr<TonewrightTask> task) {
    static std::mutex mutex;
    static auto* const kept = new std::vector<std::shared_ptr<TonewrightTask>>();
    std::lock_guard<std::mutex> lock(mutex);
    kept->push_back(std::move(task));
}

} // namespace

// ---- Construction and destruction ----

TonewrightTask::TonewrightTask(const TaskPackage& package, TaskStorage* storage,
                               std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                               std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
                               std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                               std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                               const std::shared_ptr<DidaruzuDovodoro::Logger>& parentLogger)
    : TaskExecution::Task(package, storage, serviceDirectory, std::move(stateChangeReceiver),
                          subLogger(parentLogger, L"Tonewright")),
      m_interpreter((installExtensionFunctionsOnce(), std::make_shared<PyRex>(this))),
      m_scriptLogger(subLogger(m_logger, L"Application")), m_endReceiver(std::move(endReceiver)),
      m_promptHelper(std::move(promptHelper)), m_directory(std::move(serviceDirectory)) {
    // The base class has set m_logger by now, so a refused variable can be logged. Both waits are
    // settled before anything below can throw.
    const auto refused = [this](const std::wstring& text) { BRONTHEIM_LOG(m_logger, warn, text); };
    m_runCompleteWaitMs =
        waitFromEnvironment(SHUTDOWN_RUN_COMPLETE_WAIT_VARIABLE, SHUTDOWN_RUN_COMPLETE_WAIT_MS, refused);
    m_interruptWaitMs =
        waitFromEnvironment(SHUTDOWN_INTERRUPT_WAIT_VARIABLE, SHUTDOWN_INTERRUPT_WAIT_MS, refused);
    resetTtsProperties();
    if (const auto speak = m_speak.lock())
        m_speechOutSpeechInDelay = static_cast<int32_t>(speak->getSpeechOutSpeechInDelay());

    // A package without a name yields a task without archive, dialogs or runtime. That is why
    // later methods test m_voiceApplication and m_deviceMessageDialog before using them.
    if (m_package.name.empty())
        return;

    // The archive: exactly one ".vad" in the task directory.
    const std::wstring taskDirectory = m_storage ? m_storage->getTaskDirectory(m_package) : std::wstring();
    std::vector<std::wstring> archives;
    if (!taskDirectory.empty())
        DidaruzuDovodoro::OSIL::getDirectoryListing(taskDirectory, archives, L"*.vad");
    // Without storage the directory is empty and no listing is made, so that case ends here too,
    // together with no archive and with several.
    if (archives.size() != 1)
        throw TaskExecution::UnknownTaskTypeError();
    m_vadPath = DidaruzuDovodoro::OSIL::joinConfined(taskDirectory, archives.front());

    VadArchiveReader reader;
    if (!reader.open(m_vadPath))
        throw TaskExecution::UnknownTaskTypeError();
    // The version is checked before the descriptor is read, so an archive of an unsupported format
    // is reported as such and not as a parse failure.
    const std::string version = reader.readTaskCompatibilityVersion();
    bool supported = false;
    for (const char* candidate : SUPPORTED_TASK_VERSIONS)
        supported = supported || version == candidate;
    if (!supported) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Incompatible task version detected: " + DidaruzuDovodoro::loggablePeerText(version));
        throw TaskExecution::IncompatibleTaskVersion(version);
    }
    try {
        reader.readApplicationDescriptor(m_application);
    } catch (const std::exception& error) {
        // The parser's own errors are std::invalid_argument; the archive's std::runtime_error.
        if (!dynamic_cast<const std::runtime_error*>(&error) &&
            !dynamic_cast<const std::invalid_argument*>(&error))
            throw;
        logExceptionText(m_logger, LOG_LEVEL_ERROR,
                         L"VA Task c'tor caught exc while parsing VAD archive d'tor: ", error,
                         L" Rethrowing as task load error");
        throw TaskExecution::TaskLoadError("Failed to parse task descriptor");
    }

    // The order matters: this hands the package's own parameters to the configuration service, and
    // readTaskSettings then asks that same service for its values.
    loadTaskConfiguration(DidaruzuDovodoro::OSIL::joinConfined(taskDirectory, L"config.xml"));
    readTaskSettings();

    // Has to exist before createRuntime, which builds the message dialog into the interpreter just
    // when this pointer is set.
    m_deviceMessageDialog = std::make_shared<DeviceMessageDialog>(m_logger, m_promptHelper, m_directory);

    if (const auto recognizer = m_recognizer.lock()) {
        // Comes after readTaskSettings, which would otherwise overwrite the corrected value. A
        // configured delay of 500 ms becomes 147 ms. Without a recognizer the delay stays as read.
        m_speechOutSpeechInDelay -= RECOGNIZER_DELAY_CORRECTION_MS;
        int32_t suppress = 0;
        const auto config = m_configParams.lock();
        const bool suppressed =
            config && config->getParamAsInt(L"SuppressRecognition", suppress) && suppress == 1;
        // Called with false as well, so a suppression left on by an earlier task is taken back.
        recognizer->setRecognitionSuppressed(suppressed);
    }

    // The control functions have the last word on wake-up by speech: with that function disabled,
    // a SpeechWakeupEnable of 1 read above is set back to 0.
    loadControlFunctions();
    if (!isControlFunctionEnabled(CF_WAKEUP))
        m_speechWakeupEnable = 0;

    m_scannerPowerOffDelay = getScannerPowerOffDelay();
    if (const auto scanner = m_scanner.lock())
        scanner->disableScanners();

    // The next three steps build on each other. Speech resources and scripts both come from the
    // open archive, and createRuntime then works in the interpreter that loadScripts has filled.
    handOverSpeechResources(reader);
    loadScripts(reader);
    createRuntime();
    enableHttpDisplay();
}

TonewrightTask::LoadedSettings TonewrightTask::getLoadedSettings() const {
    // Filled by position, so the order of these values must follow the order of the fields in
    // LoadedSettings. The caller gets a copy.
    return LoadedSettings{m_speechOutSpeechInDelay, m_speechWakeupEnable,   m_controlWordTimeout,
                          m_logNodeEntryScript,     m_logConditionalScript, m_logGlobalWordScript,
                          m_logDialogTransitions,   m_logRecogSpeechDetails};
}

// The constructor calls this through a comma expression in its initializer list, so the
// installation is done before the PyRex object is made. Tasks built at the same time wait for the
// first one, and if the installation throws, the next task tries again.
void TonewrightTask::installExtensionFunctionsOnce() {
    static std::once_flag installed;
    std::call_once(installed, [] { installExtensionFunctions(); });
}

// A missing file is normal and leaves the defaults. A file that fails while being opened makes the
// package an unknown task type, and one that opens but cannot be read makes it a load error.
void TonewrightTask::loadTaskConfiguration(const std::wstring& path) {
    TaskPropertiesReader properties;
    bool opened = false;
    try {
        opened = properties.open(path);
    } catch (const std::runtime_error& error) {
        logExceptionText(m_logger, LOG_LEVEL_ERROR, L"VA Task c'tor caught exc while loading VAD: ", error,
                         L" Rethrowing as task type error");
        throw TaskExecution::UnknownTaskTypeError();
    }
    if (!opened) {
        BRONTHEIM_LOG(m_logger, info, L"No configuration file present");
        return;
    }
    try {
        properties.readProperties(m_embPrompts, m_filStrings, m_applicationProperties,
                                  m_taskConfigParameters);
        if (const auto config = m_configParams.lock(); config && !m_taskConfigParameters.empty()) {
            ConfigParamValues values;
            for (const auto& [name, value] : m_taskConfigParameters)
                values.push_back(ConfigParamValue{name, value});
            // A refusal is just logged: the task goes on loading with whatever values the service
            // already has.
            if (!config->setParams(CONFIG_PARAMETER_KIND_TASK, values))
                BRONTHEIM_LOG(m_logger, warn,
                              L"The configuration service refused the task's configuration parameters");
        }
    } catch (const std::runtime_error& error) {
        logExceptionText(m_logger, LOG_LEVEL_ERROR,
                         L"VA Task c'tor caught exc while parsing config file d'tor ", error,
                         L" Rethrowing as task load error");
        throw TaskExecution::TaskLoadError("Failed to parse configuration file");
    }
}

void TonewrightTask::readTaskSettings() {
    // Without the service the members keep what they held before, including the delay taken from
    // the speech service in the constructor.
    const auto config = m_configParams.lock();
    if (!config)
        return;
    // Shared by the three reads below. A value is taken over just when its own read succeeds, so a
    // missing key does not inherit the number of the one before.
    int32_t number = 0;
    if (config->getParamAsInt(L"SpeechOutSpeechInDelay", number))
        m_speechOutSpeechInDelay = number;
    if (config->getParamAsInt(L"SpeechWakeupEnable", number))
        m_speechWakeupEnable = number;
    if (config->getParamAsInt(L"ControlWordTimeout", number))
        m_controlWordTimeout = static_cast<float>(number);

    const auto text = [&config](const wchar_t* key, std::wstring& value) {
        return config->getParam(key, value);
    };
    // Reused for the keys below. The && stops after a failed read, so the text left by an earlier
    // key is not compared again.
    std::wstring value;
    // Off unless "1".
    m_logNodeEntryScript = text(L"LogVoiceAppNodeEntryScript", value) && value == L"1";
    m_logConditionalScript = text(L"LogVoiceAppConditionalScript", value) && value == L"1";
    m_logGlobalWordScript = text(L"LogVoiceAppGlobalWordScript", value) && value == L"1";
    // On unless "0".
    m_logDialogTransitions = !(text(L"LogDialogTransitions", value) && value == L"0");
    m_logRecogSpeechDetails = !(text(L"LogDialogRecogSpeechDetails", value) && value == L"0");
    if (text(L"LogGrammar", value) && value == L"1")
        enableGrammarLogging();
}

// Clears before it fills, for recorded speech, embedded training and phonetic substitutions alike,
// so entries of a previous package do not mix with this one. The speech service and the recognizer
// may each be absent, and the other still gets its share.
void TonewrightTask::handOverSpeechResources(VadArchiveReader& reader) {
    const auto speak = m_speak.lock();
    const auto recognizer = m_recognizer.lock();
    if (speak) {
        speak->unloadRecordedSpeech();
        std::vector<uint8_t> vaf;
        reader.readVafResource(vaf);
        // An archive without recorded speech leaves the service empty after the unload above.
        if (!vaf.empty())
            speak->storeRecordedSpeech(vaf);
    }
    if (recognizer)
        recognizer->deleteEmbeddedTrainingFile();

    BRONTHEIM_LOG(m_logger, info,
                  L"Found " + std::to_wstring(m_embPrompts.size()) + L" EMB prompts in configuration file");
    if (recognizer) {
        for (const EmbeddedTrainingPhrase& phrase : m_embPrompts)
            recognizer->appendEmbeddedTrainingPhrase(phrase);
    }

    if (speak)
        speak->clearPhoneticSubstitutions();
    BRONTHEIM_LOG(m_logger, info,
                  L"Found " + std::to_wstring(m_filStrings.size()) + L" FIL strings in configuration file");
    if (!speak)
        return;
    for (const PhoneticEntry& entry : m_filStrings)
        speak->insertPhoneticSubstitution(entry.locale, 0, entry.phrase, entry.substitution, entry.display);

    const auto config = m_configParams.lock();
    std::wstring value;
    // The service's default holds until the parameter is present. Then "0" means false and other
    // text means true.
    bool avoid = speak->getIntelligentSubstitutionDefault();
    if (config && config->getParam(L"AvoidIntelligentSubstitution", value))
        avoid = value != L"0";
    speak->setAvoidIntelligentSubstitution(avoid);
    value.clear();
    // Here a missing parameter means false, unlike the setting above, which falls back to the
    // service's default.
    speak->setSpeakNegativeNumbers(config && config->getParam(L"SpeakNegativeNumbers", value) &&
                                   value != L"0");
}

void TonewrightTask::loadScripts(VadArchiveReader& reader) {
    const std::wstring startModule = startModuleOf(m_application.startScript);
    // Without a start script nothing could run the scripts; the script thread reports it.
    if (startModule.empty())
        return;
    try {
        // The archive puts its scripts into the interpreter, with the start module named in narrow
        // form. Script errors and archive errors both leave as TaskLoadError with the original
        // text attached.
        reader.read(m_interpreter, narrow(startModule));
    } catch (const PythonException& error) {
        const std::string text = error.what();
        logExceptionText(m_logger, LOG_LEVEL_ERROR, L"Failed to import application scripts: ", text);
        // The text is taken beforehand, and the Python error is cleared before a C++ exception
        // leaves, so it does not stay pending in the interpreter.
        error.clear();
        throw TaskExecution::TaskLoadError("Failed to import application scripts: " + text);
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        logExceptionText(m_logger, LOG_LEVEL_ERROR, L"Failed to import application scripts: ", text);
        throw TaskExecution::TaskLoadError("Failed to import application scripts: " + text);
    }
}

// The runtime object comes first because the dialogs are registered with it. Global words are
// loaded before the two command-word dialogs that are built from them, and the package's own
// dialogs follow the built-in ones.
void TonewrightTask::createRuntime() {
    m_voiceApplication = std::make_shared<VoiceApplication>();
    const std::vector<VadGlobalWord>& globalWords = m_application.getGlobalWords();
    VoiceApplication::loadGlobalWords(globalWords);
    buildCommandWordDialog(globalWords);
    rebuildCommandWordGrammarDialog(globalWords);
    if (m_deviceMessageDialog)
        m_deviceMessageDialogName = m_deviceMessageDialog->buildDialog(*m_voiceApplication, *m_interpreter);
    for (const auto& [name, dialog] : m_application.dialogs)
        m_voiceApplication->registerPrototype(dialog);
    // Comes last, when words and dialogs are in place. shutdown switches the notification off
    // again.
    UnloadProhibitor().enableNotification();
}

void TonewrightTask::enableHttpDisplay() {
    // Compared exactly, so "True" or "1" leaves the display off.
    if (getVoiceApplicationProperty(L"useHTTPServer") != L"true")
        return;
    const auto display = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::HttpDisplayServiceV1>(
        m_directory, DidaruzuDovodoro::HttpDisplayServiceV1::REGISTRATION_NAME);
    if (!display)
        return;
    std::wstring uri = getVoiceApplicationProperty(L"applicationURI");
    if (uri.empty()) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Application supports HTTP display but registered no URI; display not enabled.");
        return;
    }
    // The slash separates port and path. A URI of "menu" without a port setting ends up as port 80
    // and path "/menu"; one that already begins with a slash is left alone.
    if (uri.front() != L'/')
        uri.insert(uri.begin(), L'/');
    std::wstring port = getVoiceApplicationProperty(L"httpServerPort");
    if (port.empty())
        port = L"80";
    m_httpDisplay = display;
    display->display(L"http://127.0.0.1:" + port + uri);
}

// By now no shared owner is left, so weak_from_this gives null inside shutdown. It then skips
// removing the listeners, and endScriptThread waits for the script without a limit instead of
// keeping the task alive.
TonewrightTask::~TonewrightTask() {
    // A task dropped without shutdown still stops its thread before its members go.
    if (m_pythonThread && !m_shutdownCalled.load()) {
        // An exception leaving a destructor would end the process, so it is logged here and the
        // release of the members goes on.
        try {
            shutdown();
        } catch (const std::exception& error) {
            logExceptionText(m_logger, LOG_LEVEL_ERROR, L"Shutting the task down in its destructor failed: ",
                             error);
        }
    }
    // A failing clean-up is swallowed on purpose: the handles below must be released in any case
    // while the interpreter still exists.
    try {
        if (m_voiceApplication && m_commandWordGrammarInstance && !m_commandWordGrammarInstance->isNone()) {
            m_commandWordGrammarInstance->setCurrentNode(NodeInstance());
            m_commandWordGrammarInstance->cleanUp();
        }
    } catch (const PythonException& error) {
        error.clear();
    } catch (const std::exception&) {
    }
    // Every Python handle goes before the interpreter.
    m_commandWordGrammarInstance.reset();
    // Holds nothing rather than None, so nothing is left to release after the interpreter.
    m_nextNode = NodeInstance(static_cast<PyObject*>(nullptr));
    m_lastRecognition = RecognitionEvent();
    m_heldRecognitions.clear();
    m_voiceApplication.reset();
    m_templateTrainingCallback.reset();
    if (m_interpreter) {
        releaseScriptCallbacks();
        // Usually empty after shutdown, which has called and released these functions. What is
        // still here is released without being called.
        std::vector<PyObject*> atUnload;
        {
            std::lock_guard<std::mutex> lock(m_atUnloadMutex);
            atUnload.swap(m_atUnload);
        }
        for (PyObject* callable : atUnload)
            m_interpreter->releaseObject(callable);
    }
    m_interpreter.reset();
}

// ---- TaskExecution::Task ----

void TonewrightTask::unload() {
    // The service is looked up anew and its page blanked even if this task did not switch the
    // display on.
    if (const auto display = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::HttpDisplayServiceV1>(
            m_directory, DidaruzuDovodoro::HttpDisplayServiceV1::REGISTRATION_NAME))
        display->display(L"");
    shutdown();
}

bool TonewrightTask::canUnload() {
    // A task without a runtime has no prohibitor to ask, so nothing holds it.
    if (!m_voiceApplication)
        return true;
    try {
        return UnloadProhibitor().isAllowed();
    } catch (const PythonException& error) {
        error.clear();
        // A prohibitor that cannot answer does not hold the package for ever.
        logExceptionText(m_logger, LOG_LEVEL_ERROR, L"The unload prohibitor failed: ", error.message());
        return true;
    }
}

void TonewrightTask::enableUnloadProhibitor() {
    if (!m_voiceApplication)
        return;
    // A failure is logged and not passed on, so the caller cannot tell from the return that the
    // prohibitor was not set.
    try {
        UnloadProhibitor().enable();
    } catch (const PythonException& error) {
        error.clear();
        logExceptionText(m_logger, LOG_LEVEL_ERROR, L"The unload prohibitor failed: ", error.message());
    }
}

void TonewrightTask::disableUnloadProhibitor() {
    if (!m_voiceApplication)
        return;
    try {
        UnloadProhibitor().disable();
    } catch (const PythonException& error) {
        error.clear();
        logExceptionText(m_logger, LOG_LEVEL_ERROR, L"The unload prohibitor failed: ", error.message());
    }
}

// Starts the script once, or resumes it when paused. A script that has ended is not run again: the
// runner is merely asked to go to sleep. A call while Running falls into the default branch and is
// reported as an assertion.
void TonewrightTask::start() {
    switch (m_runState.load()) {
    case NotStarted: {
        m_pythonThread = std::make_unique<DidaruzuDovodoro::OSIL::ThreadedMethod<TonewrightTask>>(
            this, &TonewrightTask::runStartScript, m_logger, L"Python Execution");
        if (m_recognizer.lock()) {
            m_pythonThread->resume();
            BRONTHEIM_LOG(m_logger, debug, L"Waiting on python thread started event.");
            // runStartScript signals this on both of its paths, with and without a start script.
            // On the normal path the state is already Running when the wait ends.
            m_pythonThreadStarted.wait();
        }
        // Null when the task is not owned by a shared pointer. The listeners need shared
        // ownership, so they are left out in that case.
        const std::shared_ptr<TonewrightTask> self = weak_from_this().lock();
        if (const auto scanner = m_scanner.lock(); scanner && self)
            scanner->registerScannerListener(std::static_pointer_cast<ScannerEventListenerV1>(self));
        if (const auto state = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::VoiceClientStateServiceV1>(
                m_directory, DidaruzuDovodoro::VoiceClientStateServiceV1::REGISTRATION_NAME);
            state && self) {
            state->registerListener(
                std::static_pointer_cast<DidaruzuDovodoro::VoiceClientStateChangeListener>(self));
            BRONTHEIM_LOG(m_logger, debug, L"Hooked up the State Service for event change notifications.");
        }
        return;
    }
    case Paused:
        // Blocks until the script thread has resumed or ended.
        requestRunPause(false);
        return;
    case Completed:
    case Failed:
    case Exited:
        postRequest(RequestSleep);
        return;
    default:
        reportAssertion("0", __LINE__);
        return;
    }
}

// Pausing a running script blocks until it is carried out. A script already paused just gets the
// wake-word flag set, and that only if wake-up by speech is enabled; in other states nothing
// happens.
void TonewrightTask::sleep() {
    const int32_t state = m_runState.load();
    if (state == Running)
        requestRunPause(true);
    else if (state == Paused && m_speechWakeupEnable == 1)
        m_wakewordListening.store(true);
}

// Pauses without wake-word listening and ends any listening still going on. The script thread
// carries this out itself, while other threads post the work to it and wait.
void TonewrightTask::goInactive() {
    if (onScriptThread()) {
        // A failed recognizer start inside a dispatch: nothing else could carry the pause out.
        std::lock_guard<std::recursive_mutex> dispatch(m_dispatchMutex);
        if (m_runState.load() == Running)
            processRunPause(false);
        // The exchange hands the flag to one caller, so the recognizer is stopped once. Setting
        // the event lets a thread in waitForTaskInactiveComplete go on.
        if (m_wakewordListening.exchange(false)) {
            stopRecognizer(false);
            m_inactiveComplete.set();
        }
        return;
    }
    if (m_runState.load() == Running) {
        requestRunPause(false);
        m_runComplete.wait();
    }
    if (m_wakewordListening.exchange(false)) {
        // Reset before the post. The other way round, a quick answer could be wiped out and the
        // wait below would miss it.
        m_inactiveComplete.reset();
        postInactivate();
        waitForTaskInactiveComplete();
        BRONTHEIM_LOG(m_logger, info, L"Task Inactive Complete event done");
    }
}

// Cuts the task off from devices and services first, then runs the scripts' unload functions, and
// asks the script thread to end last. The services are held weakly or looked up, so each may be
// gone without stopping the rest.
void TonewrightTask::shutdown() {
    DidaruzuDovodoro::FunctionTrace trace(m_logger, L"TonewrightTask::shutdown");
    // The exchange lets one call through. A second one, even at the same time, returns at once and
    // does not wait for the first to finish.
    if (m_shutdownCalled.exchange(true)) {
        BRONTHEIM_LOG(m_logger, warn, L"TonewrightTask has already been shutdown");
        return;
    }
    releaseScriptCallbacks();

    const std::shared_ptr<TonewrightTask> self = weak_from_this().lock();
    if (const auto scanner = m_scanner.lock()) {
        scanner->disableScanners();
        if (self)
            scanner->unregisterScannerListener(std::static_pointer_cast<ScannerEventListenerV1>(self));
    }
    // The default printer goes off whatever the task believes its power to be.
    if (const auto printer = m_printer.lock())
        printer->disablePrinter(L"");
    if (const auto speak = m_speak.lock())
        speak->unloadRecordedSpeech();
    if (const auto recognizer = m_recognizer.lock()) {
        recognizer->endOfTask();
        unregisterTemplateTrainingCallback();
    }
    cancelEndOfSpeechNotification();
    if (const auto state = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::VoiceClientStateServiceV1>(
            m_directory, DidaruzuDovodoro::VoiceClientStateServiceV1::REGISTRATION_NAME);
        state && self)
        state->unregisterListener(
            std::static_pointer_cast<DidaruzuDovodoro::VoiceClientStateChangeListener>(self));

    if (m_voiceApplication) {
        // Errors are swallowed, because the unload functions and the end of the script thread must
        // still follow.
        try {
            UnloadProhibitor().disableNotification();
        } catch (const PythonException& error) {
            error.clear();
        } catch (const std::exception&) {
        }
    }
    // Runs on the calling thread and before the stop is requested, so the start script may still
    // be running meanwhile.
    callAtUnloadFunctions();

    m_shutdownRequested.set();
    // FinalSteps in runStartScript sets this event however the script ends. A false result means
    // the time ran out, and endScriptThread then interrupts the script.
    const bool runCompleted = m_runComplete.waitForSingle(m_runCompleteWaitMs);
    if (runCompleted) {
        BRONTHEIM_LOG(m_logger, debug, L"Task run complete event signaled - can continue shutdown");
    } else {
        BRONTHEIM_LOG(m_logger, warn, L"Task running seemingly did not complete");
    }
    // When the script itself brings about the shutdown, its thread cannot join itself and is left
    // to return normally.
    if (m_pythonThread && !onScriptThread())
        endScriptThread(runCompleted, self);
}

// Ends in one of three ways: the thread is joined, it is waited for without limit because nobody
// shares the task, or it is abandoned and the task kept for good.
void TonewrightTask::endScriptThread(bool runCompleted, const std::shared_ptr<TonewrightTask>& self) {
    // The event loop ends the script at shutdown by itself; a script elsewhere (a loop of its own,
    // a sleep) gets SystemExit raised in it, as the interpreter's end does to worker threads.
    const auto threadId = static_cast<unsigned long>(m_pythonThread->getNativeHandle());
    if (!runCompleted && m_pythonThread->isRunning() && m_interpreter) {
        BRONTHEIM_LOG(m_logger, warn, L"Raising SystemExit in the start script");
        m_interpreter->interruptThread(threadId);
    }
    // Bounded even when the run is reported complete, since FinalSteps still has work to do after
    // that signal.
    if (m_pythonThread->join(m_interruptWaitMs)) {
        m_pythonThread.reset();
        return;
    }
    // Without a shared owner the object is about to go, and the thread still uses its members.
    // Returning now would pull them away from under it.
    if (!self) {
        BRONTHEIM_LOG(m_logger, error,
                      L"The start script did not end on SystemExit; the task, dropped without "
                      L"shutdown, waits for it");
        m_pythonThread->join();
        m_pythonThread.reset();
        return;
    }
    // No thread is killed: it is left running, and the runner, seeing it counted, asks for a
    // restart of the host and loads no further task.
    BRONTHEIM_LOG(m_logger, error,
                  L"The start script did not end within " + std::to_wstring(m_interruptWaitMs) +
                      L" ms of SystemExit; its thread \"Python Execution\" is abandoned");
    // Marks the thread, so that callStartScript parks it should it ever come back from the script.
    // m_pythonThread is not reset, as the thread still runs.
    PyRex::abandonScriptThread(threadId);
    keepForAbandonedThread(self);
}

// The list owns one reference to each callable, which the loop gives back after the call.
void TonewrightTask::callAtUnloadFunctions() {
    // Taken out under the lock and called without it: a callable may unregister itself.
    std::vector<PyObject*> callables;
    {
        std::lock_guard<std::mutex> lock(m_atUnloadMutex);
        callables.swap(m_atUnload);
    }
    if (callables.empty() || !m_interpreter)
        return;
    // The caller can be a thread without the interpreter lock, and both the calls and the
    // reference counts need it. It is held for the whole loop.
    GilStateGuard guard;
    for (PyObject* callable : callables) {
        if (PyObject* result = PyObject_CallNoArgs(callable))
            Py_DECREF(result);
        else
            PyErr_Print();
        Py_DECREF(callable);
    }
}

// Without a callback there is nobody to tell, so the message is ignored. Otherwise the sender is
// asked now, and asked again when hasPendingMessage reaches the message. The queue takes a weak
// pointer and does not keep the sender alive.
void TonewrightTask::enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                                    std::shared_ptr<MessageCallback> callback) {
    if (!callback)
        return;
    if (m_deviceMessageDialog && callback->deviceMessageValid(messageNumber))
        m_deviceMessageDialog->addMessage(messageNumber, message, callback);
    else
        callback->deviceMessageFailure(messageNumber);
}

// Joins the words of the package's dialogs and the command-word dialog. The global vocabulary is
// not added here; getExtraVocab delivers it.
void TonewrightTask::getAllVocab(std::set<std::wstring>& words) {
    words.clear();
    for (const auto& [name, dialog] : m_application.dialogs)
        dialog.collectVocabulary(words);
    m_commandWordDialog.collectVocabulary(words);
}

void TonewrightTask::getExtraVocab(std::set<std::wstring>& words) {
    words = m_application.getGlobalVocabulary();
}

// Joins three sources: the active node's words, the command words and the global words that can
// act at present. The node's words are a copy kept under its own mutex, so another thread can ask
// without touching the script's node.
void TonewrightTask::getActiveVocab(std::set<std::wstring>& words) {
    words.clear();
    {
        std::lock_guard<std::mutex> lock(m_activeVocabularyMutex);
        if (m_hasActiveNode)
            words = m_activeNodeVocabulary;
    }
    m_commandWordDialog.collectVocabulary(words);
    if (!m_voiceApplication)
        return;
    for (const VadVocabularyEntry& entry : m_application.globalVocabulary) {
        // The catch sits inside the loop, so a word whose lookup fails is left out and the others
        // are still collected.
        try {
            const GlobalWord word = VoiceApplication::getGlobalWord(entry.word);
            if (word.enabled() && word.hasCallableTarget())
                words.insert(entry.word);
        } catch (const PythonException& error) {
            error.clear();
        }
    }
}

bool TonewrightTask::isActiveVocabWord(const std::wstring& word) {
    // The set is built anew for each question, and the match is exact, including upper and lower
    // case.
    std::set<std::wstring> words;
    getActiveVocab(words);
    return words.count(word) != 0;
}

void TonewrightTask::requestWakeup() {
    // Passes the request on to the receiver; the run state is not changed here.
    postRequest(RequestWakeUp);
}

// ---- Lifecycle ----

uint32_t TonewrightTask::runStartScript() {
    // Stored first, so onScriptThread answers correctly for the script and for what it calls.
    m_pythonThreadId.store(static_cast<pid_t>(DidaruzuDovodoro::OSIL::Thread::getCurrentThreadId()));
    // The last steps run however the script ended, so shutdown never waits for them in vain.
    struct FinalSteps {
        // A destructor does this work, so it also runs on the early return and after an exception.
        // The completion event is set before the recognizer is stopped, and the thread id is
        // cleared last so that onScriptThread stays true until then.
        TonewrightTask& task;
        ~FinalSteps() {
            task.m_runComplete.set();
            // A resume still waiting is let go: the script will not resume any more.
            task.m_resumed.set();
            try {
                task.stopRecognizer(false);
            } catch (const std::exception& error) {
                logExceptionText(task.m_logger, LOG_LEVEL_ERROR, L"Stopping the recognizer failed: ", error);
            }
            task.postRequest(RequestSleep);
            task.m_pythonThreadId.store(0);
        }
    } finalSteps{*this};

    const std::wstring startModule = startModuleOf(m_application.startScript);
    if (startModule.empty()) {
        BRONTHEIM_LOG(m_logger, error, L"voice app distributable file does not contain a Dialog");
        // start may be waiting for this event and would hang if it were set just on the successful
        // path.
        m_pythonThreadStarted.set();
        return 0;
    }
    // State and event are prepared before start is let go. Otherwise a pause requested right away
    // could see the old state or be satisfied by an old completion signal.
    m_runState.store(Running);
    m_runComplete.reset();
    m_pythonThreadStarted.set();
    m_priorityPromptState = NtoppIdle;
    // A thread given up on by shutdown that comes back from its script leaves the task alone.
    const auto callStartScript = [this] {
        // As a destructor it acts on a normal return and on an exception alike, and before the
        // catch blocks below touch the task.
        struct ParkIfAbandoned {
            ~ParkIfAbandoned() { AbandonedThreads::parkIfCurrentThreadAbandoned(); }
        } park;
        m_interpreter->callFunction(narrow(m_application.startScript));
    };
    try {
        try {
            callStartScript();
            // A wait of 0 just looks at the event. A script that returns after shutdown was
            // requested counts as Exited, and one that reaches its end by itself as Completed.
            notifyTaskEnd(m_shutdownRequested.waitForSingle(0) ? Exited : Completed);
        } catch (const PythonException& error) {
            error.clear();
            // The script left its dialogs without closing them, so the stack is emptied before the
            // runner learns of the end.
            unwindDialogStack();
            // Matches a script that exits by itself as well as the interruption by
            // endScriptThread; neither is logged as an error.
            if (error.matches(PyExc_SystemExit)) {
                notifyTaskEnd(Exited);
            } else {
                logExceptionText(m_logger, LOG_LEVEL_ERROR,
                                 L"voice app start script " +
                                     DidaruzuDovodoro::loggablePeerText(startModule) + L" raised error: ",
                                 error);
                notifyTaskEnd(Failed);
            }
        }
    } catch (const std::exception& error) {
        // notifyTaskEnd without a receiver (already logged), or a failure outside the script.
        if (m_runState.load() == Running || m_runState.load() == Paused) {
            logExceptionText(m_logger, LOG_LEVEL_ERROR,
                             L"voice app start script " + DidaruzuDovodoro::loggablePeerText(startModule) +
                                 L" raised error: ",
                             error);
            // Reached when no end reason was stored. If notifyTaskEnd had already set one before
            // throwing, the test above keeps it.
            m_runState.store(Failed);
        }
    }
    return 0;
}

void TonewrightTask::notifyTaskEnd(TaskRunState reason) {
    // Stored before the receiver is called, so a call back into the task finds the final state. It
    // also stays when the missing receiver raises below.
    m_runState.store(reason);
    const auto receiver = m_endReceiver.lock();
    if (!receiver) {
        BRONTHEIM_LOG(m_logger, error, L"No task end listener to receive notification");
        throw std::runtime_error("No task end listener to receive notification");
    }
    switch (reason) {
    case Completed:
        receiver->notifyDeadEndNode();
        break;
    case Failed:
        receiver->notifyTaskException();
        break;
    case Exited:
        receiver->notifyForcedExit();
        break;
    default:
        reportAssertion("0", __LINE__);
        break;
    }
}

// One toggle serves both directions, so the state decides which event to wait for. FinalSteps sets
// both events, which frees the caller if the script ends instead of answering. In other states it
// returns without posting.
void TonewrightTask::requestRunPause(bool listenForWakeword) {
    const int32_t state = m_runState.load();
    if (state == Running) {
        postToggleRunPause(listenForWakeword);
        m_runComplete.wait();
    } else if (state == Paused) {
        postToggleRunPause(listenForWakeword);
        m_resumed.wait();
    }
}

void TonewrightTask::waitForTaskInactiveComplete() {
    for (;;) {
        // The signal is the normal way out. After each 2000 ms without it the recognizer is
        // checked, because a stop that has already happened may send no further event.
        if (m_inactiveComplete.waitForSingle(INACTIVE_WAIT_STEP_MS))
            return;
        const auto recognizer = m_recognizer.lock();
        if (!recognizer || recognizer->isRecognitionInactive()) {
            BRONTHEIM_LOG(m_logger, info,
                          L"Waiting on Task Inactive Complete event but recognition is stopped.");
            // Supplies the missing signal itself, so others waiting for it are released as well.
            m_inactiveComplete.set();
            // The dispatcher reads it under the dispatch lock.
            std::lock_guard<std::recursive_mutex> dispatch(m_dispatchMutex);
            m_recognizerStopPending = false;
            return;
        }
        BRONTHEIM_LOG(m_logger, info, L"Waiting on Task Inactive Complete event");
    }
}

bool TonewrightTask::onScriptThread() const {
    const pid_t id = m_pythonThreadId.load();
    // An id of 0 means no script is running, so before the start and after FinalSteps the answer
    // is false on every thread.
    return id != 0 && static_cast<uint32_t>(id) == DidaruzuDovodoro::OSIL::Thread::getCurrentThreadId();
}

void TonewrightTask::postRequest(TaskRequestCode code) {
    // Without a receiver the request is dropped.
    if (m_stateChangeReceiver)
        m_stateChangeReceiver->triggerCallback(code);
}

void TonewrightTask::unwindDialogStack() {
    if (!m_voiceApplication)
        return;
    // exitDialog pops the dialog even when its clean-up fails, so the loop always ends.
    while (!m_voiceApplication->getCurrentDialog().isNone()) {
        try {
            m_voiceApplication->exitDialog();
        } catch (const PythonException& error) {
            error.clear();
            logExceptionText(m_logger, LOG_LEVEL_ERROR, L"Unwinding the dialog stack failed: ",
                             error.message());
        } catch (const std::exception& error) {
            logExceptionText(m_logger, LOG_LEVEL_ERROR, L"Unwinding the dialog stack failed: ", error);
        }
    }
    // With the dialogs gone the stored vocabulary would still name the words of the last node, so
    // it is brought up to date after the loop.
    refreshActiveNodeVocabulary();
}

// ---- Logging helpers ----

bool TonewrightTask::logEnabled(int) const {
    // The level passed in is ignored: logging counts as on or off as a whole.
    return DidaruzuDovodoro::isLoggingOn(m_logger);
}

void TonewrightTask::log(int level, const std::wstring& text) const {
    if (!m_logger)
        return;
    switch (level) {
    case LOG_LEVEL_FATAL:
        m_logger->fatal(text);
        break;
    case LOG_LEVEL_ERROR:
        m_logger->error(text);
        break;
    case LOG_LEVEL_PERF:
        m_logger->perf(text);
        break;
    case LOG_LEVEL_WARN:
        m_logger->warn(text);
        break;
    case LOG_LEVEL_INFO:
        m_logger->info(text);
        break;
    // Debug and levels not listed above all go out as debug, so no text is lost for an unknown
    // level.
    default:
        m_logger->debug(text);
        break;
    }
}

void TonewrightTask::reportAssertion(const char* expression, int line) const {
    // The line comes from the caller's __LINE__, so the report points to the failed place and not
    // to this helper.
    DidaruzuDovodoro::OSIL::OSIL_Assert(expression, "Tonewright\\TonewrightTask", line);
}

std::shared_ptr<TaskExecution::Task>
createTonewrightTask(const TaskPackage& package, TaskStorage* storage,
                     std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                     std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
                     std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                     std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                     std::shared_ptr<DidaruzuDovodoro::Logger> parentLogger) {
    // Shared ownership from the start is what makes weak_from_this work. Listener registration and
    // keeping a task with an abandoned thread both depend on it.
    return std::make_shared<TonewrightTask>(package, storage, std::move(serviceDirectory),
                                            std::move(stateChangeReceiver), std::move(endReceiver),
                                            std::move(promptHelper), parentLogger);
}

} // namespace Tonewright
