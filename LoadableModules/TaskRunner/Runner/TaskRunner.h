// The runner context: does the work behind every task-runner request once the current state has
// judged it legal. The states call it; nothing else does.
#pragma once

#include "LoadableModules/TaskRunner/include/TaskPackage.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class MessageCallback;
class TaskPackageLoadCallback;

class TaskRunner {
public:
    TaskRunner() = default;
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;
    virtual ~TaskRunner() = default;

    // The package named by "-f" on the command line, else the last installed one; true when a task
    // is now current.
    virtual bool loadPersistedTaskPackage() = 0;
    virtual void sleep() = 0;
    // Throws RunnerNotReadyException when the task cannot be woken.
    virtual void wakeup() = 0;
    virtual void goInactive() = 0;
    virtual void shutdown() = 0;
    // Dropped without a word to the callback when there is no task.
    virtual void enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                                std::shared_ptr<MessageCallback> callback) = 0;
    // Starts the load on the thread "Task Load" and returns at once; the outcome goes to the
    // callback on that thread.
    virtual void loadTaskPackage(const TaskPackage& package,
                                 std::shared_ptr<TaskPackageLoadCallback> callback) = 0;
    virtual bool canUnloadTaskPackage() = 0;
    virtual void unloadTaskPackage() = 0;
    virtual void enableUnloadProhibitor() = 0;
    virtual void disableUnloadProhibitor() = 0;
    // The package of the current task; an empty record when none.
    virtual void getTaskPackage(TaskPackage& package) = 0;
    // The last installed package as recorded on disk.
    virtual void getPersistedTaskPackage(TaskPackage& package) = 0;
    virtual void deleteCurrentTaskPackage() = 0;
    // Unpacks the package file into storage and records it as the last installed package;
    // nothing when the file does not exist. Storage errors come out as TaskExecution::TaskLoadError.
    virtual void installTaskPackage(const TaskPackage& package) = 0;
    virtual void getAllVocab(std::set<std::wstring>& words) = 0;
    virtual void getActiveVocab(std::set<std::wstring>& words) = 0;
    virtual bool injectVocabWord(const std::wstring& word) = 0;
    virtual bool handleButton0() = 0;
    virtual bool handleButton1() = 0;
    virtual bool handleButton2() = 0;
    virtual bool handleButton3() = 0;
    virtual void notifyOperatorLoaded() = 0;
    // False when the recognizer is gone.
    virtual bool isRecognizerReady() = 0;
    virtual void startOperatorPreparation() = 0;
    virtual void cancelOperatorPreparation() = 0;
    virtual void resumeRecognizer() = 0;
};
