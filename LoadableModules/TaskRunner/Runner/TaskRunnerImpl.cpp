// The runner context: loads, wakes, sleeps, unloads and deletes task packages for the states.
#include "LoadableModules/TaskRunner/Runner/TaskRunnerImpl.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/HostRestart.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Events/StateChangeRequestHandler.h"
#include "LoadableModules/TaskRunner/Events/TaskEventClock.h"
#include "LoadableModules/TaskRunner/Events/TaskEventProcessor.h"
#include "LoadableModules/TaskRunner/Runner/RunnerNotReadyException.h"
#include "LoadableModules/TaskRunner/Runner/SystemPromptHelperShim.h"
#include "LoadableModules/TaskRunner/Runner/TaskEndNotificationReceiverShim.h"
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"
#include "LoadableModules/TaskRunner/Task/ExceptionLog.h"
#include "LoadableModules/TaskRunner/Task/IncompatibleTaskVersion.h"
#include "LoadableModules/TaskRunner/Task/Task.h"
#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"
#include "LoadableModules/TaskRunner/Task/TaskLoader.h"
#include "LoadableModules/TaskRunner/Task/UnknownTaskTypeError.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/include/DisplayDialogServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <utility>

using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::lookupService;
using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::Thread;
using DidaruzuDovodoro::OSIL::ThreadedMethod;
using TaskExecution::logExceptionText;
using TaskExecution::Task;

namespace {

// True on a thread "Task Load": its load callbacks may reach the context again, and a shutdown may
// be joining it meanwhile under the load-thread lock.
thread_local bool t_onLoadThread = false;

constexpr int32_t STRING_INCOMPATIBLE_VERSION = 12;
constexpr int32_t STRING_PERSISTED_LOAD_ERROR = 82;
constexpr int32_t STRING_PROMPT_123 = 123;
constexpr int32_t STRING_PROMPT_124 = 124;
constexpr int32_t STRING_PROMPT_132 = 132;
constexpr int32_t STRING_DEAD_END_NODE_WAKEUP = 175;
constexpr int32_t STRING_ENTRY = 198;
constexpr int32_t STRING_TIMEOUT = 199;
constexpr int32_t STRING_MORE_MESSAGES = 200;
constexpr int32_t STRING_NO_MORE_MESSAGES = 201;
constexpr int32_t STRING_DEAD_END_NODE = 220;
constexpr int32_t STRING_TASK_EXCEPTION = 221;

constexpr int32_t DEFAULT_SPEECH_WAIT_SECS = 240;

const char* const DEAD_END_TEXT = "At dead end node. Can't wake up w/out reloading";
const char* const TASK_EXCEPTION_TEXT = "At task exception. Can't wake up w/out reloading";
const char* const NOT_READY_TEXT = "Cannot wakeup as the recognizer is not ready";
const char* const CANNOT_UNLOAD_TEXT = "Cannot unload task - canUnload() returned false";

// The recognizer operations the runner needs, on the recognizer service's interface.
namespace recognizer {

bool isReady(RecognizerServiceV1& service) {
    return service.isOperatorReady();
}
void cancelOperatorPreparation(RecognizerServiceV1& service) {
    service.abortOperatorPreparation();
}
// Lifting the suppression prepares the decoder (the operator's models are loaded when pending) and
// lets recognition run again.
void resumeRecognition(RecognizerServiceV1& service) {
    service.setRecognitionSuppressed(false);
}
// Binds the operator's word models to the vocabulary just replaced.
void updateVocabulary(RecognizerServiceV1& service) {
    service.loadUserTemplates();
}

} // namespace recognizer

// A voice-application task whose script worker thread did not end was abandoned by the
// interpreter: the thread stays in the process, so no further task may load until the host has
// restarted.
const char* const WORKER_ABANDONED_TEXT =
    "A voice-application worker thread did not end; the host must restart before a task can load";
std::atomic<bool> g_workerAbandoned{false};

// After a task was dropped: asks for the host's restart (once) when a worker thread was abandoned
// since abandonedBefore was read; while the runner itself shuts down (the host stops, and the
// thread ends with the process) the abandonment is only logged, so a stopping host is not started
// again.
void noteAbandonedWorkers(unsigned abandonedBefore, const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
                          const std::weak_ptr<StateChangeRequestHandler>& eventDelivery,
                          const std::function<bool()>& hostRestart, bool shuttingDown = false) {
    if (Tonewright::PyRex::abandonedThreadCount() == abandonedBefore || g_workerAbandoned.exchange(true))
        return;
    if (shuttingDown) {
        BRONTHEIM_LOG(logger, error,
                      DidaruzuDovodoro::OSIL::widen(WORKER_ABANDONED_TEXT) +
                          L"; the runner is shutting down, so no restart is requested");
        return;
    }
    BRONTHEIM_LOG(logger, error,
                  DidaruzuDovodoro::OSIL::widen(WORKER_ABANDONED_TEXT) + L"; requesting a restart");
    if (hostRestart && hostRestart())
        return;
    BRONTHEIM_LOG(logger, error,
                  L"The restart utility could not be started; the runner's restart request is raised");
    if (const auto delivery = eventDelivery.lock())
        delivery->triggerCallback(TaskRunnerCallback::restart);
}

void refuseLoadAfterAbandonedWorker() {
    if (g_workerAbandoned.load())
        throw TaskExecution::TaskLoadError(WORKER_ABANDONED_TEXT);
}

// "<path>: <the OS's reason>" for a file that is not there (missing, or in a folder that cannot be
// searched).
std::wstring missingFileCause(const std::wstring& path) {
    const std::string native = DidaruzuDovodoro::OSIL::nativePath(path);
    struct stat st {};
    const int err = ::stat(native.c_str(), &st) != 0 ? errno : ENOENT;
    return DidaruzuDovodoro::OSIL::widen(DidaruzuDovodoro::OSIL::osReasonText({err, native}));
}

} // namespace

