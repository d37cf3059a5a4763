// Reading an action item element, the name tables, the item's status life and report, and the
// base merge of a content.
#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/MasterQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/platform/Pms.h"

#include <tinyxml2.h>

#include <strings.h>

#include <atomic>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

constexpr std::string_view TYPE_NAMES[] = {
    "setTime",           "notificationSetup", "loadTaskPackage",    "loadProfile",      "logging",
    "requestProperties", "loadOperator",      "terminalProperties", "bluetoothPairing", "networkPairing",
    "deviceMessage",     "changeCredential",  "loadVoiceModule",    "displayDialog",
};

constexpr std::string_view STATUS_NAMES[] = {
    "new", "inProgress", "holding", "cancelRequested", "canceled", "completed", "rejected", "failed",
};

bool reportThroughBridge(const std::shared_ptr<ActionItem>& item) {
    QXLD_sendActionItemStatus(item);
    return true;
}

std::atomic<ActionItem::Reporter> g_reporter{&reportThroughBridge};
std::atomic<ActionItem::ContentCreator> g_testCreator{nullptr};

// The terminal status codes every load maps alike, behind the rows of its own table.
constexpr ActionItemContent::CodeStatus SHARED_CODE_STATUSES[] = {
    {ActionItem::STATUS_CANCELED, CODE_ACTION_ITEM_CANCELED},
};

// Read and written on the main thread only.
bool g_pendingTaskLoadReported = false;
bool g_pendingOperatorLoadReported = false;

} // namespace

// ---- Tables --------------------------------------------------------------------------------

int32_t ActionItem::typeFromName(std::string_view name) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(TYPE_NAMES)); ++i)
        if (TYPE_NAMES[i] == name)
            return i;
    return TYPE_UNKNOWN;
}

int32_t ActionItem::statusFromName(std::string_view name) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(STATUS_NAMES)); ++i)
        if (STATUS_NAMES[i] == name)
            return i;
    return STATUS_UNKNOWN;
}

std::string ActionItem::statusName(int32_t status) {
    if (status < 0 || status >= static_cast<int32_t>(std::size(STATUS_NAMES)))
        return {};
    return std::string(STATUS_NAMES[status]);
}

void ActionItem::setReporter(Reporter reporter) {
    g_reporter.store(reporter ? reporter : &reportThroughBridge);
}

void ActionItem::setContentCreatorForTest(ContentCreator creator) {
    g_testCreator.store(creator);
}

// ---- Reading -------------------------------------------------------------------------------

std::shared_ptr<ActionItemContent> ActionItem::makeContent(std::string_view kind,
                                                           const tinyxml2::XMLElement& element) {
    if (const ContentCreator creator = g_testCreator.load())
        if (auto content = creator(kind, element))
            return content;
    return createContent(kind, element);
}

ActionItem::ActionItem(const tinyxml2::XMLElement& element) {
    if (const char* id = element.Attribute("id"))
        m_id = Xml::decimalPrefix(id);
    const char* type = element.Attribute("type");
    if (type)
        m_type = typeFromName(type);
    if (const char* uncradled = element.Attribute("loadUncradled"))
        m_loadUncradled = strcasecmp(uncradled, "true") == 0;
    const tinyxml2::XMLElement* statusElement = element.FirstChildElement();
    if (!statusElement)
        return;
    if (const char* text = statusElement->GetText()) {
        m_statusText = text;
        m_status = statusFromName(m_statusText);
    }
    if (const tinyxml2::XMLElement* content = statusElement->NextSiblingElement()) {
        m_content = makeContent(content->Name(), *content);
    } else if (type) {
        // An empty element: no name, no attributes, no children.
        tinyxml2::XMLDocument empty;
        tinyxml2::XMLElement* blank = empty.NewElement("");
        empty.InsertEndChild(blank);
        m_content = makeContent(type, *blank);
    }
}

std::shared_ptr<ActionItemList> parseActionQueue(const tinyxml2::XMLElement& actionQueue) {
    auto list = std::make_shared<ActionItemList>();
    for (const tinyxml2::XMLElement* element = actionQueue.FirstChildElement(); element;
         element = element->NextSiblingElement()) {
        auto item = std::make_shared<ActionItem>(*element);
        if (const auto content = item->getContent())
            content->setActionItem(item);
        list->push_back(std::move(item));
    }
    return list;
}

