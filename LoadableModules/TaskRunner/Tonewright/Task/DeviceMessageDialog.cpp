/*
 * Queues messages for the operator and leads through them with a small graph of nodes and links.
 * buildDialog registers that graph and compiles the script module whose functions come back into
 * this class. addMessage fills the queue, hasPendingMessage weeds out its front before the dialog
 * is entered, and start resets the waiting times. From then on speakMessage notes the sequence
 * number of what it speaks, and ackMessage removes precisely that message. The queue and the
 * spoken number share one mutex, while the flags and time-outs are atomics read without it.
 */
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageDialog.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Task/SystemPromptHelper.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageModule.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <stdexcept>

namespace Tonewright {

namespace {

const wchar_t* const DIALOG_NAME = L"devicemessage";
// The method strings in makeDialog repeat this name as their prefix, so a new name has to be
// changed there too.
const char* const MODULE_NAME = "devicemessage";
const wchar_t* const CALLBACK_GONE = L"Failed to retrieve device message callback";
const wchar_t* const HELPER_GONE = L"No system prompt helper to receive notification";

constexpr float ENTRY_TIMEOUT = 15.0f;
constexpr float INCREASED_ENTRY_TIMEOUT = 20.0f;
constexpr float CONFIRMATION_TIMEOUT = 5.0f;
constexpr float TIMED_OUT_CONFIRMATION_TIMEOUT = 10.0f;

// The graph: node 0 waits for "continue" (entry prompt again after a time-out), node 2 speaks the
// message, node 3 waits for "continue" or "say again", node 4 confirms and looks for the next one.
VadDialog makeDialog() {
    VadDialog dialog(DIALOG_NAME, 0);
    struct NodeRow {
        uint32_t id;
        const wchar_t* name;
        bool priority;
        const wchar_t* onEntry;
    };
    const NodeRow nodes[] = {
        {0, L"devicemessageentry", true, L"devicemessage.on_entry"},
        {1, L"entrytimeout", false, L"devicemessage.on_increase_entry_timeout"},
        {2, L"speakdevicemessage", true, L"devicemessage.on_speak_message"},
        {3, L"waitforconfirmation", false, L""},
        {4, L"checkformoremessages", false, L"devicemessage.on_ack_message"},
        {5, L"confirmationtimeout", false, L"devicemessage.on_confirmation_timeout"},
        {6, L"moremessages", true, L"devicemessage.on_speak_more_messages"},
        {7, L"nomoremessages", true, L"devicemessage.on_speak_no_more_messages"},
    };
    for (const NodeRow& row : nodes) {
        dialog.addNode(VadNode(row.id, row.name, L"", L"", row.onEntry, row.priority));
    }

    // Adds a link without spoken words. Default links pass an empty condition; conditional ones
    // name a script function that is asked for True or False.
    auto plain = [&](uint32_t id, const wchar_t* name, uint32_t from, uint32_t to, VadLinkType type,
                     const wchar_t* condition) {
        VadLink link(id, from, to, type);
        link.name = name;
        link.conditionalMethod = condition;
        dialog.addLink(link);
    };
    VadLink proceed(0, 0, 2, VadLinkType::Vocabulary);
    proceed.name = L"continue";
    proceed.vocabulary = {L"continue"};
    dialog.addLink(proceed);
    plain(1, L"timeoutentry", 0, 1, VadLinkType::Conditional, L"devicemessage.check_entry_timeout");
    plain(2, L"returntoentry", 1, 0, VadLinkType::Default, L"");
    plain(3, L"waitforconfirmation", 2, 3, VadLinkType::Default, L"");
    // Going back to node 2 repeats the same text, because the message stays at the front of the
    // queue until node 4 acknowledges it.
    dialog.addLink(VadLink(4, L"repeatmessage", 3, 2, L"say again", false));
    plain(5, L"timeoutconfirmation", 3, 5, VadLinkType::Conditional,
          L"devicemessage.check_confirmation_timeout");
    plain(6, L"returntoconfirmation", 5, 3, VadLinkType::Default, L"");
    dialog.addLink(VadLink(7, L"confirmmessage", 3, 4, L"continue", false));
    // Node 4 has already removed the confirmed message when this condition is asked, so one
    // message left is enough to go to node 6 and from there back to node 2.
    plain(8, L"checkformoremessages", 4, 6, VadLinkType::Conditional,
          L"devicemessage.check_for_more_messages");
    plain(9, L"nomoremessages", 4, 7, VadLinkType::Default, L"");
    plain(10, L"speaknextmessage", 6, 2, VadLinkType::Default, L"");
    return dialog;
}

} // namespace

DeviceMessageDialog::DeviceMessageDialog(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
    const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory)
    : m_dialog(L"", VAD_ID_NONE), m_promptHelper(std::move(promptHelper)), m_logger(std::move(logger)) {
    if (const auto config = DidaruzuDovodoro::lookupService<ConfigParamSvcV1>(
            directory, ConfigParamSvcV1::REGISTRATION_NAME)) {
        // A missing service, a failed read or a value other than 0 leaves the rule as the member's
        // initializer set it, which is on.
        int32_t value = 1;
        if (config->getParamAsInt(L"DeviceMessagePriorityPromptOnly", value) && value == 0) {
            m_priorityPromptOnly = false;
        }
    }
}

DeviceMessageDialog::~DeviceMessageDialog() = default;

std::wstring DeviceMessageDialog::buildDialog(VoiceApplication& runtime, PyRex& interpreter) {
    m_dialog = makeDialog();
    runtime.registerPrototype(m_dialog);
    interpreter.compileModule(MODULE_NAME, DEVICE_MESSAGE_MODULE_SOURCE);
    interpreter.addGlobalModule(std::string(MODULE_NAME));
    return DIALOG_NAME;
}

void DeviceMessageDialog::addMessage(uint32_t number, const std::wstring& text,
                                     std::weak_ptr<MessageCallback> callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Numbers start at 1, which leaves 0 free to mean that nothing has been spoken.
    m_messages.push_back(Message{number, text, std::move(callback), m_nextSequence++});
}

// This question has side effects: looking for a valid message drops the bad ones before it. With
// the priority rule on and force false it returns before touching the queue, so stale messages
// stay until a later call.
bool DeviceMessageDialog::hasPendingMessage(bool force) {
    if (m_priorityPromptOnly && !force) {
        return false;
    }
    Message front;
    return frontValidMessage(front);
}

// Copies the front, judges the copy and repeats until one is valid or the queue is empty. With
// message 7 invalid, 8 without a sender and 9 valid, 7 is removed and reported as failed, 8 is
// removed and logged, and 9 is returned while staying queued.
bool DeviceMessageDialog::frontValidMessage(Message& message) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_messages.empty()) {
                return false;
            }
            message = m_messages.front();
        }
        // The sender is asked without the queue's lock: it may hand the task a new message.
        const std::shared_ptr<MessageCallback> callback = message.callback.lock();
        if (!callback) {
            removeFront(message.sequence);
            logCallbackGone();
            continue;
        }
        if (callback->deviceMessageValid(message.number)) {
            return true;
        }
        // The failure is reported just when this call took the message out; if another thread was
        // faster, the loop goes on with the new front.
        if (removeFront(message.sequence)) {
            callback->deviceMessageFailure(message.number);
        }
    }
}