TaskRunnerImpl::TaskRunnerImpl(const std::wstring& persistentDir,
                               std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                               std::shared_ptr<StateChangeRequestHandler> eventDelivery,
                               std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TaskRunnerImpl(persistentDir, std::move(directory), std::move(eventDelivery), std::move(logger),
                     TaskEventClock::system()) {
    // The host's runner loads every package as a voice application; a runner made with a clock
    // of its own (tests) is given its task type by addTaskFactory.
    m_loader->registerFactory(&Tonewright::createTonewrightTask);
}

TaskRunnerImpl::TaskRunnerImpl(const std::wstring& persistentDir,
                               std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                               std::shared_ptr<StateChangeRequestHandler> eventDelivery,
                               std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                               std::shared_ptr<TaskEventClock> clock)
    : m_eventDelivery(eventDelivery), m_hostRestart([] {
          return DidaruzuDovodoro::OSIL::startHostRestart(DidaruzuDovodoro::OSIL::makeHostRestartRequest());
      }),
      m_logger(std::move(logger)) {
    m_speak = lookupService<VSpeakServiceV1>(directory, VSpeakServiceV1::REGISTRATION_NAME);
    m_recognizer = lookupService<RecognizerServiceV1>(directory, RecognizerServiceV1::REGISTRATION_NAME);
    m_systrings = lookupService<DidaruzuDovodoro::LanguageSystringServiceV2>(
        directory, DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME);
    m_configParams = lookupService<ConfigParamSvcV1>(directory, ConfigParamSvcV1::REGISTRATION_NAME);
    m_displayDialog =
        lookupService<DisplayDialogServiceV1>(directory, DisplayDialogServiceV1::REGISTRATION_NAME);

    m_taskEndReceiver = std::make_shared<TaskEndNotificationReceiverShim>(this);
    m_systemPromptHelper = std::make_shared<SystemPromptHelperShim>(this);

    m_storage = std::make_shared<TaskStorage>(persistentDir);
    m_loader = std::make_unique<TaskLoader>(
        m_storage, directory, eventDelivery,
        std::weak_ptr<TaskExecution::TaskEndNotificationReceiver>(m_taskEndReceiver),
        std::weak_ptr<TaskExecution::SystemPromptHelper>(m_systemPromptHelper), m_logger);

    m_eventProcessor =
        std::make_unique<TaskEventProcessor>(eventDelivery, m_recognizer.lock(), m_logger, std::move(clock));
    m_eventProcessor->startThread();
}

TaskRunnerImpl::~TaskRunnerImpl() {
    // The load thread uses everything below: it ends first.
    waitForLoadThread();

    m_taskEndReceiver->clearContext();
    m_systemPromptHelper->clearContext();
    m_systemPromptHelper.reset();
    m_taskEndReceiver.reset();

    m_eventProcessor.reset();

    std::shared_ptr<Task> task = exchangeCurrentTask(nullptr);
    task.reset();
    {
        Guard guard(m_loadLock);
        m_pendingPackage = TaskPackage();
        m_loadCallback.reset();
    }
    {
        Guard guard(m_loadThreadLock);
        m_loadThread.reset();
    }
    m_loader.reset();
    m_storage.reset();
    m_logger.reset();
}

// ---- the current task ---------------------------------------------------------------------------

std::shared_ptr<Task> TaskRunnerImpl::currentTask() {
    Guard guard(m_taskLock);
    return m_currentTask;
}

std::shared_ptr<Task> TaskRunnerImpl::exchangeCurrentTask(std::shared_ptr<Task> task) {
    Guard guard(m_taskLock);
    m_currentTask.swap(task);
    return task;
}

// ---- loading ------------------------------------------------------------------------------------

void TaskRunnerImpl::waitForLoadThread() {
    // Waiting for itself would never end.
    if (t_onLoadThread)
        return;
    Guard guard(m_loadThreadLock);
    if (m_loadThread)
        m_loadThread->join(DidaruzuDovodoro::OSIL::INFINITE_WAIT);
}

void TaskRunnerImpl::loadTaskPackage(const TaskPackage& package,
                                     std::shared_ptr<TaskPackageLoadCallback> callback) {
    // Waiting for itself would never end.
    if (t_onLoadThread)
        throw std::logic_error("TaskRunnerImpl::loadTaskPackage called on the load thread");
    Guard threadGuard(m_loadThreadLock);
    OSIL_ASSERT(!m_loadThread || !m_loadThread->isRunning());
    if (m_loadThread) {
        // The previous load may still be in its last step; it ends before a new one starts.
        m_loadThread->join(DidaruzuDovodoro::OSIL::INFINITE_WAIT);
    }
    {
        Guard guard(m_loadLock);
        m_pendingPackage = package;
        m_loadCallback = callback;
        ++m_loadGeneration;
    }
    m_loadThread.reset();
    m_loadThread = std::make_unique<ThreadedMethod<TaskRunnerImpl>>(
        this, &TaskRunnerImpl::loadTaskPackageThreadProc, m_logger, LOAD_THREAD_NAME, Thread::NORMAL);
    m_loadThread->resume();
}

uint32_t TaskRunnerImpl::loadTaskPackageThreadProc() {
    t_onLoadThread = true;
    TaskPackage package;
    std::weak_ptr<TaskPackageLoadCallback> callbackReference;
    uint64_t generation;
    {
        Guard guard(m_loadLock);
        package = m_pendingPackage;
        callbackReference = m_loadCallback;
        generation = m_loadGeneration;
    }

    std::shared_ptr<Task> built;
    // reason: the OS's, when an OS call failed; the callback finds it as its thread's.
    auto fail = [&](const wchar_t* what, const std::exception& error, int32_t errorCode,
                    bool incompatibleVersion, const DidaruzuDovodoro::OSIL::OsReason& reason) {
        logExceptionText(m_logger, LOG_LEVEL_ERROR, what, error);
        if (built)
            discardFailedLoadTask(built);
        if (incompatibleVersion)
            speakLanguageString(STRING_INCOMPATIBLE_VERSION, SPEAK_FLAGS_LOAD_ERROR);
        DidaruzuDovodoro::OSIL::setLastOsReason(reason);
        try {
            if (auto callback = callbackReference.lock())
                callback->doneParsingFailureWithCause(errorCode, error.what());
        } catch (const std::exception& error) {
            // Nothing on this thread could take it further.
            logExceptionText(m_logger, LOG_LEVEL_ERROR, L"loadTaskPackageThreadProc - load callback failed: ",
                             error);
        }
    };

    const unsigned abandonedBefore = Tonewright::PyRex::abandonedThreadCount();
    try {
        // A load may come while a task runs (the dialogue hands the new package over before the
        // old task is given up). Only the task in memory is dropped: unloading would delete the
        // stored package and its record too, and a load that then failed (a bad package, a
        // failed download's leftovers) would leave the terminal no task to come back to. What is
        // stored stays until the loader replaces it with a task that was built.
        unloadCurrentTask(false);
        refuseLoadAfterAbandonedWorker();
        BRONTHEIM_LOG(m_logger, debug,
                      L"Loading task package " + DidaruzuDovodoro::loggablePeerText(package.name));
        built = m_loader->loadTaskPackage(package);
        {
            Guard guard(m_taskLock);
            std::shared_ptr<Task> previous = exchangeCurrentTask(built);
            m_eventProcessor->attachTask(built);
            prepareGrammar();
            previous.reset();
        }
        if (auto callback = callbackReference.lock())
            callback->doneParsingSuccessful();
    } catch (const TaskExecution::UnknownTaskTypeError& error) {
        fail(L"loadTaskPackageThreadProc - unknown task type: ", error, LOAD_ERROR_UNKNOWN_TASK_TYPE, false,
             {});
    } catch (const TaskExecution::IncompatibleTaskVersion& error) {
        fail(L"loadTaskPackageThreadProc - caught incompatible task version err: ", error,
             LOAD_ERROR_INCOMPATIBLE_VERSION, true, {});
    } catch (const TaskExecution::TaskLoadError& error) {
        fail(L"loadTaskPackageThreadProc - caught task load err: ", error, LOAD_ERROR_OTHER, false, {});
    } catch (const DidaruzuDovodoro::OSIL::FilesystemError& error) {
        fail(L"loadTaskPackageThreadProc - caught generic err: ", error, LOAD_ERROR_OTHER, false,
             error.getOsReason());
    } catch (const std::exception& error) {
        fail(L"loadTaskPackageThreadProc - caught generic err: ", error, LOAD_ERROR_OTHER, false, {});
    }
    // A task dropped here (the one before, or one whose load failed) may have left a worker behind.
    noteAbandonedWorkers(abandonedBefore, m_logger, m_eventDelivery, m_hostRestart);

    Guard guard(m_loadLock);
    if (m_loadGeneration == generation) {
        m_pendingPackage = TaskPackage();
        m_loadCallback.reset();
    }
    return 0;
}

void TaskRunnerImpl::discardFailedLoadTask(const std::shared_ptr<Task>& task) {
    Guard guard(m_taskLock);
    if (m_currentTask != task)
        return;
    m_eventProcessor->detachTask();
    const unsigned abandonedBefore = Tonewright::PyRex::abandonedThreadCount();
    std::shared_ptr<Task> released = exchangeCurrentTask(nullptr);
    try {
        released->unload();
    } catch (const std::exception& error) {
        logExceptionText(m_logger, LOG_LEVEL_ERROR, L"TaskRunnerImpl: unloading the task of a failed load: ",
                         error);
    }
    released.reset();
    noteAbandonedWorkers(abandonedBefore, m_logger, m_eventDelivery, m_hostRestart);
    m_loader->clearCurrentTaskPackage();
    clearGrammar();
}

bool TaskRunnerImpl::loadPersistedTaskPackage() {
    // A task-load error is spoken (82, once) and logged; with "-f" the stored task is then loaded.
    bool spoken = false;
    auto reportLoadError = [this, &spoken](const std::exception& error) {
        if (!std::exchange(spoken, true))
            speakLanguageString(STRING_PERSISTED_LOAD_ERROR, SPEAK_FLAGS_LOAD_ERROR);
        logExceptionText(m_logger, LOG_LEVEL_ERROR, L"Task load error while loading persisted task: ", error);
    };
    try {
        refuseLoadAfterAbandonedWorker();
        std::shared_ptr<Task> task;
        std::wstring path;
        if (DidaruzuDovodoro::OSIL::getCommandLineSwitchValue(commandLine(), L"-f", path)) {
            // A missing file replaces nothing: the remembered package stays and loads below. Not
            // the package asked for, as when the file fails to load: an error, naming the cause.
            if (!DidaruzuDovodoro::OSIL::fileExists(path)) {
                BRONTHEIM_LOG(m_logger, error,
                              L"Task load error while loading persisted task: no task package file at "
                              L"the path given with -f (" +
                                  DidaruzuDovodoro::loggablePeerText(missingFileCause(path)) +
                                  L"); the stored task loads instead");
            } else {
                TaskPackage package;
                package.primaryKey = DidaruzuDovodoro::OSIL::getFileName(path);
                package.spokenName = DidaruzuDovodoro::OSIL::getFileName(path, true);
                package.name = package.spokenName;
                package.packageFilePath = path;
                package.fromCommandLine = true;
                if (auto config = m_configParams.lock())
                    config->eraseTaskParams();
                // The package loads as every package does (the loader keeps the stored task until
                // the new one is built): one that fails is reported and the stored task loads
                // instead, now and at the next start.
                try {
                    task = m_loader->loadTaskPackage(package);
                } catch (const std::exception& error) {
                    reportLoadError(error);
                }
            }
        }
        if (!task)
            task = m_loader->loadPersistedTaskPackage();
        std::shared_ptr<Task> previous = exchangeCurrentTask(task);
        previous.reset();
    } catch (const TaskExecution::TaskLoadError& error) {
        reportLoadError(error);
        return false;
    }

    Guard guard(m_taskLock);
    if (!m_currentTask)
        return false;
    m_eventProcessor->attachTask(m_currentTask);
    resetRecognizerWordStatistics();
    clearGrammar();
    prepareGrammar();
    return true;
}

// ---- the grammar --------------------------------------------------------------------------------

void TaskRunnerImpl::prepareGrammar() {
    Guard guard(m_taskLock);
    if (m_grammarId != 0)
        return;
    auto recognizerService = m_recognizer.lock();
    if (!recognizerService)
        return;

    VocabularyWordList definition;
    getExtraVocab(definition.flaggedWords);
    std::set<std::wstring> words;
    getAllVocab(words);
    if (!words.empty()) {
        definition.words.assign(words.begin(), words.end());
        recognizerService->replaceVocabulary(definition);
    }

    m_grammarId = recognizerService->createGrammar();
    if (m_grammarId == 0)
        return;
    if (!words.empty()) {
        RecogGrammarNode node = 0;
        recognizerService->createGrammarNode(m_grammarId, node);
        for (const std::wstring& word : words) {
            if (!recognizerService->isVocabWordEnabled(word))
                continue;
            RecogGrammarLink link = 0;
            recognizerService->createGrammarLink(m_grammarId, node, node, word, 0, link);
            if (link == 0) {
                clearGrammar();
                return;
            }
        }
    }

    std::map<int32_t, std::wstring> controlWords;
    getControlWords(controlWords);
    for (const auto& [id, word] : controlWords) {
        // The recognizer numbers its control words from 0.
        if (id >= 0)
            recognizerService->setControlWord(static_cast<uint32_t>(id), word);
    }
    recognizer::updateVocabulary(*recognizerService);
}

void TaskRunnerImpl::clearGrammar() {
    Guard guard(m_taskLock);
    if (auto recognizerService = m_recognizer.lock())
        recognizerService->clearAllGrammars();
    m_grammarId = 0;
}

uint32_t TaskRunnerImpl::getGrammarId() {
    Guard guard(m_taskLock);
    return m_grammarId;
}

// ---- waking and sleeping ------------------------------------------------------------------------

void TaskRunnerImpl::sleep() {
    m_eventProcessor->stopSpeechWaitTimer();
    m_eventProcessor->registerRecognizerCallback();
    Guard guard(m_taskLock);
    if (m_currentTask)
        m_currentTask->sleep();
}

void TaskRunnerImpl::wakeup() {
    Guard guard(m_taskLock);
    if (m_currentTask) {
        const int runState = m_currentTask->getRunState();
        if (runState == Task::RUN_STATE_DEAD_END_NODE) {
            speakLanguageString(STRING_DEAD_END_NODE_WAKEUP, SPEAK_FLAGS_PROMPT);
            BRONTHEIM_LOG(m_logger, warn, DidaruzuDovodoro::OSIL::widen(DEAD_END_TEXT));
            throw RunnerNotReadyException(DEAD_END_TEXT);
        }
        if (runState == Task::RUN_STATE_TASK_EXCEPTION) {
            speakLanguageString(STRING_TASK_EXCEPTION, SPEAK_FLAGS_PROMPT);
            BRONTHEIM_LOG(m_logger, warn, DidaruzuDovodoro::OSIL::widen(TASK_EXCEPTION_TEXT));
            throw RunnerNotReadyException(TASK_EXCEPTION_TEXT);
        }
    }
    if (!isRecognizerReady()) {
        BRONTHEIM_LOG(m_logger, error, DidaruzuDovodoro::OSIL::widen(NOT_READY_TEXT));
        throw RunnerNotReadyException(NOT_READY_TEXT);
    }
    resumeRecognizer();

    int32_t seconds = DEFAULT_SPEECH_WAIT_SECS;
    if (auto config = m_configParams.lock())
        config->getParamAsInt(L"SpeechWaitSecs", seconds);
    // A value of 0 or below turns the timer off: the processor takes negative values as such.
    m_eventProcessor->setSpeechWaitSecs(static_cast<uint32_t>(seconds));
    m_eventProcessor->startSpeechWaitTimer();
    m_eventProcessor->registerRecognizerCallback();

    if (m_currentTask)
        m_currentTask->start();
}

void TaskRunnerImpl::goInactive() {
    m_eventProcessor->stopSpeechWaitTimer();
    {
        Guard guard(m_taskLock);
        if (m_currentTask)
            m_currentTask->goInactive();
    }
    m_eventProcessor->unregisterRecognizerCallback();
}

void TaskRunnerImpl::shutdown() {
    m_eventProcessor->stopSpeechWaitTimer();
    // A load still under way would make its task current after this shutdown, never shut down.
    waitForLoadThread();
    {
        Guard guard(m_taskLock);
        if (m_currentTask) {
            m_eventProcessor->detachTask();
            const unsigned abandonedBefore = Tonewright::PyRex::abandonedThreadCount();
            std::shared_ptr<Task> task = exchangeCurrentTask(nullptr);
            try {
                task->shutdown();
                BRONTHEIM_LOG(m_logger, debug, L"TaskRunnerImpl::shutdown: destroying current task");
                task.reset();
            } catch (...) {
                // The task's own teardown failed; the runner still shuts down.
                task.reset();
                BRONTHEIM_LOG(m_logger, error, L"TaskRunnerImpl::shutdownError in destroying current task");
            }
            noteAbandonedWorkers(abandonedBefore, m_logger, m_eventDelivery, m_hostRestart, true);
            BRONTHEIM_LOG(m_logger, debug, L"TaskRunnerImpl::shutdown: current task destroyed");
        }
    }
    m_eventProcessor->stopThread();
}

// ---- unloading, deleting, installing ------------------------------------------------------------

void TaskRunnerImpl::unloadTaskPackage() {
    unloadCurrentTask(true);
}

void TaskRunnerImpl::unloadCurrentTask(bool removeStored) {
    Guard guard(m_taskLock);
    if (!m_currentTask)
        return;
    if (!m_currentTask->canUnload()) {
        BRONTHEIM_LOG(m_logger, error, DidaruzuDovodoro::OSIL::widen(CANNOT_UNLOAD_TEXT));
        throw std::runtime_error(CANNOT_UNLOAD_TEXT);
    }
    BRONTHEIM_LOG(m_logger, debug, L"Unloading task package ");
    m_eventProcessor->detachTask();
    const unsigned abandonedBefore = Tonewright::PyRex::abandonedThreadCount();
    m_currentTask->unload();
    BRONTHEIM_LOG(m_logger, debug, L"TaskRunnerImpl::unloadTaskPackage: destroying current task");
    exchangeCurrentTask(nullptr).reset();
    noteAbandonedWorkers(abandonedBefore, m_logger, m_eventDelivery, m_hostRestart);
    BRONTHEIM_LOG(m_logger, debug, L"TaskRunnerImpl::unloadTaskPackage: current task destroyed");
    if (removeStored)
        deleteCurrentTaskPackage();
    m_loader->clearCurrentTaskPackage();
    resetRecognizerWordStatistics();
    clearGrammar();
    BRONTHEIM_LOG(m_logger, debug, L"Task package unloaded");
}

// The record goes first (resetTaskPackages deletes it for good before anything else), then the
// task directory and the task data: a cut in between leaves no task or the whole of it, never a
// record whose folder or data is gone.
void TaskRunnerImpl::deleteCurrentTaskPackage() {
    Guard guard(m_taskLock);
    TaskPackage package;
    getTaskPackage(package);
    unloadTaskPackage();
    m_storage->resetTaskPackages();
    m_storage->removeTaskDirectory(package);
    m_storage->resetTaskData();
}

void TaskRunnerImpl::clearStoredTaskPackage() {
    Guard guard(m_taskLock);
    TaskPackage package;
    m_storage->readLastTaskInfo(package);
    m_loader->clearCurrentTaskPackage();
    m_storage->resetTaskPackages();
    m_storage->removeTaskDirectory(package);
    m_storage->resetTaskData();
}

void TaskRunnerImpl::installTaskPackage(const TaskPackage& package) {
    if (!DidaruzuDovodoro::OSIL::fileExists(package.packageFilePath))
        return;
    // The storage takes one installation or load at a time.
    waitForLoadThread();
    // The record goes in with the folder, in one step, so that a cut never leaves the new folder
    // under the old record; the task data stays.
    try {
        if (const auto replacement =
                m_storage->replaceTaskPackage(package, package.fromCommandLine, TaskStorage::TaskData::Keep))
            replacement->commit();
    } catch (const TaskExecution::TaskLoadError&) {
        throw;
    } catch (const std::exception& error) {
        throw TaskExecution::TaskLoadError(error.what());
    }
}

void TaskRunnerImpl::setHostRestart(std::function<bool()> restart) {
    m_hostRestart = std::move(restart);
}

void TaskRunnerImpl::addTaskFactory(TaskExecution::TaskFactory factory) {
    m_loader->registerFactory(factory);
}

void TaskRunnerImpl::getPendingTaskPackage(TaskPackage& package) {
    Guard guard(m_loadLock);
    package = m_pendingPackage;
}

void TaskRunnerImpl::setPackageSizeLimits(uint64_t perEntry, uint64_t perPackage) {
    m_storage->setSizeLimits(perEntry, perPackage);
}

void TaskRunnerImpl::getTaskPackage(TaskPackage& package) {
    m_loader->getCurrentTaskPackage(package);
}

void TaskRunnerImpl::getPersistedTaskPackage(TaskPackage& package) {
    m_storage->readLastTaskInfo(package);
}

// ---- what goes to the task ----------------------------------------------------------------------

void TaskRunnerImpl::enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                                    std::shared_ptr<MessageCallback> callback) {
    Guard guard(m_taskLock);
    if (!m_currentTask)
        return;
    BRONTHEIM_LOG(m_logger, info,
                  L"Got message id: " + std::to_wstring(static_cast<int32_t>(messageNumber)) +
                      L" and message: " + DidaruzuDovodoro::loggablePeerText(message));
    m_currentTask->enqueueMessage(messageNumber, message, std::move(callback));
}

