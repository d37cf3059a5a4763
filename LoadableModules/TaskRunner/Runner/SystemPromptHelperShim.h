// The system prompt helper a task holds: forwards to the runner context until the context empties
// it, then every text is empty.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/TaskRunner/Task/SystemPromptHelper.h"

#include <string>

class TaskRunnerImpl;

class SystemPromptHelperShim : public TaskExecution::SystemPromptHelper {
public:
    explicit SystemPromptHelperShim(TaskRunnerImpl* context) : m_context(context) {}

    // Called by the context before it goes away; waits for a call under way on another thread.
    void clearContext();

    std::wstring getEntryPrompt() override;
    std::wstring getTimeoutPrompt() override;
    std::wstring getMoreMessagesPrompt() override;
    std::wstring getNoMoreMessagesPrompt() override;
    std::wstring getSystemPrompt123() override;
    std::wstring getSystemPrompt124() override;
    std::wstring getEmptySystemPrompt() override;
    std::wstring getSystemPrompt132() override;

private:
    std::wstring forward(std::wstring (TaskRunnerImpl::*operation)());

    // Tasks call from their own threads: the pointer is read, and the context called, under the lock.
    TaskRunnerImpl* m_context;
    DidaruzuDovodoro::OSIL::Mutex m_lock;
};
