// The service "TaskRunnerServiceV1": the one door into the task runner. Every request goes to the
// current state through the dispatcher; the service also listens to the recognizer for the end of
// an operator preparation and wraps each client's load callback.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/TaskRunner/Service/TaskPackageLoadCallbackOwner.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

class ConfigParamSvcV1;
class StateChangeRequestHandler;
class TaskRunner;
class TaskRunnerStateDispatcher;
class VSpeakServiceV1;

namespace DidaruzuDovodoro {
class LanguageSystringServiceV2;
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

class TaskRunnerServiceV1Impl : public TaskRunnerServiceV1,
                                public RecognizerServiceCallbackV1,
                                public std::enable_shared_from_this<TaskRunnerServiceV1Impl>,
                                private TaskPackageLoadCallbackOwner {
public:
    // Stands in for the client's load callback: first the runner leaves its loading state, then the
    // client (when it still exists) hears how the load ended. Called on the load thread.
    class TaskPackageLoadCallbackWrapper : public TaskPackageLoadCallback {
    public:
        // The owner is held weakly: a load that ends while the service is being destroyed tells
        // only the client.
        TaskPackageLoadCallbackWrapper(std::weak_ptr<TaskPackageLoadCallback> clientCallback,
                                       std::weak_ptr<TaskPackageLoadCallbackOwner> owner);
        virtual ~TaskPackageLoadCallbackWrapper() = default;
        TaskPackageLoadCallbackWrapper(const TaskPackageLoadCallbackWrapper&) = delete;
        TaskPackageLoadCallbackWrapper& operator=(const TaskPackageLoadCallbackWrapper&) = delete;

        void doneParsingSuccessful() override;
        void doneParsingFailure(int32_t errorCode) override;
        void doneParsingFailureWithCause(int32_t errorCode, const std::string& cause) override;

    private:
        std::weak_ptr<TaskPackageLoadCallback> m_clientCallback;
        std::weak_ptr<TaskPackageLoadCallbackOwner> m_owner;
    };

    // Starts the event delivery thread "Task State Change Request".
    explicit TaskRunnerServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~TaskRunnerServiceV1Impl() override;
    TaskRunnerServiceV1Impl(const TaskRunnerServiceV1Impl&) = delete;
    TaskRunnerServiceV1Impl& operator=(const TaskRunnerServiceV1Impl&) = delete;

    // Looks up the services the service uses, makes the runner context (a TaskRunnerImpl on
    // persistentDir) and a dispatcher in the start-up state. Throws std::invalid_argument without
    // a directory.
    void init(const std::wstring& persistentDir,
              std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory);
    // The same over a ready runner context (tests run the service over a recording one).
    void init(std::shared_ptr<TaskRunner> context,
              std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory);

    // The runner context made by init; empty before.
    std::shared_ptr<TaskRunner> runnerContext() const;

    // TaskRunnerServiceV1
    int loadPersistedTaskPackage() override;
    int sleep() override;
    int wakeup() override;
    int goInactive() override;
    // A second call waits until the first has ended: 0 when the first made the state change.
    int shutdown() override;
    bool hasTaskPackage() override;
    void getTaskPackage(TaskPackage& package) override;
    bool canUnloadTaskPackage() override;
    void enableUnloadProhibitor() override;
    void disableUnloadProhibitor() override;
    int enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                       std::shared_ptr<MessageCallback> callback) override;
    int loadTaskPackage(const TaskPackage& package,
                        std::shared_ptr<TaskPackageLoadCallback> callback) override;
    int unloadTaskPackage() override;
    int deleteCurrentTaskPackage() override;
    // Nothing before init.
    void installTaskPackage(const TaskPackage& package) override;
    void registerCallback(std::shared_ptr<TaskRunnerCallback> callback) override;
    void unregisterCallback(int32_t eventKind) override;
    void getAllVocab(std::set<std::wstring>& words) override;
    void getActiveVocab(std::set<std::wstring>& words) override;
    bool injectVocabWord(const std::wstring& word) override;
    bool handleButton0() override;
    bool handleButton1() override;
    bool handleButton2() override;
    bool handleButton3() override;
    void notifyOperatorLoaded() override;

    // RecognizerServiceCallbackV1: on the recognizer's notifying thread; never throws.
    void onRecognizerEvent(const RecognitionEvent& event) override;

private:
    // TaskPackageLoadCallbackOwner: on the load thread; a refusal is logged and swallowed.
    void completeTaskPackageLoad() override;
    void cancelTaskPackageLoad() override;

    void lookUpServices(DidaruzuDovodoro::ServiceDirectoryV1& directory);
    void checkDirectory(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory);
    // Throws std::logic_error before init.
    TaskRunnerStateDispatcher& dispatcher();
    void handleRecognizerEvent(const RecognitionEvent& event);
    bool sleepsAfterTraining();
    // An exception's text (UTF-8), escaped a line at a time (TaskExecution::logExceptionText).
    void logError(const std::string& text);
    // A text of the runner's own.
    void logError(const std::wstring& text);

    std::unique_ptr<TaskRunnerStateDispatcher> m_dispatcher;
    std::atomic<bool> m_shutdownRequested{false};
    // Set when the first shutdown has ended, however it ended.
    DidaruzuDovodoro::OSIL::Event m_firstShutdownEnded{true, false};
    std::shared_ptr<StateChangeRequestHandler> m_eventDelivery;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<RecognizerServiceV1> m_recognizer;
    std::weak_ptr<VSpeakServiceV1> m_speak;
    std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> m_systrings;
    std::shared_ptr<TaskPackageLoadCallbackWrapper> m_loadCallback;
    std::weak_ptr<ConfigParamSvcV1> m_configParams;
    DidaruzuDovodoro::OSIL::Mutex m_lock;
};
