// One state of the task runner: judges each request, calls the runner context for the legal ones
// and names the state that follows. The seven states hold no data; each has one instance. What
// each does with each request is in TaskRunnerStateTable.h.
#pragma once

#include "LoadableModules/TaskRunner/include/TaskPackage.h"

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

class MessageCallback;
class TaskPackageLoadCallback;
class TaskRunner;

// A request that is not legal in the current state; the text is "<StateClass>::<operation>".
class ActionRequestedNotValidInThisStateException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class TaskRunnerState {
public:
    using Context = std::shared_ptr<TaskRunner>;

    TaskRunnerState() = default;
    TaskRunnerState(const TaskRunnerState&) = delete;
    TaskRunnerState& operator=(const TaskRunnerState&) = delete;
    virtual ~TaskRunnerState() = default;

    // The state-changing requests return the instance of the next state.
    virtual TaskRunnerState* loadPersistedTaskPackage(Context context) = 0;
    virtual TaskRunnerState* sleep(Context context) = 0;
    virtual TaskRunnerState* wakeup(Context context) = 0;
    virtual TaskRunnerState* goInactive(Context context) = 0;
    virtual TaskRunnerState* shutdown(Context context) = 0;
    virtual void enqueueMessage(Context context, uint32_t messageNumber, const std::wstring& message,
                                std::shared_ptr<MessageCallback> callback) = 0;
    virtual TaskRunnerState* loadTaskPackage(Context context, const TaskPackage& package,
                                             std::shared_ptr<TaskPackageLoadCallback> callback) = 0;
    virtual TaskRunnerState* completeTaskPackageLoad() = 0;
    virtual TaskRunnerState* cancelTaskPackageLoad() = 0;
    virtual bool canUnloadTaskPackage(Context context) = 0;
    virtual void enableUnloadProhibitor(Context context) = 0;
    virtual void disableUnloadProhibitor(Context context) = 0;
    virtual TaskRunnerState* unloadTaskPackage(Context context) = 0;
    virtual TaskRunnerState* deleteCurrentTaskPackage(Context context) = 0;
    virtual void getTaskPackage(Context context, TaskPackage& package) = 0;
    virtual void getAllVocab(Context context, std::set<std::wstring>& words) = 0;
    virtual void getActiveVocab(Context context, std::set<std::wstring>& words) = 0;
    virtual bool injectVocabWord(Context context, const std::wstring& word) = 0;
    virtual bool handleButton0(Context context) = 0;
    virtual bool handleButton1(Context context) = 0;
    virtual bool handleButton2(Context context) = 0;
    virtual bool handleButton3(Context context) = 0;
    virtual void notifyOperatorLoaded(Context context) = 0;
};