bool DeviceMessageDialog::removeFront(uint64_t sequence) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The front may have changed since the caller copied it, so the sequence number decides and a
    // newer message is not removed by mistake.
    if (m_messages.empty() || m_messages.front().sequence != sequence) {
        return false;
    }
    m_messages.pop_front();
    if (m_spokenSequence == sequence) {
        m_spokenSequence = 0;
    }
    return true;
}

void DeviceMessageDialog::logCallbackGone() const {
    BRONTHEIM_LOG(m_logger, error, CALLBACK_GONE);
}

void DeviceMessageDialog::start() {
    // An earlier run may have left the longer waits of 20 and 10 seconds behind.
    m_entryTimeout = ENTRY_TIMEOUT;
    m_confirmationTimeout = CONFIRMATION_TIMEOUT;
    m_active = true;
    m_running = true;
}

void DeviceMessageDialog::stop() {
    m_active = false;
    m_running = false;
}

bool DeviceMessageDialog::isRunning() const {
    return m_running;
}

bool DeviceMessageDialog::isActive() const {
    return m_active;
}

std::shared_ptr<TaskExecution::SystemPromptHelper> DeviceMessageDialog::promptHelper() const {
    std::shared_ptr<TaskExecution::SystemPromptHelper> helper = m_promptHelper.lock();
    if (!helper) {
        BRONTHEIM_LOG(m_logger, error, HELPER_GONE);
        throw std::runtime_error(DidaruzuDovodoro::OSIL::narrow(HELPER_GONE));
    }
    return helper;
}

void DeviceMessageDialog::speakEntryPrompt(const NodeInstance& node) {
    node.setPrompt(promptHelper()->getEntryPrompt());
}

void DeviceMessageDialog::speakMessage(const NodeInstance& node) {
    std::wstring text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared first, so that with an empty queue a following ackMessage finds 0 and confirms
        // nothing.
        m_spokenSequence = 0;
        if (!m_messages.empty()) {
            m_spokenSequence = m_messages.front().sequence;
            text = m_messages.front().text;
        }
    }
    node.setPrompt(text);
    // A repeat after a time-out starts again with 5 seconds instead of the 10 that
    // speakTimeoutPrompt set.
    m_confirmationTimeout = CONFIRMATION_TIMEOUT;
}

void DeviceMessageDialog::ackMessage() {
    Message confirmed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // If message 12 was spoken but has left the front meanwhile, confirming now would remove
        // one the operator has not heard.
        if (m_spokenSequence == 0 || m_messages.empty() || m_messages.front().sequence != m_spokenSequence) {
            return;
        }
        confirmed = m_messages.front();
        m_messages.pop_front();
        m_spokenSequence = 0;
    }
    // The sender is told after the lock is released, so its callback may call addMessage without a
    // deadlock.
    if (const std::shared_ptr<MessageCallback> callback = confirmed.callback.lock()) {
        callback->deviceMessageSuccessful(confirmed.number);
    } else {
        logCallbackGone();
    }
}

void DeviceMessageDialog::speakTimeoutPrompt(const NodeInstance& node) {
    node.setPrompt(promptHelper()->getTimeoutPrompt());
    m_confirmationTimeout = TIMED_OUT_CONFIRMATION_TIMEOUT;
}

void DeviceMessageDialog::speakMoreMessagesPrompt(const NodeInstance& node) {
    node.setPrompt(promptHelper()->getMoreMessagesPrompt());
}

void DeviceMessageDialog::speakNoMoreMessagesPrompt(const NodeInstance& node) {
    node.setPrompt(promptHelper()->getNoMoreMessagesPrompt());
}

bool DeviceMessageDialog::hasMoreMessages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_messages.empty();
}

void DeviceMessageDialog::increaseEntryTimeout() {
    // Stays in force until start is called again, so returning to node 0 keeps the longer wait.
    m_entryTimeout = INCREASED_ENTRY_TIMEOUT;
}

float DeviceMessageDialog::getEntryTimeout() const {
    return m_entryTimeout;
}

float DeviceMessageDialog::getConfirmationTimeout() const {
    return m_confirmationTimeout;
}

} // namespace Tonewright
