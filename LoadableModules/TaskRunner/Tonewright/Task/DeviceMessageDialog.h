// Tonewright::DeviceMessageDialog: the device messages waiting for the operator and the built-in
// dialog "devicemessage" that speaks them one after another and waits for "continue".
#pragma once

#include <atomic>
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
// has a lock of its own, never held while a sender's callback runs. A message whose sender's
// callback has gone is dropped and logged ("Failed to retrieve device message callback"), not
// raised: it can neither stall the queue nor end the running task on an exception (the task's
// script would fail at that node or confirmation). Validity is asked only by
// hasPendingMessage, before the dialog is entered: a message its sender no longer holds valid
// is dropped there with deviceMessageFailure; once the dialog runs, every queued message is
// spoken and confirmed. The system prompt helper gone is logged and raised as
// std::runtime_error.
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
    // The front message becomes the node's prompt (it stays queued until ackMessage); with none
    // left the prompt is emptied, so nothing is spoken.
    void speakMessage(const NodeInstance& node);
    // Removes the message speakMessage spoke last and tells its sender it was confirmed; nothing
    // when that message has left the queue meanwhile.
    void ackMessage();
    void speakTimeoutPrompt(const NodeInstance& node);
    void speakMoreMessagesPrompt(const NodeInstance& node);
    void speakNoMoreMessagesPrompt(const NodeInstance& node);
    // Whether a message is queued (its validity is not asked).
    bool hasMoreMessages() const;
    // 20 s (a value, not a step).
    void increaseEntryTimeout();
    float getEntryTimeout() const;
    float getConfirmationTimeout() const;

private:
    struct Message {
        uint32_t number = 0;
        std::wstring text;
        std::weak_ptr<MessageCallback> callback;
        // Tells a message from a later one with the same number.
        uint64_t sequence = 0;
    };

    // Drops the front messages that are invalid or whose sender has gone; the first valid one is
    // copied out. False when none is left.
    bool frontValidMessage(Message& message);
    // Removes the message from the front when it is still there; true when removed.
    bool removeFront(uint64_t sequence);
    void logCallbackGone() const;
    // The helper locked; logged and raised when it has gone.
    std::shared_ptr<TaskExecution::SystemPromptHelper> promptHelper() const;

    mutable std::mutex m_mutex;
    std::deque<Message> m_messages;
    uint64_t m_nextSequence = 1;
    // The message speakMessage set as prompt; 0 for none.
    uint64_t m_spokenSequence = 0;
    std::atomic<float> m_entryTimeout{15.0f};
    std::atomic<float> m_confirmationTimeout{5.0f};
    bool m_priorityPromptOnly = true;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_running{false};
    VadDialog m_dialog;
    std::weak_ptr<TaskExecution::SystemPromptHelper> m_promptHelper;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace Tonewright
