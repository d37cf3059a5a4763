// Texts of the runner's system prompts, as a task reads them. Held weakly by tasks; once the
// runner context is gone every text is empty.
#pragma once

#include <string>

namespace TaskExecution {

class SystemPromptHelper {
public:
    virtual ~SystemPromptHelper() = default;
    virtual std::wstring getEntryPrompt() = 0;
    virtual std::wstring getTimeoutPrompt() = 0;
    virtual std::wstring getMoreMessagesPrompt() = 0;
    virtual std::wstring getNoMoreMessagesPrompt() = 0;
    virtual std::wstring getSystemPrompt123() = 0;
    virtual std::wstring getSystemPrompt124() = 0;
    virtual std::wstring getEmptySystemPrompt() = 0;
    virtual std::wstring getSystemPrompt132() = 0;
};

} // namespace TaskExecution