bool TaskRunnerImpl::canUnloadTaskPackage() {
    Guard guard(m_taskLock);
    return !m_currentTask || m_currentTask->canUnload();
}

void TaskRunnerImpl::enableUnloadProhibitor() {
    Guard guard(m_taskLock);
    if (m_currentTask)
        m_currentTask->enableUnloadProhibitor();
}

void TaskRunnerImpl::disableUnloadProhibitor() {
    Guard guard(m_taskLock);
    if (m_currentTask)
        m_currentTask->disableUnloadProhibitor();
}

void TaskRunnerImpl::getAllVocab(std::set<std::wstring>& words) {
    Guard guard(m_taskLock);
    if (m_currentTask)
        m_currentTask->getAllVocab(words);
    else
        words.clear();
}

void TaskRunnerImpl::getActiveVocab(std::set<std::wstring>& words) {
    Guard guard(m_taskLock);
    if (m_currentTask)
        m_currentTask->getActiveVocab(words);
    else
        words.clear();
}

void TaskRunnerImpl::getExtraVocab(std::set<std::wstring>& words) {
    Guard guard(m_taskLock);
    if (m_currentTask)
        m_currentTask->getExtraVocab(words);
    else
        words.clear();
}

void TaskRunnerImpl::getControlWords(std::map<int32_t, std::wstring>& words) {
    Guard guard(m_taskLock);
    if (m_currentTask)
        m_currentTask->getControlWords(words);
    else
        words.clear();
}

