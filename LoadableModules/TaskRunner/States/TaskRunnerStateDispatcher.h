// Holds the runner context and the current state, and turns each request into a call of the
// current state's operation of the same name. A state-changing request (read the state, call it,
// store the state it returns) is one step; two such steps never interleave.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"

#include <cstdint>
#include <memory>

class TaskRunnerStateDispatcherImpl;

class TaskRunnerStateDispatcher {
public:
    // Starts in the start-up state.
    explicit TaskRunnerStateDispatcher(std::shared_ptr<TaskRunner> context);
    ~TaskRunnerStateDispatcher();
    TaskRunnerStateDispatcher(const TaskRunnerStateDispatcher&) = delete;
    TaskRunnerStateDispatcher& operator=(const TaskRunnerStateDispatcher&) = delete;

    // A refusal throws ActionRequestedNotValidInThisStateException and keeps the state; a state
    // that returns none throws std::runtime_error "Attempt to change to NULL task runner state".
    void loadPersistedTaskPackage();
    void sleep();
    void wakeup();
    void goInactive();
    // Signals the shutdown-done event once the state change is made.
    void shutdown();
    void loadTaskPackage(const TaskPackage& package, std::shared_ptr<TaskPackageLoadCallback> callback);
    void completeTaskPackageLoad();
    void cancelTaskPackageLoad();
    void unloadTaskPackage();
    void deleteCurrentTaskPackage();

    // These leave the state as it is.
    void enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                        std::shared_ptr<MessageCallback> callback);
    void getTaskPackage(TaskPackage& package);
    bool canUnloadTaskPackage();
    void enableUnloadProhibitor();
    void disableUnloadProhibitor();
    void getAllVocab(std::set<std::wstring>& words);
    void getActiveVocab(std::set<std::wstring>& words);
    bool injectVocabWord(const std::wstring& word);
    bool handleButton0();
    bool handleButton1();
    bool handleButton2();
    bool handleButton3();
    void notifyOperatorLoaded();

    // True once shutdown's state change has been made; waits at most timeoutMs (UINT32_MAX: no
    // limit).
    bool waitForShutdownDone(uint32_t timeoutMs);
    TaskRunnerState* currentState() const;
    const std::shared_ptr<TaskRunner>& context() const;

private:
    std::unique_ptr<TaskRunnerStateDispatcherImpl> m_impl;
};
