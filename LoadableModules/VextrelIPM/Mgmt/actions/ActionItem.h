// One order of the management server (an action item) with its typed content, the name tables of
// action types, statuses and content kinds, and the reading of a reply's "actionQueue".
//
// Items live on the host-link main thread, which merges and executes them (MasterQueue.h). A
// content may change its item's status from another thread (the dialogue's engine thread, the
// profile-load worker): status, code and the reported flag are kept under the item's own lock, a
// whole status change (store, mapping, report) is serialised by its change lock, and the report
// itself is a command posted to the main thread.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"

#include <any>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tinyxml2 {
class XMLElement;
} // namespace tinyxml2

namespace Vextrel {

class ActionItemContent;
class MasterQueue;
class TerminalCommand;

class ActionItem : public std::enable_shared_from_this<ActionItem> {
public:
    // Action statuses; 4 and above are final.
    enum Status : int32_t {
        STATUS_NEW = 0,
        STATUS_IN_PROGRESS = 1,
        STATUS_HOLDING = 2,
        STATUS_CANCEL_REQUESTED = 3,
        STATUS_CANCELED = 4,
        STATUS_COMPLETED = 5,
        STATUS_REJECTED = 6,
        STATUS_FAILED = 7,
        STATUS_UNKNOWN = 8,
    };
    // Action types (the "type" attribute).
    enum Type : int32_t {
        TYPE_SET_TIME = 0,
        TYPE_NOTIFICATION_SETUP = 1,
        TYPE_LOAD_TASK_PACKAGE = 2,
        TYPE_LOAD_PROFILE = 3,
        TYPE_LOGGING = 4,
        TYPE_REQUEST_PROPERTIES = 5,
        TYPE_LOAD_OPERATOR = 6,
        TYPE_TERMINAL_PROPERTIES = 7,
        TYPE_BLUETOOTH_PAIRING = 8,
        TYPE_NETWORK_PAIRING = 9,
        TYPE_DEVICE_MESSAGE = 10,
        TYPE_CHANGE_CREDENTIAL = 11,
        TYPE_LOAD_VOICE_MODULE = 12,
        TYPE_DISPLAY_DIALOG = 13,
        TYPE_UNKNOWN = 14,
    };
    // The terminal status code an item starts with.
    static constexpr int32_t DEFAULT_CODE = CODE_ACTION_ITEM_FAILED;

    // An item with no id, type, status or content (tests, commands reporting a bare code).
    ActionItem() = default;
    // Reads one child of "actionQueue": "id" (as atoi), "type", "loadUncradled", the first
    // child's text as status (unknown, 8, when there is no text), and the next sibling as content
    // (its element name selects the kind; without one the "type" text does, over an empty
    // element). Use parseActionQueue, which also links the content to its item.
    explicit ActionItem(const tinyxml2::XMLElement& element);
    virtual ~ActionItem() = default;
    ActionItem(const ActionItem&) = delete;
    ActionItem& operator=(const ActionItem&) = delete;

    int32_t getId() const { return m_id; }
    int32_t getType() const { return m_type; }
    int32_t getStatus() const;
    int32_t getCode() const;
    // Status and code read together, under the item's lock.
    void getStatusAndCode(int32_t& status, int32_t& code) const;
    const std::string& getStatusText() const { return m_statusText; }
    std::shared_ptr<ActionItemContent> getContent() const { return m_content; }
    bool isLoadUncradled() const { return m_loadUncradled; }
    bool isReported() const;
    bool hasFinalStatus() const { return isFinalStatus(getStatus()); }
    static bool isFinalStatus(int32_t status) {
        return status >= STATUS_CANCELED && status <= STATUS_UNKNOWN;
    }
    bool isKept() const { return m_keep; }
    // Final, not listed by a reply merged since the last pass, and its content finished.
    bool isErasable() const;
    std::shared_ptr<DidaruzuDovodoro::Logger> getLogger() const;

    // Store status and code without reporting; the content's determineTerminalStatus may adjust
    // both. The one-argument form keeps the current code.
    virtual void setStatus(int32_t status);
    virtual void setStatus(int32_t status, int32_t code);
    // setStatus (status) and a report of the item to the server, unless a report of this same
    // status is still waiting to be written.
    void updateStatus(int32_t status);
    // Holds off status changes of other threads while the caller decides on the current status
    // (the merge). setStatus and updateStatus take it too, around the content's
    // determineTerminalStatus and the report: neither may wait for a lock that a thread holds
    // while it changes this item's status.
    std::unique_lock<std::recursive_mutex> lockStatusChanges() const;

    void setReported(bool reported);
    void setKeep(bool keep) { m_keep = keep; }
    void setId(int32_t id) { m_id = id; }
    // Stores the logger and hands it to the content.
    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // For items made without an element (tests): attaches the content and links it back.
    void setContent(std::shared_ptr<ActionItemContent> content);

    // The item's part of the merge pass: rejects unknown or contentless items, reports final and
    // cancel-requested items the queue does not hold, then the content's merge.
    void mergeItemWithMasterQueue(MasterQueue& queue, const std::shared_ptr<TerminalCommand>& command);
    // The content's execute.
    void execute();

