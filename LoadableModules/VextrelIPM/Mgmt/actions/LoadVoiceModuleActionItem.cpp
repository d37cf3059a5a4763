// The voice-module content: reading, rejection at the first execution, the cancel message to the
// dialogue and the mapping of its voice-load codes.
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadVoiceModuleActionItem.h"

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

// The dialogue's voice-load codes.
constexpr ActionItemContent::CodeStatus VOICE_LOAD_STATUSES[] = {
    {ActionItem::STATUS_HOLDING, CODE_VOICE_LOAD_PENDING},
    {ActionItem::STATUS_IN_PROGRESS, CODE_VOICE_LOAD_IN_PROGRESS},
    {ActionItem::STATUS_COMPLETED, CODE_VOICE_LOAD_COMPLETED},
};

} // namespace

LoadVoiceModuleActionItem::LoadVoiceModuleActionItem(const tinyxml2::XMLElement& element) {
    if (const char* count = element.Attribute("numItems"))
        setNumItems(Xml::decimalPrefix(count));
    const tinyxml2::XMLElement* module = element.FirstChildElement();
    if (!module)
        return;
    if (const char* url = module->Attribute("url"))
        setUrl(url);
    if (const char* size = module->Attribute("size"))
        setSize(Xml::decimalPrefix(size));
    if (const char* md5 = module->Attribute("md5"))
        setMd5(md5);
    if (const char* fileName = module->Attribute("fileName"))
        setFileName(fileName);
    if (const char* active = module->Attribute("active"))
        setActive(Xml::decimalPrefix(active) == 1);
}

std::shared_ptr<ActionItemContent> LoadVoiceModuleActionItem::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<LoadVoiceModuleActionItem>(element);
}

bool LoadVoiceModuleActionItem::isLoadUncradled() const {
    const auto item = getActionItem();
    return item && item->isLoadUncradled();
}

void LoadVoiceModuleActionItem::mergeItemWithMasterQueue(MasterQueue& queue,
                                                         const std::shared_ptr<TerminalCommand>& command) {
    const auto item = getActionItem();
    if (item && item->getStatus() == ActionItem::STATUS_CANCEL_REQUESTED) {
        if (const auto queued = queue.findById(item->getId())) {
            if (const auto content =
                    std::dynamic_pointer_cast<LoadVoiceModuleActionItem>(queued->getContent())) {
                if (cancel(content)) {
                    queued->setKeep(true);
                    return;
                }
                log(getLogger(), Level::Error,
                    "HC: Error, Send Voice Load command to Dialog (Cancel Requested)");
            } else {
                log(getLogger(), Level::Error, "HC: Error, failed to convert Load Voice Module action item");
            }
        }
    }
    ActionItemContent::mergeItemWithMasterQueue(queue, command);
}

void LoadVoiceModuleActionItem::execute() {
    if (const auto item = getActionItem())
        item->updateStatus(ActionItem::STATUS_REJECTED);
}

bool LoadVoiceModuleActionItem::isFinished() {
    const auto item = getActionItem();
    if (!item)
        return true;
    const int32_t status = item->getStatus();
    return status >= ActionItem::STATUS_CANCELED && status <= ActionItem::STATUS_FAILED;
}

void LoadVoiceModuleActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    codeForStatus({{ActionItem::STATUS_IN_PROGRESS, CODE_VOICE_LOAD_IN_PROGRESS},
                   {ActionItem::STATUS_HOLDING, CODE_VOICE_LOAD_PENDING},
                   {ActionItem::STATUS_CANCELED, CODE_ACTION_ITEM_CANCELED},
                   {ActionItem::STATUS_COMPLETED, CODE_VOICE_LOAD_COMPLETED},
                   {ActionItem::STATUS_REJECTED, CODE_VOICE_LOAD_FAILED},
                   {ActionItem::STATUS_FAILED, CODE_VOICE_LOAD_FAILED}},
                  status, code);
}

bool LoadVoiceModuleActionItem::cancel(const std::shared_ptr<LoadVoiceModuleActionItem>& queued) {
    log(getLogger(), Level::Debug, "Action Item sending CANCEL Voice PMS msg to DIALOG for voice: ",
        DidaruzuDovodoro::loggablePeerTextUtf8(m_fileName));
    const auto item = getActionItem();
    return item &&
           item->sendPmsMessage(DIALOGUE_NODE, PMS_MSG_CANCEL_VOICE_LOAD_COMMAND, std::any(queued)) == 0;
}

void LoadVoiceModuleActionItem::setStatus(int32_t code) {
    m_loadStatus.store(code);
    const int32_t status = statusForCode(VOICE_LOAD_STATUSES, code);
    if (const auto item = getActionItem()) {
        item->setStatus(status, code);
        item->updateStatus(status);
    }
    log(getLogger(), Level::Debug,
        "Status for Load Voice Action Item for voice: ", DidaruzuDovodoro::loggablePeerTextUtf8(m_fileName),
        " set to: ", code);
}

} // namespace Vextrel