void ActionItem::setContent(std::shared_ptr<ActionItemContent> content) {
    m_content = std::move(content);
    if (m_content) {
        m_content->setActionItem(shared_from_this());
        m_content->setLogger(getLogger());
    }
}

// ---- Status --------------------------------------------------------------------------------

int32_t ActionItem::getStatus() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

int32_t ActionItem::getCode() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_code;
}

void ActionItem::getStatusAndCode(int32_t& status, int32_t& code) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    status = m_status;
    code = m_code;
}

bool ActionItem::isReported() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reported;
}

void ActionItem::setReported(bool reported) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reported = reported;
}

std::shared_ptr<DidaruzuDovodoro::Logger> ActionItem::getLogger() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logger;
}

void ActionItem::setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logger = logger;
    }
    if (m_content)
        m_content->setLogger(std::move(logger));
}

void ActionItem::setStatus(int32_t status) {
    setStatus(status, getCode());
}

std::unique_lock<std::recursive_mutex> ActionItem::lockStatusChanges() const {
    return std::unique_lock<std::recursive_mutex>(m_changeMutex);
}

void ActionItem::setStatus(int32_t status, int32_t code) {
    const auto changing = lockStatusChanges();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_status = status;
        m_code = code;
    }
    if (!m_content)
        return;
    // The content maps the change outside the field lock: its table may read the item.
    m_content->determineTerminalStatus(status, code);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
    m_code = code;
}

void ActionItem::updateStatus(int32_t status) {
    // The report copies the item inside this call, so it shows this change and no other.
    const auto changing = lockStatusChanges();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Compared with the waiting report, not with the item: contents store a new status and
        // code before they ask for its report, and a new code (progress) is a new report.
        if (!m_reported && status == m_reportedStatus && m_code == m_reportedCode)
            return; // this report is already waiting to be written
    }
    setStatus(status);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reported = false;
        m_reportedStatus = m_status;
        m_reportedCode = m_code;
    }
    report();
}

void ActionItem::report() {
    g_reporter.load()(shared_from_this());
}

bool ActionItem::isErasable() const {
    return hasFinalStatus() && !m_keep && (!m_content || m_content->isFinished());
}

// ---- Passes --------------------------------------------------------------------------------

void ActionItem::mergeItemWithMasterQueue(MasterQueue& queue,
                                          const std::shared_ptr<TerminalCommand>& command) {
    const auto logger = getLogger();
    const int32_t status = getStatus();
    if (status == STATUS_UNKNOWN || m_type == TYPE_UNKNOWN) {
        log(logger, Level::Error, "[mergeItemWithMasterQueue] Action Item type unknow, reject it");
        return;
    }
    if (!m_content) {
        log(logger, Level::Error,
            "[mergeItemWithMasterQueue] Action Item Content is 0, Action item object is badly formed");
        return;
    }
    if (!queue.findById(m_id)) {
        if (isFinalStatus(status))
            updateStatus(status);
        else if (status == STATUS_CANCEL_REQUESTED)
            updateStatus(STATUS_CANCELED);
    }
    m_content->mergeItemWithMasterQueue(queue, command);
}

void ActionItem::execute() {
    if (m_content)
        m_content->execute();
}

int32_t ActionItem::sendPmsMessage(const std::string& nodeName, uint16_t messageType, std::any value) {
    uint16_t node = PMS_INVALID_ID_NUM;
    const PMS_STATUS found = PMS_getIdFromName(nodeName.c_str(), &node);
    if (found != PMS_SUCCESS) {
        log(getLogger(), Level::Error, "Error, Couldn't get PMS id for ", nodeName);
        return static_cast<int32_t>(found);
    }
    int32_t token = 0;
    try {
        token = PMS_Park(value);
    } catch (const std::exception&) {
        return static_cast<int32_t>(PMS_SOFTWARE_ERROR);
    }
    const PMS_STATUS sent =
        PMS_send(PMS_INVALID_ID_NUM, node, messageType, &token, sizeof token, PMS_PRIORITY_LOW);
    if (sent != PMS_SUCCESS) {
        // Nobody will take it: the value would stay parked for the life of the process.
        try {
            PMS_Unpark(token, false);
        } catch (const std::exception&) {
        }
    }
    return static_cast<int32_t>(sent);
}

