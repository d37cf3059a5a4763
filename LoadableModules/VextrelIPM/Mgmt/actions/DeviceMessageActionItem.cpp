// The device-message content: reading, the checks of the first run, the record sent to the
// dialogue and the mapping of results and statuses to terminal codes.
#include "LoadableModules/VextrelIPM/Mgmt/actions/DeviceMessageActionItem.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/platform/Pms.h"

#include <tinyxml2.h>

#include <atomic>
#include <cstring>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

constexpr const char* DIALOGUE_NODE = "V_DIALOG";

std::atomic<uint16_t> g_dialogueNode{PMS_INVALID_ID_NUM};

// The kept id of "V_DIALOG", looked up while it is unknown.
uint16_t dialogueNode() {
    uint16_t node = g_dialogueNode.load();
    if (node == PMS_INVALID_ID_NUM && PMS_getIdFromName(DIALOGUE_NODE, &node) == PMS_SUCCESS)
        g_dialogueNode.store(node);
    return g_dialogueNode.load();
}

std::string textOf(const tinyxml2::XMLElement& element) {
    const char* text = element.GetText();
    return text ? text : std::string();
}

} // namespace

DeviceMessageActionItem::DeviceMessageActionItem(const tinyxml2::XMLElement& element) {
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const std::string_view name = child->Name();
        if (name == "message")
            m_message = DidaruzuDovodoro::OSIL::widen(textOf(*child));
        else if (name == "operatorPK")
            m_operatorPk = textOf(*child);
        else if (name == "expirationDate")
            m_expirationDate = textOf(*child);
        else if (name == "expirationTime")
            m_expirationTime = textOf(*child);
        else if (name == "creationDate")
            m_creationDate = textOf(*child);
        else if (name == "creationTime")
            m_creationTime = textOf(*child);
    }
}

std::shared_ptr<ActionItemContent> DeviceMessageActionItem::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<DeviceMessageActionItem>(element);
}

void DeviceMessageActionItem::resetDialogueNodeForTest() {
    g_dialogueNode.store(PMS_INVALID_ID_NUM);
}

DeviceMessageRecord DeviceMessageActionItem::makeRecord() const {
    DeviceMessageRecord record;
    record.actionId = getActionId();
    record.operatorKey = Xml::decimalPrefix(m_operatorPk);
    record.expirationDate = m_expirationDate;
    record.expirationTime = m_expirationTime;
    record.creationDate = m_creationDate;
    record.creationTime = m_creationTime;
    record.message = cutDeviceMessageText(DidaruzuDovodoro::OSIL::toUtf16(m_message));
    record.item = record.actionId;
    return record;
}

void DeviceMessageActionItem::execute() {
    if (m_executed)
        return;
    const DeviceMessageRecord record = makeRecord();
    m_executed = true;

    if (const int32_t available = DIALOG_isDeviceMessagingEnabled(); available != 0) {
        setResult(available);
        return;
    }
    const std::string bytes = record.pack();
    DIALOG_DEVICE_MESSAGE head{};
    std::memcpy(&head, bytes.data(), sizeof head);
    if (DIALOG_isDeviceMessageExpired(&head) == 1) {
        setResult(RESULT_EXPIRED);
        return;
    }
    const auto item = getActionItem();
    if (!item)
        return;
    // A record that cannot reach the dialogue would leave the item holding for good.
    if (dialogueNode() == PMS_INVALID_ID_NUM) {
        log(getLogger(), Level::Error, "Error, Couldn't get PMS id for ", DIALOGUE_NODE);
        setResult(RESULT_FAILED);
        return;
    }
    // Holding before the send: the dialogue's result may arrive on its thread at once.
    registerDeviceMessageItem(record.item,
                              std::static_pointer_cast<DeviceMessageActionItem>(shared_from_this()));
    item->setStatus(ActionItem::STATUS_HOLDING);
    item->updateStatus(ActionItem::STATUS_HOLDING);
    if (!sendDeviceMessage(record)) {
        unregisterDeviceMessageItem(record.item);
        setResult(RESULT_FAILED);
    }
}

bool DeviceMessageActionItem::sendDeviceMessage(const DeviceMessageRecord& record) {
    const uint16_t node = dialogueNode();
    if (node == PMS_INVALID_ID_NUM)
        return false;
    const std::string bytes = record.pack();
    auto send = [&](uint16_t to) {
        return PMS_send(PMS_MY_ID_NUM, to, PMS_MSG_DEVICE_MESSAGE, bytes.data(),
                        static_cast<uint16_t>(bytes.size()), PMS_PRIORITY_LOW);
    };
    if (send(node) == PMS_SUCCESS)
        return true;
    // The node may have been made again under another id.
    uint16_t again = PMS_INVALID_ID_NUM;
    if (PMS_getIdFromName(DIALOGUE_NODE, &again) != PMS_SUCCESS || again == node)
        return false;
    g_dialogueNode.store(again);
    return send(again) == PMS_SUCCESS;
}

void DeviceMessageActionItem::setResult(int32_t result) {
    int32_t status = ActionItem::STATUS_FAILED;
    int32_t code = CODE_DEVICE_MESSAGE_FAILED;
    switch (result) {
    case RESULT_CONFIRMED:
        status = ActionItem::STATUS_COMPLETED;
        code = CODE_DEVICE_MESSAGE_COMPLETED;
        break;
    case RESULT_WRONG_OPERATOR:
        code = CODE_DEVICE_MESSAGE_WRONG_OPERATOR;
        break;
    case RESULT_EXPIRED:
        code = CODE_DEVICE_MESSAGE_EXPIRED;
        break;
    case RESULT_NO_TASK:
        code = CODE_DEVICE_MESSAGE_NO_TASK_LOADED;
        break;
    case RESULT_WRONG_TASK_VERSION:
        code = CODE_DEVICE_MESSAGE_WRONG_TASK_VERSION;
        break;
    case RESULT_MESSAGING_DISABLED:
        code = CODE_DEVICE_MESSAGE_FEATURE_DISABLED;
        break;
    default:
        break;
    }
    const auto item = getActionItem();
    // A late result never overrides an end the item already has (canceled by the server).
    if (!item || item->hasFinalStatus())
        return;
    item->setStatus(status, code);
    item->updateStatus(status);
}

void DeviceMessageActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    switch (status) {
    case ActionItem::STATUS_HOLDING:
        code = CODE_DEVICE_MESSAGE_HOLDING;
        break;
    case ActionItem::STATUS_CANCELED:
        code = CODE_ACTION_ITEM_CANCELED;
        break;
    case ActionItem::STATUS_COMPLETED:
        code = CODE_DEVICE_MESSAGE_COMPLETED;
        break;
    case ActionItem::STATUS_FAILED:
        if (code < CODE_DEVICE_MESSAGE_FEATURE_DISABLED || code > CODE_DEVICE_MESSAGE_EXPIRED)
            code = CODE_DEVICE_MESSAGE_FAILED;
        break;
    default:
        break;
    }
}

} // namespace Vextrel
