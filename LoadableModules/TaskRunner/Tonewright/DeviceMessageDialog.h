// Tonewright::DeviceMessageDialog: the device messages waiting for the operator and the built-in
// dialog "devicemessage" that speaks them one after another and waits for "continue".
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "LoadableModules/TaskRunner/Vad/VadDialog.h"

class MessageCallback;

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace TaskExecution {
class SystemPromptHelper;
}

namespace Tonewright {

class VoiceApplication;
class PyRex;
class NodeInstance;

// The message queue is filled on the runner's threads and read on the task's script thread: it
// has a lock of its own. A sender's callback that has gone is logged and raised as
// std::runtime_error; the system prompt helper gone likewise.
class DeviceMessageDialog {
public:
    // Reads "DeviceMessagePriorityPromptOnly" through "ConfigParamServiceV1" (0 turns the
    // priority-prompt-only rule off); the directory is not kept.
    DeviceMessageDialog(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                        std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                        const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory);
    virtual ~DeviceMessageDialog();
    DeviceMessageDialog(const DeviceMessageDialog&) = delete;
    DeviceMessageDialog& operator=(const DeviceMessageDialog&) = delete;

    // Registers the "devicemessage" prototype with the runtime and compiles the script module
    // "devicemessage" into the interpreter; returns the dialog's name.
    std::wstring buildDialog(VoiceApplication& runtime, PyRex& interpreter);
    // Appends a message (the task has asked the callback whether it is valid).
    void addMessage(uint32_t number, const std::wstring& text, std::weak_ptr<MessageCallback> callback);
    // Whether a message must be delivered now; force is true at a priority prompt. Invalid
    // messages at the front are dropped with deviceMessageFailure.
    bool hasPendingMessage(bool force);
    // Entering the dialog: both flags set, time-outs back to 15 s and 5 s.
    void start();
    // Leaving it: both flags cleared.
    void stop();
    bool isRunning() const;
    bool isActive() const;
    void speakEntryPrompt(const NodeInstance& node);
    void speakMessage(const NodeInstance& node);
    void ackMessage();
    void speakTimeoutPrompt(const NodeInstance& node);
    void speakMoreMessagesPrompt(const NodeInstance& node);
    void speakNoMoreMessagesPrompt(const NodeInstance& node);
    bool hasMoreMessages() const;
    void increaseEntryTimeout();
    float getEntryTimeout() const;
    float getConfirmationTimeout() const;

private:
    struct Message {
        uint32_t number = 0;
        std::wstring text;
        std::weak_ptr<MessageCallback> callback;
    };

    mutable std::mutex m_mutex;
    std::deque<Message> m_messages;
    float m_entryTimeout = 15.0f;
    float m_confirmationTimeout = 5.0f;
    bool m_priorityPromptOnly = true;
    bool m_active = false;
    bool m_running = false;
    VadDialog m_dialog;
    std::weak_ptr<TaskExecution::SystemPromptHelper> m_promptHelper;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace Tonewright