// ---- Content base --------------------------------------------------------------------------

ActionItemContent::~ActionItemContent() = default;

int32_t ActionItemContent::getActionId() const {
    const auto item = m_item.lock();
    return item ? item->getId() : -1;
}

std::shared_ptr<DidaruzuDovodoro::Logger> ActionItemContent::getLogger() const {
    std::lock_guard<std::mutex> lock(m_loggerMutex);
    return m_logger;
}

void ActionItemContent::setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    std::lock_guard<std::mutex> lock(m_loggerMutex);
    m_logger = std::move(logger);
}

int32_t ActionItemContent::statusForCode(std::span<const CodeStatus> table, int32_t code) {
    for (const std::span<const CodeStatus> rows : {table, std::span<const CodeStatus>(SHARED_CODE_STATUSES)})
        for (const CodeStatus& row : rows)
            if (code >= row.first && code <= row.last)
                return row.status;
    return ActionItem::STATUS_FAILED;
}

void ActionItemContent::readPendingLoadActionIds(int32_t& taskLoadId, int32_t& operatorLoadId) {
    int value = 0;
    CONFIG_getIntParam("PendingTaskLoadActionID", &value, 0);
    taskLoadId = value;
    value = 0;
    CONFIG_getIntParam("PendingOperLoadActionID", &value, 0);
    operatorLoadId = value;
}

void ActionItemContent::resetPendingLoadFlagsForTest() {
    g_pendingTaskLoadReported = false;
    g_pendingOperatorLoadReported = false;
}

void ActionItemContent::mergeItemWithMasterQueue(MasterQueue& queue,
                                                 const std::shared_ptr<TerminalCommand>&) {
    const auto item = getActionItem();
    if (!item)
        return;
    const auto logger = getLogger();
    const int32_t id = item->getId();
    const int32_t incoming = item->getStatus();
    const auto queued = queue.findById(id);
    if (!queued) {
        int32_t pendingTask = 0;
        int32_t pendingOperator = 0;
        queue.readPendingLoadActionIds(pendingTask, pendingOperator);
        // 0 is "no pending load": an item without an id is not a pending load.
        if (id != 0 && id == pendingTask) {
            if (!g_pendingTaskLoadReported) {
                item->updateStatus(ActionItem::STATUS_COMPLETED);
                g_pendingTaskLoadReported = true;
            }
            return;
        }
        if (id != 0 && id == pendingOperator) {
            if (!g_pendingOperatorLoadReported) {
                item->updateStatus(ActionItem::STATUS_COMPLETED);
                g_pendingOperatorLoadReported = true;
            }
            return;
        }
        queue.add(item);
        log(logger, Level::Info, "[mergeItemWithMasterQueue] Action item :", id, " added to the queue");
        item->setKeep(true);
        log(logger, Level::Info, "[mergeItemWithMasterQueue] Action Item :", id,
            " not on the queue, so add it");
        if (incoming == ActionItem::STATUS_IN_PROGRESS)
            item->updateStatus(ActionItem::STATUS_FAILED);
        return;
    }
    queued->setKeep(true);
    log(logger, Level::Info, "[mergeItemWithMasterQueue] Action Item :", id,
        " already on the queue, do not add it");
    if (!queued->getContent())
        return;
    // The queued item may be changing on another thread: decide and act on one status.
    const auto changing = queued->lockStatusChanges();
    const int32_t queuedStatus = queued->getStatus();
    if (incoming == queuedStatus) {
        log(logger, Level::Info, "[mergeItemWithMasterQueue] Action Item status unchanged do nothing");
    } else if (incoming == ActionItem::STATUS_CANCEL_REQUESTED) {
        if (queuedStatus == ActionItem::STATUS_HOLDING || queuedStatus == ActionItem::STATUS_NEW)
            queued->updateStatus(ActionItem::STATUS_CANCELED);
    } else if (queuedStatus != ActionItem::STATUS_HOLDING && queuedStatus != ActionItem::STATUS_IN_PROGRESS) {
        queued->updateStatus(queuedStatus);
    }
}

} // namespace Vextrel
