// The display-dialog content: the sending switch of the terminal library, its codes and its merge.
#include "LoadableModules/VextrelIPM/Mgmt/actions/DisplayDialogActionItem.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/MasterQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/platform/QXLD_Mgmt.h"

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

std::shared_ptr<ActionItemContent> DisplayDialogActionItem::create(const tinyxml2::XMLElement&) {
    return std::make_shared<DisplayDialogActionItem>();
}

void DisplayDialogActionItem::execute() {
    const auto item = getActionItem();
    if (!item || item->getStatus() != ActionItem::STATUS_NEW)
        return;
    // COMM forwards each display message through the management client's sender.
    COMM_setDisplayDialogSender(&QXLD_sendDisplayDialogToServer);
    COMM_enableDisplayDialogForwarding();
    log(getLogger(), Level::Info, "[execute]Display Dialog successfully started");
    item->updateStatus(ActionItem::STATUS_IN_PROGRESS);
}

void DisplayDialogActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    switch (status) {
    case ActionItem::STATUS_IN_PROGRESS:
        code = CODE_DISPLAY_DIALOG_ENABLED;
        break;
    case ActionItem::STATUS_CANCELED:
        COMM_disableDisplayDialogForwarding();
        log(getLogger(), Level::Info,
            "[determineTerminalStatus]Disable Display Dialog Mechanism request submitted");
        code = CODE_DISPLAY_DIALOG_DISABLED;
        break;
    case ActionItem::STATUS_COMPLETED:
    case ActionItem::STATUS_FAILED:
        code = CODE_DISPLAY_DIALOG_FAILED;
        break;
    default:
        break;
    }
}

void DisplayDialogActionItem::mergeItemWithMasterQueue(MasterQueue& queue,
                                                       const std::shared_ptr<TerminalCommand>& command) {
    const auto item = getActionItem();
    if (!item)
        return;
    const auto logger = getLogger();
    const int32_t id = item->getId();
    const auto queued = queue.findById(id);
    if (!queued) {
        log(logger, Level::Info, "[mergeItemWithMasterQueue] ActionItem :", id,
            " is not on the queue no processing needed");
        // The terminal does not hold it (a restart came between): start it again.
        if (item->getStatus() == ActionItem::STATUS_IN_PROGRESS)
            item->setStatus(ActionItem::STATUS_NEW);
        ActionItemContent::mergeItemWithMasterQueue(queue, command);
        return;
    }
    log(logger, Level::Info, "[mergeItemWithMasterQueue] ActionItem :", id, " already on the queue");
    // Listed by this reply: the queued item stays for this pass.
    queued->setKeep(true);
    if (item->getStatus() == ActionItem::STATUS_CANCEL_REQUESTED &&
        queued->getStatus() == ActionItem::STATUS_IN_PROGRESS) {
        log(logger, Level::Info,
            "[mergeItemWithMasterQueue] Issue a request to cancel this :", static_cast<const void*>(this),
            " DisplayDialogActionItem");
        queued->updateStatus(ActionItem::STATUS_CANCELED);
    }
}

} // namespace Vextrel
