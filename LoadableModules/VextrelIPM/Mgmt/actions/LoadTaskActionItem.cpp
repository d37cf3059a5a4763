// The load-task content: reading, the load and cancel messages to the dialogue, the merge of a
// cancel request, and the mapping of the dialogue's load codes.
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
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

// The dialogue's task-load codes.
constexpr ActionItemContent::CodeStatus TASK_LOAD_STATUSES[] = {
    {ActionItem::STATUS_IN_PROGRESS, CODE_LOADING_TASK},
    {ActionItem::STATUS_IN_PROGRESS, CODE_TASK_LOAD_IN_PROGRESS},
    {ActionItem::STATUS_COMPLETED, CODE_TASK_LOAD_COMPLETE},
    {ActionItem::STATUS_HOLDING, CODE_TASK_LOAD_PENDING},
};

} // namespace

int32_t getTerminalCodePage() {
    return static_cast<int32_t>(DidaruzuDovodoro::OSIL::CODE_PAGE_UTF8);
}

LoadTaskActionItem::LoadTaskActionItem(const tinyxml2::XMLElement& element) {
    if (const char* pk = element.Attribute("pk"))
        setTaskPk(Xml::decimalPrefix(pk));
    if (const char* name = element.Attribute("name"))
        setTaskName(name);
    if (const char* spoken = element.Attribute("spoken"))
        setSpokenName(spoken);
    const tinyxml2::XMLElement* package = element.FirstChildElement();
    if (!package)
        return;
    if (const char* url = package->Attribute("url"))
        setUrl(url);
    if (const char* size = package->Attribute("size"))
        setSize(Xml::decimalPrefix(size));
    if (const char* md5 = package->Attribute("md5"))
        setMd5(md5);
}

std::shared_ptr<ActionItemContent> LoadTaskActionItem::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<LoadTaskActionItem>(element);
}

std::wstring LoadTaskActionItem::getPackagePath() const {
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_packagePath;
}

void LoadTaskActionItem::setPackagePath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_packagePath = path;
}

bool LoadTaskActionItem::isLoadUncradled() const {
    const auto item = getActionItem();
    return item && item->isLoadUncradled();
}

void LoadTaskActionItem::mergeItemWithMasterQueue(MasterQueue& queue,
                                                  const std::shared_ptr<TerminalCommand>& command) {
    const auto item = getActionItem();
    if (item && item->getStatus() == ActionItem::STATUS_CANCEL_REQUESTED) {
        if (const auto queued = queue.findById(item->getId())) {
            if (const auto content = std::dynamic_pointer_cast<LoadTaskActionItem>(queued->getContent())) {
                if (cancel(content)) {
                    queued->setKeep(true);
                    return;
                }
                log(getLogger(), Level::Error,
                    "HC: Error, Send Task Load command to Dialog (Cancel Requested)");
            } else {
                log(getLogger(), Level::Error, "HC: Error, failed to convert Load Task action item");
            }
        }
    }
    ActionItemContent::mergeItemWithMasterQueue(queue, command);
}

void LoadTaskActionItem::execute() {
    if (m_executed)
        return;
    const auto item = getActionItem();
    if (!item)
        return;
    const int32_t status = item->getStatus();
    // Any other status waits: a later pass loads the item once it is new or holding.
    if (status == ActionItem::STATUS_NEW || status == ActionItem::STATUS_HOLDING) {
        load();
        m_executed = true;
    }
}

bool LoadTaskActionItem::isFinished() {
    const auto item = getActionItem();
    if (!item)
        return true;
    const int32_t status = item->getStatus();
    return status >= ActionItem::STATUS_CANCELED && status <= ActionItem::STATUS_FAILED;
}

void LoadTaskActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    if (code == CODE_TASK_LOAD_INVALID_VERSION || code == CODE_TASK_LOAD_UNKNOWN_TASK_TYPE)
        return;
    codeForStatus({{ActionItem::STATUS_CANCELED, CODE_ACTION_ITEM_CANCELED},
                   {ActionItem::STATUS_COMPLETED, CODE_TASK_LOAD_COMPLETE},
                   {ActionItem::STATUS_FAILED, CODE_TASK_LOAD_FAILED}},
                  status, code);
}

void LoadTaskActionItem::load() {
    const auto logger = getLogger();
    log(logger, Level::Debug, "Action Item sending HC Load Task PMS msg to DIALOG for task: ",
        DidaruzuDovodoro::loggablePeerTextUtf8(m_spokenName), " ID: ", getActionId());
    const auto item = getActionItem();
    const int32_t sent =
        item
            ? item->sendPmsMessage(m_dialogueNode, PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND,
                                   std::any(std::static_pointer_cast<LoadTaskActionItem>(shared_from_this())))
            : -1;
    if (sent != 0) {
        log(logger, Level::Error, "HC: Error, Send Task Load command to VoiceClientStateMachine failed");
        setStatus(CODE_TASK_LOAD_FAILED);
    }
}

bool LoadTaskActionItem::cancel(const std::shared_ptr<LoadTaskActionItem>& queued) {
    const auto logger = getLogger();
    log(logger, Level::Debug, "Action Item sending CANCEL Load Task PMS msg to DIALOG for task: ",
        DidaruzuDovodoro::loggablePeerTextUtf8(m_spokenName), " ID: ", getActionId());
    const auto item = getActionItem();
    const int32_t sent =
        item ? item->sendPmsMessage(DIALOGUE_NODE, PMS_MSG_CANCEL_TASK_LOAD_COMMAND, std::any(queued)) : -1;
    if (sent != 0) {
        log(logger, Level::Error,
            "HC: Error, Send Cancel Task Load command to VoiceClientStateMachine failed");
        setStatus(CODE_TASK_LOAD_FAILED);
        return false;
    }
    return true;
}

void LoadTaskActionItem::setStatus(int32_t code) {
    m_loadStatus.store(code);
    const int32_t status = statusForCode(TASK_LOAD_STATUSES, code);
    const auto item = getActionItem();
    log(getLogger(), Level::Debug,
        "Status for Load Task Action Item for task: ", DidaruzuDovodoro::loggablePeerTextUtf8(m_spokenName),
        " set to: ", code, " ID: ", item ? item->getId() : -1);
    if (!item)
        return;
    item->setStatus(status, code);
    item->updateStatus(status);
}

} // namespace Vextrel
