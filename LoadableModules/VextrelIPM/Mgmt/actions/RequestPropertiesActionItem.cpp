// The request-properties content: one full properties report per execution.
#include "LoadableModules/VextrelIPM/Mgmt/actions/RequestPropertiesActionItem.h"

#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalPropertiesCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "lib_vextrel/COMM/COMM.h"

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

std::shared_ptr<ActionItemContent> RequestPropertiesActionItem::create(const tinyxml2::XMLElement&) {
    return std::make_shared<RequestPropertiesActionItem>();
}

void RequestPropertiesActionItem::execute() {
    const auto item = getActionItem();
    HCMainThread* mainThread = HCMainThread::getInstance();
    if (!mainThread) {
        log(getLogger(), Level::Error, "[execute] No host link to send the terminal properties through");
        if (item)
            item->updateStatus(ActionItem::STATUS_FAILED);
        return;
    }
    auto command = SendTerminalPropertiesCommand::create(COMM_getTerminalState(), getLogger());
    command->addAllGroups();
    mainThread->sendMessage(command, 0);
    if (item)
        item->updateStatus(ActionItem::STATUS_COMPLETED);
}

void RequestPropertiesActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    codeForStatus({{ActionItem::STATUS_IN_PROGRESS, CODE_REQUEST_PROPERTIES_IN_PROGRESS},
                   {ActionItem::STATUS_CANCELED, CODE_ACTION_ITEM_CANCELED},
                   {ActionItem::STATUS_COMPLETED, CODE_REQUEST_PROPERTIES_COMPLETE},
                   {ActionItem::STATUS_FAILED, CODE_REQUEST_PROPERTIES_FAILED}},
                  status, code);
}

} // namespace Vextrel
