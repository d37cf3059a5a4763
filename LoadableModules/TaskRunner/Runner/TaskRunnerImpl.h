// The runner context: owns the current task and what surrounds it (loader, storage, event
// processor, load thread), loads packages on the thread "Task Load", prepares the task's grammar in
// the recognizer, wakes the task and puts it to sleep, and speaks the runner's own prompts.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/Task/TaskFactory.h"
#include "LoadableModules/TaskRunner/include/TaskPackage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class VSpeakServiceV1;
class RecognizerServiceV1;
class ConfigParamSvcV1;
class DisplayDialogServiceV1;
class StateChangeRequestHandler;
class TaskStorage;
class TaskLoader;
class TaskEventProcessor;
class TaskEventClock;
class SystemPromptHelperShim;
class TaskEndNotificationReceiverShim;

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
class LanguageSystringServiceV2;
} // namespace DidaruzuDovodoro

namespace TaskExecution {
class Task;
class SystemPromptHelper;
class TaskEndNotificationReceiver;
} // namespace TaskExecution

class TaskRunnerImpl : public TaskRunner {
public:
    static constexpr const char* LOAD_THREAD_NAME = "Task Load";

    // Error codes told to the load callback.
    static constexpr int32_t LOAD_ERROR_UNKNOWN_TASK_TYPE = 302;
    static constexpr int32_t LOAD_ERROR_INCOMPATIBLE_VERSION = 301;
    static constexpr int32_t LOAD_ERROR_OTHER = 5;

    // Flags of the runner's spoken prompts.
    static constexpr uint32_t SPEAK_FLAGS_PROMPT = 258;
    static constexpr uint32_t SPEAK_FLAGS_LOAD_ERROR = 260;

    // Looks the services up once, creates the storage on persistentDir, the loader with the
    // voice-application task factory, and the event processor, whose thread it starts.
    TaskRunnerImpl(const std::wstring& persistentDir,
                   std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                   std::shared_ptr<StateChangeRequestHandler> eventDelivery,
                   std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // The same with the event processor's clock given (tests step it), and no task factory.
    TaskRunnerImpl(const std::wstring& persistentDir,
                   std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                   std::shared_ptr<StateChangeRequestHandler> eventDelivery,
                   std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::shared_ptr<TaskEventClock> clock);
    // Empties the shims first, so that a task still holding one reaches nothing; waits for a load
    // thread still running.
    ~TaskRunnerImpl() override;

    // TaskRunner
    bool loadPersistedTaskPackage() override;
    void sleep() override;
    void wakeup() override;
    void goInactive() override;
    void shutdown() override;
    void enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                        std::shared_ptr<MessageCallback> callback) override;
    void loadTaskPackage(const TaskPackage& package,
                         std::shared_ptr<TaskPackageLoadCallback> callback) override;
    bool canUnloadTaskPackage() override;
    void unloadTaskPackage() override;
    void enableUnloadProhibitor() override;
    void disableUnloadProhibitor() override;
    void getTaskPackage(TaskPackage& package) override;
    void getPersistedTaskPackage(TaskPackage& package) override;
    void deleteCurrentTaskPackage() override;
    void installTaskPackage(const TaskPackage& package) override;
    void getAllVocab(std::set<std::wstring>& words) override;
    void getActiveVocab(std::set<std::wstring>& words) override;
    bool injectVocabWord(const std::wstring& word) override;
    bool handleButton0() override;
    bool handleButton1() override;
    bool handleButton2() override;
    bool handleButton3() override;
    void notifyOperatorLoaded() override;
    bool isRecognizerReady() override;
    void startOperatorPreparation() override;
    void cancelOperatorPreparation() override;
    void resumeRecognizer() override;

    // Removes the stored package, its record and the task data.
    virtual void clearStoredTaskPackage();
    virtual void getExtraVocab(std::set<std::wstring>& words);
    virtual void resetRecognizerWordStatistics();
    virtual void getControlWords(std::map<int32_t, std::wstring>& words);
    // How the task ended, as its end receiver reports it.
    virtual void notifyDeadEndNode();
    virtual void notifyTaskException();
    virtual void notifyForcedExit();
    // Texts of the system prompts, as the task's prompt helper reads them.
    virtual std::wstring getEntryPrompt();
    virtual std::wstring getTimeoutPrompt();
    virtual std::wstring getMoreMessagesPrompt();
    virtual std::wstring getNoMoreMessagesPrompt();
    virtual std::wstring getSystemPrompt123();
    virtual std::wstring getSystemPrompt124();
    virtual std::wstring getEmptySystemPrompt();
    virtual std::wstring getSystemPrompt132();

