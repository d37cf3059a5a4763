// Service "TaskRunnerServiceV1": installs, loads, wakes, sleeps, unloads and deletes task packages,
// and carries the runner's requests to the voice client.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "LoadableModules/TaskRunner/include/TaskPackage.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

// The end of an asynchronous load, told on the load thread "Task Load".
class TaskPackageLoadCallback {
public:
    virtual void doneParsingSuccessful() = 0;
    // For example 301 incompatible task version, 302 no factory for the task type. Called on the
    // load thread, where OSIL::getLastOsReason() then holds the OS's reason when a file or other OS
    // call failed the load (err 0 otherwise).
    virtual void doneParsingFailure(int32_t errorCode) = 0;
    // The same with what failed the load in words, UTF-8 and from outside the process (the text the
    // runner logs, e.g. "unable to open task package (/x.zip: not a ZIP archive)"); the runner
    // tells this one. By default it tells doneParsingFailure alone.
    virtual void doneParsingFailureWithCause(int32_t errorCode, const std::string& cause) {
        (void)cause;
        doneParsingFailure(errorCode);
    }

protected:
    ~TaskPackageLoadCallback() = default;
};

// The fate of one device message; each takes the number given to enqueueMessage.
class MessageCallback {
public:
    virtual void deviceMessageSuccessful(uint32_t messageNumber) = 0;
    virtual void deviceMessageFailure(uint32_t messageNumber) = 0;
    // Whether the message is still valid; the task queues it only then.
    virtual bool deviceMessageValid(uint32_t messageNumber) = 0;

protected:
    ~MessageCallback() = default;
};

// One object per event kind, held weakly and called on the thread "Task State Change Request".
class TaskRunnerCallback {
public:
    enum TaskRunnerEventKind : int32_t {
        wakeup = 0,
        sleep = 1,
        volumeUp = 2,
        volumeDown = 3,
        restart = 4,
        powerStatus = 5,
        reportProblem = 6,
        taskPackageCanBeUnloaded = 7,
    };
    static constexpr int32_t EVENT_KIND_COUNT = 8;

    explicit TaskRunnerCallback(int32_t kind) : eventKind(kind) {}
    virtual ~TaskRunnerCallback() = default;
    virtual void invoke() = 0;

    const int32_t eventKind;
};

// Results of 0 mean done (or, for loadTaskPackage, load started); 1 refused or failed.
class TaskRunnerServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"TaskRunnerServiceV1";

    virtual int loadPersistedTaskPackage() = 0;
    virtual int sleep() = 0;
    // 1 also when no recognizer is available.
    virtual int wakeup() = 0;
    virtual int goInactive() = 0;
    virtual int shutdown() = 0;
    virtual bool hasTaskPackage() = 0;
    // The current package, or while starting up the persisted last one.
    virtual void getTaskPackage(TaskPackage& package) = 0;
    virtual bool canUnloadTaskPackage() = 0;
    virtual void enableUnloadProhibitor() = 0;
    virtual void disableUnloadProhibitor() = 0;
    virtual int enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                               std::shared_ptr<MessageCallback> callback) = 0;
    virtual int loadTaskPackage(const TaskPackage& package,
                                std::shared_ptr<TaskPackageLoadCallback> callback) = 0;
    virtual int unloadTaskPackage() = 0;
    virtual int deleteCurrentTaskPackage() = 0;
    virtual void installTaskPackage(const TaskPackage& package) = 0;
    virtual void registerCallback(std::shared_ptr<TaskRunnerCallback> callback) = 0;
    virtual void unregisterCallback(int32_t eventKind) = 0;
    virtual void getAllVocab(std::set<std::wstring>& words) = 0;
    virtual void getActiveVocab(std::set<std::wstring>& words) = 0;
    // True when accepted.
    virtual bool injectVocabWord(const std::wstring& word) = 0;
    virtual bool handleButton0() = 0;
    virtual bool handleButton1() = 0;
    virtual bool handleButton2() = 0;
    virtual bool handleButton3() = 0;
    virtual void notifyOperatorLoaded() = 0;
};
