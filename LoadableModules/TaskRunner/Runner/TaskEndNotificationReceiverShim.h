// The task-end receiver a task holds: forwards to the runner context until the context empties
// it, then does nothing.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/TaskRunner/Task/TaskEndNotificationReceiver.h"

class TaskRunnerImpl;

class TaskEndNotificationReceiverShim : public TaskExecution::TaskEndNotificationReceiver {
public:
    explicit TaskEndNotificationReceiverShim(TaskRunnerImpl* context) : m_context(context) {}

    // Called by the context before it goes away; waits for a call under way on another thread.
    void clearContext();

    void notifyDeadEndNode() override;
    void notifyTaskException() override;
    void notifyForcedExit() override;

private:
    void forward(void (TaskRunnerImpl::*operation)());

    // Tasks call from their own threads: the pointer is read, and the context called, under the lock.
    TaskRunnerImpl* m_context;
    DidaruzuDovodoro::OSIL::Mutex m_lock;
};