    // Bounds on the sizes a package's entries claim (0 lifts one); from the module's settings.
    void setPackageSizeLimits(uint64_t perEntry, uint64_t perPackage);

    // The command line searched for "-f"; until set, the process's own.
    void setCommandLine(const std::wstring& commandLine);

    // What tasks are handed, weakly.
    std::shared_ptr<TaskExecution::SystemPromptHelper> getSystemPromptHelper() const;
    std::shared_ptr<TaskExecution::TaskEndNotificationReceiver> getTaskEndNotificationReceiver() const;

    // The recognizer grammar built for the current task; 0 when none.
    uint32_t getGrammarId();

    // Registers a task factory; the loader builds every package with the first one registered.
    void addTaskFactory(TaskExecution::TaskFactory factory);
    // Waits, without a limit, until a load thread under way has ended; nothing on that thread.
    void waitForLoadThread();
    // The package of the load under way; an empty record when none.
    void getPendingTaskPackage(TaskPackage& package);
    // How the runner asks for the host's restart after a voice-application worker thread was
    // abandoned: true when the request went out. By default the restart utility beside the host
    // program; when it cannot be started, the runner's restart request (code 4) is raised instead.
    void setHostRestart(std::function<bool()> restart);

private:
    uint32_t loadTaskPackageThreadProc();

    std::shared_ptr<TaskExecution::Task> currentTask();
    // Replaces the current task; returns the one held before, to be released by the caller.
    std::shared_ptr<TaskExecution::Task> exchangeCurrentTask(std::shared_ptr<TaskExecution::Task> task);
    void prepareGrammar();
    void clearGrammar();
    // The current task stopped and dropped as unloadTaskPackage does (its refusal thrown alike);
    // with removeStored its package, record and data are removed from storage too.
    void unloadCurrentTask(bool removeStored);
    // A load that failed after its task was built: the task is detached, unloaded and released.
    void discardFailedLoadTask(const std::shared_ptr<TaskExecution::Task>& task);

    std::wstring languageStringText(int32_t id);
    void speakLanguageString(int32_t id, uint32_t flags);
    std::wstring commandLine();

    std::weak_ptr<VSpeakServiceV1> m_speak;
    std::weak_ptr<RecognizerServiceV1> m_recognizer;
    std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> m_systrings;
    std::weak_ptr<StateChangeRequestHandler> m_eventDelivery;
    std::function<bool()> m_hostRestart;
    std::weak_ptr<ConfigParamSvcV1> m_configParams;
    std::weak_ptr<DisplayDialogServiceV1> m_displayDialog;
    std::shared_ptr<TaskStorage> m_storage;
    std::unique_ptr<TaskLoader> m_loader;
    std::unique_ptr<DidaruzuDovodoro::OSIL::ThreadedMethod<TaskRunnerImpl>> m_loadThread;
    // Guards the thread object; never taken by the load thread, so it can be held while joining.
    DidaruzuDovodoro::OSIL::Mutex m_loadThreadLock;
    // The running load's callback and package; a load takes both over when it starts.
    std::weak_ptr<TaskPackageLoadCallback> m_loadCallback;
    TaskPackage m_pendingPackage;
    uint64_t m_loadGeneration = 0;
    DidaruzuDovodoro::OSIL::Mutex m_loadLock;
    // The current task and its grammar id, under one lock.
    std::shared_ptr<TaskExecution::Task> m_currentTask;
    uint32_t m_grammarId = 0;
    DidaruzuDovodoro::OSIL::Mutex m_taskLock;
    std::unique_ptr<TaskEventProcessor> m_eventProcessor;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<TaskEndNotificationReceiverShim> m_taskEndReceiver;
    std::shared_ptr<SystemPromptHelperShim> m_systemPromptHelper;
    std::optional<std::wstring> m_commandLine;
};