bool TaskRunnerImpl::injectVocabWord(const std::wstring& word) {
    Guard guard(m_taskLock);
    return m_currentTask && m_currentTask->injectVocabWord(word);
}

bool TaskRunnerImpl::handleButton0() {
    Guard guard(m_taskLock);
    return m_currentTask && m_currentTask->handleButton0();
}

bool TaskRunnerImpl::handleButton1() {
    Guard guard(m_taskLock);
    return m_currentTask && m_currentTask->handleButton1();
}

bool TaskRunnerImpl::handleButton2() {
    Guard guard(m_taskLock);
    return m_currentTask && m_currentTask->handleButton2();
}

bool TaskRunnerImpl::handleButton3() {
    Guard guard(m_taskLock);
    return m_currentTask && m_currentTask->handleButton3();
}

void TaskRunnerImpl::notifyOperatorLoaded() {
    Guard guard(m_taskLock);
    if (m_currentTask)
        m_currentTask->notifyOperatorLoaded();
}

// ---- the recognizer -----------------------------------------------------------------------------

bool TaskRunnerImpl::isRecognizerReady() {
    auto recognizerService = m_recognizer.lock();
    return recognizerService && recognizer::isReady(*recognizerService);
}

void TaskRunnerImpl::startOperatorPreparation() {
    if (auto recognizerService = m_recognizer.lock())
        recognizerService->prepareOperator();
}

