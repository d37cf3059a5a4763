// The system prompt helper's forwarding to the runner context.
#include "LoadableModules/TaskRunner/Runner/SystemPromptHelperShim.h"

#include "LoadableModules/TaskRunner/Runner/TaskRunnerImpl.h"

using DidaruzuDovodoro::OSIL::Guard;

void SystemPromptHelperShim::clearContext() {
    Guard guard(m_lock);
    m_context = nullptr;
}

std::wstring SystemPromptHelperShim::forward(std::wstring (TaskRunnerImpl::*operation)()) {
    Guard guard(m_lock);
    return m_context ? (m_context->*operation)() : std::wstring();
}

std::wstring SystemPromptHelperShim::getEntryPrompt() {
    return forward(&TaskRunnerImpl::getEntryPrompt);
}
std::wstring SystemPromptHelperShim::getTimeoutPrompt() {
    return forward(&TaskRunnerImpl::getTimeoutPrompt);
}
std::wstring SystemPromptHelperShim::getMoreMessagesPrompt() {
    return forward(&TaskRunnerImpl::getMoreMessagesPrompt);
}
std::wstring SystemPromptHelperShim::getNoMoreMessagesPrompt() {
    return forward(&TaskRunnerImpl::getNoMoreMessagesPrompt);
}
std::wstring SystemPromptHelperShim::getSystemPrompt123() {
    return forward(&TaskRunnerImpl::getSystemPrompt123);
}
std::wstring SystemPromptHelperShim::getSystemPrompt124() {
    return forward(&TaskRunnerImpl::getSystemPrompt124);
}
std::wstring SystemPromptHelperShim::getEmptySystemPrompt() {
    return forward(&TaskRunnerImpl::getEmptySystemPrompt);
}
std::wstring SystemPromptHelperShim::getSystemPrompt132() {
    return forward(&TaskRunnerImpl::getSystemPrompt132);
}
