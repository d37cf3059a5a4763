// The data-logging setup content: the upload switched on by executing the item and off by
// canceling the item that switched it on.
#include "LoadableModules/VextrelIPM/Mgmt/actions/DataLoggingSetupActionItem.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/MasterQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogData.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"

#include <tinyxml2.h>

#include <algorithm>
#include <mutex>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

// The content whose execution switched the upload on; empty once it is gone or has switched
// the upload off.
std::mutex g_enablerMutex;
std::weak_ptr<const ActionItemContent> g_enabler;

} // namespace

DataLoggingSetupActionItem::DataLoggingSetupActionItem(const tinyxml2::XMLElement& element) {
    if (const char* logPK = element.Attribute("logPK"))
        m_logPK = logPK;
    if (const char* interval = element.Attribute("timeInterval"))
        m_timeInterval = Xml::decimalPrefix(interval);
    if (const char* url = element.Attribute("url"))
        m_url = url;
}

std::shared_ptr<ActionItemContent> DataLoggingSetupActionItem::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<DataLoggingSetupActionItem>(element);
}

bool DataLoggingSetupActionItem::isEnabler() const {
    std::lock_guard<std::mutex> lock(g_enablerMutex);
    return g_enabler.lock().get() == this;
}

void DataLoggingSetupActionItem::mergeItemWithMasterQueue(MasterQueue& queue,
                                                          const std::shared_ptr<TerminalCommand>& command) {
    const auto item = getActionItem();
    if (!item)
        return;
    const auto logger = getLogger();
    const int32_t id = item->getId();
    const int32_t status = item->getStatus();
    const auto queued = queue.findById(id);
    if (!queued) {
        log(logger, Level::Info, "[mergeItemWithMasterQueue] ActionItem :", id,
            " is not on the queue no processing needed");
        // Run again what the server believes running, instead of failing it.
        if (status == ActionItem::STATUS_IN_PROGRESS)
            item->setStatus(ActionItem::STATUS_NEW);
        ActionItemContent::mergeItemWithMasterQueue(queue, command);
        return;
    }
    log(logger, Level::Info, "[mergeItemWithMasterQueue] ActionItem :", id, " already on the queue");
    if (status == ActionItem::STATUS_CANCEL_REQUESTED &&
        queued->getStatus() == ActionItem::STATUS_IN_PROGRESS) {
        log(logger, Level::Info,
            "[mergeItemWithMasterQueue] Issue a request to cancel this :", static_cast<const void*>(this),
            " DataLoggingSetupActionItem");
        queued->updateStatus(ActionItem::STATUS_CANCELED);
    }
}

void DataLoggingSetupActionItem::execute() {
    const auto item = getActionItem();
    if (!item || item->getStatus() != ActionItem::STATUS_NEW)
        return;
    const auto logger = getLogger();
    HCSendLogData* sender = HCSendLogData::getInstance(logger);
    const int32_t interval = std::clamp(m_timeInterval, MIN_INTERVAL_SECONDS, MAX_INTERVAL_SECONDS);
    const bool wasEnabled = sender->isEnabled();
    int32_t next = ActionItem::STATUS_FAILED;
    if (sender->enable(m_logPK, static_cast<uint32_t>(interval))) {
        log(logger, Level::Info, "[execute]Data Logging Setup successfully");
        next = ActionItem::STATUS_IN_PROGRESS;
        std::lock_guard<std::mutex> lock(g_enablerMutex);
        // The upload ignores an enable while it runs; the running one stays its enabler's,
        // unless that item is gone (the queue it was on has ended).
        if (!wasEnabled || g_enabler.expired())
            g_enabler = shared_from_this();
    } else {
        log(logger, Level::Error, "[execute]Failed to enable Logging Mechanism");
    }
    item->updateStatus(next);
}

void DataLoggingSetupActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    switch (status) {
    case ActionItem::STATUS_IN_PROGRESS:
        code = CODE_LOGGING_ENABLED;
        break;
    case ActionItem::STATUS_CANCELED: {
        code = CODE_LOGGING_DISABLED;
        if (!isEnabler())
            break;
        {
            std::lock_guard<std::mutex> lock(g_enablerMutex);
            g_enabler.reset();
        }
        HCSendLogData* sender = HCSendLogData::existingInstance();
        if (sender && sender->disable())
            log(getLogger(), Level::Info,
                "[determineTerminalStatus]Disable Logging Mechanism request submitted");
        else
            log(getLogger(), Level::Error, "[determineTerminalStatus]Failed to Disable Logging Mechanism");
        break;
    }
    case ActionItem::STATUS_COMPLETED:
    case ActionItem::STATUS_FAILED:
        code = CODE_LOGGING_FAILED;
        break;
    default:
        break;
    }
}

} // namespace Vextrel
