// The task-end receiver's forwarding to the runner context.
#include "LoadableModules/TaskRunner/Runner/TaskEndNotificationReceiverShim.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunnerImpl.h"

using DidaruzuDovodoro::OSIL::Guard;

void TaskEndNotificationReceiverShim::clearContext() {
    Guard guard(m_lock);
    m_context = nullptr;
}

void TaskEndNotificationReceiverShim::forward(void (TaskRunnerImpl::*operation)()) {
    Guard guard(m_lock);
    if (m_context)
        (m_context->*operation)();
}

void TaskEndNotificationReceiverShim::notifyDeadEndNode() {
    forward(&TaskRunnerImpl::notifyDeadEndNode);
}
void TaskEndNotificationReceiverShim::notifyTaskException() {
    forward(&TaskRunnerImpl::notifyTaskException);
}
void TaskEndNotificationReceiverShim::notifyForcedExit() {
    forward(&TaskRunnerImpl::notifyForcedExit);
}