void TaskRunnerImpl::cancelOperatorPreparation() {
    if (auto recognizerService = m_recognizer.lock())
        recognizer::cancelOperatorPreparation(*recognizerService);
}

void TaskRunnerImpl::resumeRecognizer() {
    if (auto recognizerService = m_recognizer.lock())
        recognizer::resumeRecognition(*recognizerService);
}

void TaskRunnerImpl::resetRecognizerWordStatistics() {
    // The recognizer service offers no word statistics to reset.
}

// ---- how the task ended, and the prompts --------------------------------------------------------

void TaskRunnerImpl::notifyDeadEndNode() {
    speakLanguageString(STRING_DEAD_END_NODE, SPEAK_FLAGS_PROMPT);
}

void TaskRunnerImpl::notifyTaskException() {
    speakLanguageString(STRING_TASK_EXCEPTION, SPEAK_FLAGS_PROMPT);
}

void TaskRunnerImpl::notifyForcedExit() {
    BRONTHEIM_LOG(m_logger, info, L"Task was forced to exit");
}

std::wstring TaskRunnerImpl::getEntryPrompt() {
    return languageStringText(STRING_ENTRY);
}
std::wstring TaskRunnerImpl::getTimeoutPrompt() {
    return languageStringText(STRING_TIMEOUT);
}
std::wstring TaskRunnerImpl::getMoreMessagesPrompt() {
    return languageStringText(STRING_MORE_MESSAGES);
}
std::wstring TaskRunnerImpl::getNoMoreMessagesPrompt() {
    return languageStringText(STRING_NO_MORE_MESSAGES);
}
std::wstring TaskRunnerImpl::getSystemPrompt123() {
    return languageStringText(STRING_PROMPT_123);
}
std::wstring TaskRunnerImpl::getSystemPrompt124() {
    return languageStringText(STRING_PROMPT_124);
}
std::wstring TaskRunnerImpl::getEmptySystemPrompt() {
    return std::wstring();
}
std::wstring TaskRunnerImpl::getSystemPrompt132() {
    return languageStringText(STRING_PROMPT_132);
}

