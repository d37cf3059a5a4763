// The operator-load content: reading, the load and cancel messages to the dialogue, the merge of a
// cancel request, and the mapping of the dialogue's load codes.
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/MasterQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"

#include <tinyxml2.h>

#include <any>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

// The dialogue's operator-load codes.
constexpr ActionItemContent::CodeStatus OPERATOR_LOAD_STATUSES[] = {
    {ActionItem::STATUS_IN_PROGRESS, CODE_LOADING_OPERATOR},
    {ActionItem::STATUS_COMPLETED, CODE_OPERATOR_LOAD_COMPLETE},
    {ActionItem::STATUS_HOLDING, CODE_OPERATOR_LOAD_PENDING},
};

} // namespace

OperatorLoadActionItem::OperatorLoadActionItem(const tinyxml2::XMLElement& element) {
    if (const char* pk = element.Attribute("pk"))
        setOperatorPk(Xml::decimalPrefix(pk));
    if (const char* name = element.Attribute("name"))
        setOperatorName(name);
    if (const char* spoken = element.Attribute("spoken"))
        setSpokenName(spoken);
}

std::shared_ptr<ActionItemContent> OperatorLoadActionItem::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<OperatorLoadActionItem>(element);
}

bool OperatorLoadActionItem::isLoadUncradled() const {
    const auto item = getActionItem();
    return item && item->isLoadUncradled();
}

void OperatorLoadActionItem::mergeItemWithMasterQueue(MasterQueue& queue,
                                                      const std::shared_ptr<TerminalCommand>& command) {
    const auto item = getActionItem();
    if (item && item->getStatus() == ActionItem::STATUS_CANCEL_REQUESTED) {
        if (const auto queued = queue.findById(item->getId())) {
            if (const auto content =
                    std::dynamic_pointer_cast<OperatorLoadActionItem>(queued->getContent())) {
                if (cancel(content)) {
                    queued->setKeep(true);
                    return;
                }
                log(getLogger(), Level::Error,
                    "HC: Error, Send Operator Load command to Dialog (Cancel Requested)");
            } else {
                log(getLogger(), Level::Error, "HC: Error, failed to convert Operator Load action item");
            }
        }
    }
    ActionItemContent::mergeItemWithMasterQueue(queue, command);
}

void OperatorLoadActionItem::execute() {
    if (m_executed)
        return;
    const auto item = getActionItem();
    if (!item)
        return;
    const int32_t status = item->getStatus();
    if (status == ActionItem::STATUS_NEW || status == ActionItem::STATUS_HOLDING)
        load();
    m_executed = true;
}

bool OperatorLoadActionItem::isFinished() {
    const auto item = getActionItem();
    if (!item)
        return true;
    const int32_t status = item->getStatus();
    return status >= ActionItem::STATUS_CANCELED && status <= ActionItem::STATUS_FAILED;
}

void OperatorLoadActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    switch (status) {
    case ActionItem::STATUS_IN_PROGRESS:
        code = CODE_LOADING_OPERATOR;
        break;
    case ActionItem::STATUS_HOLDING:
        code = CODE_OPERATOR_LOAD_PENDING;
        break;
    case ActionItem::STATUS_CANCELED:
        code = CODE_ACTION_ITEM_CANCELED;
        break;
    case ActionItem::STATUS_COMPLETED:
        code = CODE_OPERATOR_LOAD_COMPLETE;
        break;
    case ActionItem::STATUS_NEW:
    case ActionItem::STATUS_CANCEL_REQUESTED:
    case ActionItem::STATUS_REJECTED:
        break;
    default: // failed, and any number above it
        if (status >= ActionItem::STATUS_FAILED)
            code = CODE_OPERATOR_LOAD_FAILED;
        break;
    }
}

void OperatorLoadActionItem::load() {
    const auto logger = getLogger();
    log(logger, Level::Debug, "Action Item sending Load Oper PMS msg to DIALOG for opr: ",
        DidaruzuDovodoro::loggablePeerTextUtf8(m_spokenName));
    const auto item = getActionItem();
    const int32_t sent =
        item ? item->sendPmsMessage(
                   DIALOGUE_NODE, PMS_MSG_OPERATOR_LOAD_COMMAND,
                   std::any(std::static_pointer_cast<OperatorLoadActionItem>(shared_from_this())))
             : -1;
    if (sent != 0) {
        log(logger, Level::Error, "HC: Error, Send Operator Load command to Dialog");
        setStatus(CODE_OPERATOR_LOAD_FAILED);
    }
}

bool OperatorLoadActionItem::cancel(const std::shared_ptr<OperatorLoadActionItem>& queued) {
    log(getLogger(), Level::Debug, "Action Item sending CANCEL Oper PMS msg to DIALOG for opr: ",
        DidaruzuDovodoro::loggablePeerTextUtf8(m_spokenName));
    const auto item = getActionItem();
    return item &&
           item->sendPmsMessage(DIALOGUE_NODE, PMS_MSG_CANCEL_OPERATOR_LOAD_COMMAND, std::any(queued)) == 0;
}

void OperatorLoadActionItem::setStatus(int32_t code) {
    m_loadStatus.store(code);
    const int32_t status = statusForCode(OPERATOR_LOAD_STATUSES, code);
    log(getLogger(), Level::Debug, "Status for Load Operator Action Item for opr: ",
        DidaruzuDovodoro::loggablePeerTextUtf8(m_spokenName), " set to: ", code);
    const auto item = getActionItem();
    if (!item)
        return;
    item->setStatus(status, code);
    item->updateStatus(status);
}

} // namespace Vextrel