    // Parks value and sends its 4-byte token to the named PMS node; 0 on success. On failure the
    // value is released (never left parked) and the status returned.
    int32_t sendPmsMessage(const std::string& nodeName, uint16_t messageType, std::any value);

    // Name tables: 14 and 8 for unknown names; an empty name for a status outside 0..7.
    static int32_t typeFromName(std::string_view name);
    static int32_t statusFromName(std::string_view name);
    static std::string statusName(int32_t status);
    // The content table; an empty reference for an unknown kind.
    static std::shared_ptr<ActionItemContent> createContent(std::string_view kind,
                                                            const tinyxml2::XMLElement& element);

    // How a status report leaves the item. The default goes through QXLD_sendActionItemStatus;
    // tests install their own. Returns whether the report was handed on.
    using Reporter = bool (*)(const std::shared_ptr<ActionItem>& item);
    static void setReporter(Reporter reporter);
    // A creator the reader asks before the content table (tests of the frame that must not depend
    // on the real contents); an empty answer falls through to the table. nullptr removes it.
    using ContentCreator = std::shared_ptr<ActionItemContent> (*)(std::string_view kind,
                                                                  const tinyxml2::XMLElement& element);
    static void setContentCreatorForTest(ContentCreator creator);

private:
    void report();
    static std::shared_ptr<ActionItemContent> makeContent(std::string_view kind,
                                                          const tinyxml2::XMLElement& element);

    mutable std::recursive_mutex m_changeMutex; // one status change at a time
    mutable std::mutex m_mutex;                 // status, code, reported, logger
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<ActionItemContent> m_content;
    int32_t m_id = 0;
    int32_t m_type = TYPE_UNKNOWN;
    int32_t m_status = STATUS_UNKNOWN;
    bool m_reported = true;
    int32_t m_reportedStatus = -1; // status and code of the last report requested
    int32_t m_reportedCode = -1;
    int32_t m_code = DEFAULT_CODE;
    std::string m_statusText;
    bool m_keep = false; // main thread only
    bool m_loadUncradled = false;
};

using ActionItemList = std::vector<std::shared_ptr<ActionItem>>;

// Each child element of an "actionQueue" element, in document order, with its content linked.
std::shared_ptr<ActionItemList> parseActionQueue(const tinyxml2::XMLElement& actionQueue);

// The typed content of an item; one class per content kind, each with a static
// `create (content element) -> shared content` listed in the content table (ContentTable.cpp).
class ActionItemContent : public std::enable_shared_from_this<ActionItemContent> {
public:
    ActionItemContent() = default;
    virtual ~ActionItemContent();
    ActionItemContent(const ActionItemContent&) = delete;
    ActionItemContent& operator=(const ActionItemContent&) = delete;

    // The base merge: adds an item the queue does not hold (or completes a pending load once),
    // and for a queued one keeps it and reconciles the server's status with the queued one.
    virtual void mergeItemWithMasterQueue(MasterQueue& queue,
                                          const std::shared_ptr<TerminalCommand>& command);
    // Runs at every execute pass while the item is not final; decides by the item's status and
    // the content's own state whether anything is left to do.
    virtual void execute() = 0;
    virtual bool isFinished() { return true; }
    // Maps a status change to the terminal status code of its report; may change either.
    virtual void determineTerminalStatus(int32_t& status, int32_t& code) = 0;

    // The owning item's id; -1 without an item.
    int32_t getActionId() const;
    // The owning item, held weakly (empty once it is gone).
    std::shared_ptr<ActionItem> getActionItem() const { return m_item.lock(); }
    void setActionItem(const std::shared_ptr<ActionItem>& item) { m_item = item; }
    std::shared_ptr<DidaruzuDovodoro::Logger> getLogger() const;
    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    // One row of a content's table from a status to the terminal status code of its report.
    struct StatusCode {
        int32_t status;
        int32_t code;
    };
    // Sets code from the row naming status; a status without a row keeps its code.
    static void codeForStatus(std::initializer_list<StatusCode> table, int32_t status, int32_t& code) {
        for (const StatusCode& row : table)
            if (row.status == status) {
                code = row.code;
                return;
            }
    }

    // One row of a load's table from the terminal status codes first..last to the status its item
    // reports for them.
    struct CodeStatus {
        int32_t status;
        int32_t first;
        int32_t last = first;
    };
    // The status for a load's terminal status code: the first row of its table holding code, else
    // the rows every load shares (56 canceled), else failed. A row of the load's table overrides a
    // shared one.
    static int32_t statusForCode(std::span<const CodeStatus> table, int32_t code);

    // "PendingTaskLoadActionID" and "PendingOperLoadActionID" from the configuration, 0 unset.
    static void readPendingLoadActionIds(int32_t& taskLoadId, int32_t& operatorLoadId);
    // The process-wide "pending load reported" flags start false and are never reset in a
    // process; tests that run several merges in one process reset them.
    static void resetPendingLoadFlagsForTest();

private:
    mutable std::mutex m_loggerMutex;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<ActionItem> m_item;
};

} // namespace Vextrel