std::wstring TaskRunnerImpl::languageStringText(int32_t id) {
    if (auto systrings = m_systrings.lock()) {
        const wchar_t* text = systrings->getSystring(id);
        return text ? std::wstring(text) : std::wstring();
    }
    BRONTHEIM_LOG(m_logger, warn, L"No systring service; can't speak systring " + std::to_wstring(id));
    return std::wstring();
}

void TaskRunnerImpl::speakLanguageString(int32_t id, uint32_t flags) {
    if (auto speak = m_speak.lock()) {
        speak->VSpeakTxt(languageStringText(id), flags, nullptr);
        return;
    }
    BRONTHEIM_LOG(m_logger, warn, L"No speak service; can't speak systring " + std::to_wstring(id));
}

// ---- what tasks and tests are handed ------------------------------------------------------------

std::shared_ptr<TaskExecution::SystemPromptHelper> TaskRunnerImpl::getSystemPromptHelper() const {
    return m_systemPromptHelper;
}

std::shared_ptr<TaskExecution::TaskEndNotificationReceiver>
TaskRunnerImpl::getTaskEndNotificationReceiver() const {
    return m_taskEndReceiver;
}

void TaskRunnerImpl::setCommandLine(const std::wstring& commandLine) {
    Guard guard(m_loadLock);
    m_commandLine = commandLine;
}

std::wstring TaskRunnerImpl::commandLine() {
    {
        Guard guard(m_loadLock);
        if (m_commandLine)
            return *m_commandLine;
    }
    return DidaruzuDovodoro::OSIL::getProcessCommandLine();
}
