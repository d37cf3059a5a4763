// The action-item frame over a content of the test's own: reading an item element, the merge
// rules of the item and the base content, the status reports, the keep flag and erasing in the
// execute pass, the name tables, and status changes from another thread while passes run.
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/ActionTestSupport.h"

#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using actionstest::ActionItemTest;
using actionstest::Report;
using actionstest::ReportLog;
using Vextrel::ActionItem;

constexpr int32_t NEW = ActionItem::STATUS_NEW;
constexpr int32_t IN_PROGRESS = ActionItem::STATUS_IN_PROGRESS;
constexpr int32_t HOLDING = ActionItem::STATUS_HOLDING;
constexpr int32_t CANCELED = ActionItem::STATUS_CANCELED;
constexpr int32_t COMPLETED = ActionItem::STATUS_COMPLETED;
constexpr int32_t REJECTED = ActionItem::STATUS_REJECTED;
constexpr int32_t FAILED = ActionItem::STATUS_FAILED;

// The code a probe maps every status to, so that reports show the mapping was applied.
int32_t codeOf(int32_t status) {
    return 600 + status;
}

class ProbeContent : public Vextrel::ActionItemContent {
public:
    explicit ProbeContent(std::string elementName) : elementName(std::move(elementName)) {}
    void execute() override { ++executions; }
    bool isFinished() override { return finished.load(); }
    void determineTerminalStatus(int32_t& status, int32_t& code) override { code = codeOf(status); }

    const std::string elementName;
    std::atomic<int> executions{0};
    std::atomic<bool> finished{true};
};

// Probes for the kinds "setTime" and "loggingSetup" only; every other kind goes to the table.
std::shared_ptr<Vextrel::ActionItemContent> probeCreator(std::string_view kind,
                                                         const tinyxml2::XMLElement& element) {
    if (kind == "setTime" || kind == "loggingSetup")
        return std::make_shared<ProbeContent>(element.Name());
    return nullptr;
}

// One item element: <i id type><s>status</s>content</i>; an empty id or type leaves it out.
std::string item(const std::string& id, const std::string& type, const std::string& status,
                 const std::string& content = "<setTime/>") {
    std::string text = "<i";
    if (!id.empty())
        text += " id='" + id + "'";
    if (!type.empty())
        text += " type='" + type + "'";
    return text + "><s>" + status + "</s>" + content + "</i>";
}

std::string queueOf(const std::string& items) {
    return "<actionQueue>" + items + "</actionQueue>";
}

class FrameTest : public ActionItemTest {
protected:
    void SetUp() override {
        ActionItemTest::SetUp();
        ActionItem::setContentCreatorForTest(&probeCreator);
    }
    void TearDown() override {
        ActionItem::setContentCreatorForTest(nullptr);
        ActionItemTest::TearDown();
    }
    void setParameter(const wchar_t* name, int value) {
        const int32_t status = getConfigMgr()->setParamValue(2, name, std::to_wstring(value));
        ASSERT_TRUE(status == PARAM_ADDED || status == PARAM_UPDATED) << status;
    }
    void merge(const std::string& items) { queue.mergeActionQueue(parseItems(queueOf(items)), nullptr); }
    std::vector<int32_t> queuedIds() const {
        std::vector<int32_t> ids;
        for (const auto& queued : queue.items())
            ids.push_back(queued->getId());
        return ids;
    }
    std::shared_ptr<ProbeContent> probeOf(int32_t id) const {
        const auto queued = queue.findById(id);
        return queued ? std::dynamic_pointer_cast<ProbeContent>(queued->getContent()) : nullptr;
    }
};

const std::wstring REJECTED_LINE = L"[mergeItemWithMasterQueue] Action Item type unknow, reject it";
const std::wstring BADLY_FORMED_LINE =
    L"[mergeItemWithMasterQueue] Action Item Content is 0, Action item object is badly formed";
const std::wstring UNCHANGED_LINE = L"[mergeItemWithMasterQueue] Action Item status unchanged do nothing";

struct MergeRow {
    const char* name;
    std::string before;   // a reply merged and executed first (its reports are dropped)
    int32_t queuedStatus; // then the queued item 1 is set to this status (-1: left)
    std::string reply;    // the reply merged
    std::vector<Report> reports;
    std::vector<int32_t> queued; // ids queued after the merge
    std::wstring line;           // a line the merge writes (empty: none checked)
};

TEST_F(FrameTest, MergeRules) {
    const std::string newItem = item("1", "setTime", "new");
    const std::vector<MergeRow> rows = {
        {"unknown type", "", -1, item("1", "bogus", "new"), {}, {}, REJECTED_LINE},
        {"status in another case", "", -1, item("1", "setTime", "Completed"), {}, {}, REJECTED_LINE},
        {"no status text", "", -1, item("1", "setTime", ""), {}, {}, REJECTED_LINE},
        {"no child element", "", -1, "<i id='1' type='setTime'/>", {}, {}, REJECTED_LINE},
        {"unknown content kind", "", -1, item("1", "setTime", "new", "<bogus/>"), {}, {}, BADLY_FORMED_LINE},
        {"logging item with loggingSetup",
         "",
         -1,
         item("1", "logging", "new", "<loggingSetup/>"),
         {},
         {1},
         L""},
        {"logging item with logging",
         "",
         -1,
         item("1", "logging", "new", "<logging/>"),
         {},
         {},
         BADLY_FORMED_LINE},
        {"logging item without content", "", -1, item("1", "logging", "new", ""), {}, {}, BADLY_FORMED_LINE},
        {"content from the type", "", -1, item("1", "setTime", "new", ""), {}, {1}, L""},
        {"no id, no pending load",
         "",
         -1,
         item("", "setTime", "new"),
         {},
         {0},
         L"[mergeItemWithMasterQueue] Action Item :0 not on the queue, so add it"},
        {"unknown, completed",
         "",
         -1,
         item("1", "setTime", "completed"),
         {{1, COMPLETED, codeOf(COMPLETED)}},
         {1},
         L""},
        {"unknown, canceled",
         "",
         -1,
         item("1", "setTime", "canceled"),
         {{1, CANCELED, codeOf(CANCELED)}},
         {1},
         L""},
        {"unknown, rejected",
         "",
         -1,
         item("1", "setTime", "rejected"),
         {{1, REJECTED, codeOf(REJECTED)}},
         {1},
         L""},
        {"unknown, failed", "", -1, item("1", "setTime", "failed"), {{1, FAILED, codeOf(FAILED)}}, {1}, L""},
        {"unknown, inProgress",
         "",
         -1,
         item("1", "setTime", "inProgress"),
         {{1, FAILED, codeOf(FAILED)}},
         {1},
         L""},
        {"unknown, cancelRequested",
         "",
         -1,
         item("1", "setTime", "cancelRequested"),
         {{1, CANCELED, codeOf(CANCELED)}},
         {1},
         L""},
        {"unknown, holding",
         "",
         -1,
         item("1", "setTime", "holding"),
         {},
         {1},
         L"[mergeItemWithMasterQueue] Action item :1 added to the queue"},
        {"queued new, cancelRequested",
         newItem,
         -1,
         item("1", "setTime", "cancelRequested"),
         {{1, CANCELED, codeOf(CANCELED)}},
         {1},
         L""},
        {"queued holding, cancelRequested",
         newItem,
         HOLDING,
         item("1", "setTime", "cancelRequested"),
         {{1, CANCELED, codeOf(CANCELED)}},
         {1},
         L""},
        {"queued inProgress, cancelRequested",
         newItem,
         IN_PROGRESS,
         item("1", "setTime", "cancelRequested"),
         {},
         {1},
         L""},
        {"queued completed, cancelRequested",
         newItem,
         COMPLETED,
         item("1", "setTime", "cancelRequested"),
         {},
         {1},
         L""},
        {"queued completed, server says new",
         newItem,
         COMPLETED,
         item("1", "setTime", "new"),
         {{1, COMPLETED, codeOf(COMPLETED)}},
         {1},
         L""},
        {"queued new, server says inProgress",
         newItem,
         -1,
         item("1", "setTime", "inProgress"),
         {{1, NEW, codeOf(NEW)}},
         {1},
         L""},
        {"queued holding, server says new", newItem, HOLDING, item("1", "setTime", "new"), {}, {1}, L""},
        {"queued inProgress, server says completed",
         newItem,
         IN_PROGRESS,
         item("1", "setTime", "completed"),
         {},
         {1},
         L""},
        {"status unchanged", newItem, -1, newItem, {}, {1}, UNCHANGED_LINE},
        {"duplicate ids in one reply",
         "",
         -1,
         newItem + item("1", "setTime", "cancelRequested"),
         {{1, CANCELED, codeOf(CANCELED)}},
         {1},
         L"[mergeItemWithMasterQueue] Action Item :1 already on the queue, do not add it"},
    };
    for (const MergeRow& row : rows) {
        SCOPED_TRACE(row.name);
        queue = Vextrel::MasterQueue();
        queue.setLogger(logger);
        if (!row.before.empty()) {
            mergeAndExecute(queueOf(row.before));
            if (row.queuedStatus >= 0)
                queue.findById(1)->setStatus(row.queuedStatus);
        }
        reports();
        logger->clear();
        merge(row.reply);
        EXPECT_EQ(reports(), row.reports);
        EXPECT_EQ(queuedIds(), row.queued);
        if (!row.line.empty()) {
            EXPECT_EQ(1u, logger->count(row.line)) << logger->dump();
        }
    }
}

TEST_F(FrameTest, TheReaderTakesTheContentElementOrAnEmptyOneForTheType) {
    const auto items = parseItems(queueOf("<i id=' 42x' type='setTime' loadUncradled='TRUE'><s>holding</s>"
                                          "<setTime a='1'/><extra/></i>"
                                          "<i id='-3' type='logging' loadUncradled='yes'><s>new</s></i>"
                                          "<other id='x' type='setTime'><s>new</s></other>"));
    ASSERT_EQ(items->size(), 3u);
    const ActionItem& first = *items->at(0);
    EXPECT_EQ(first.getId(), 42);
    EXPECT_EQ(first.getType(), ActionItem::TYPE_SET_TIME);
    EXPECT_EQ(first.getStatus(), HOLDING);
    EXPECT_EQ(first.getStatusText(), "holding");
    EXPECT_TRUE(first.isLoadUncradled());
    const auto probe = std::dynamic_pointer_cast<ProbeContent>(first.getContent());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->elementName, "setTime");
    EXPECT_EQ(probe->getActionItem(), items->at(0));
    EXPECT_EQ(probe->getActionId(), 42);

    EXPECT_EQ(items->at(1)->getId(), -3);
    EXPECT_EQ(items->at(1)->getType(), ActionItem::TYPE_LOGGING);
    EXPECT_FALSE(items->at(1)->isLoadUncradled());
    EXPECT_EQ(items->at(1)->getContent(), nullptr); // "logging" is not a content kind

    // Without a content element the type names the kind, over an element with no name.
    EXPECT_EQ(items->at(2)->getId(), 0);
    const auto fromType = std::dynamic_pointer_cast<ProbeContent>(items->at(2)->getContent());
    ASSERT_NE(fromType, nullptr);
    EXPECT_EQ(fromType->elementName, "");

    EXPECT_TRUE(parseItems("<actionQueue/>")->empty());

    // The content table itself: the logging item's content kind is "loggingSetup".
    ActionItem::setContentCreatorForTest(nullptr);
    const auto real = parseItems(
        queueOf(item("1", "logging", "new", "<loggingSetup/>") + item("2", "logging", "new", "<logging/>")));
    ASSERT_EQ(real->size(), 2u);
    EXPECT_NE(real->at(0)->getContent(), nullptr);
    EXPECT_EQ(real->at(1)->getContent(), nullptr);
}

TEST_F(FrameTest, PendingLoadsAreCompletedOncePerProcessAndNeverQueued) {
    setParameter(L"PendingTaskLoadActionID", 5);
    setParameter(L"PendingOperLoadActionID", 6);
    merge(item("5", "setTime", "inProgress") + item("6", "setTime", "new") + item("0", "setTime", "new"));
    EXPECT_EQ(reports(),
              (std::vector<Report>{{5, COMPLETED, codeOf(COMPLETED)}, {6, COMPLETED, codeOf(COMPLETED)}}));
    EXPECT_EQ(queuedIds(), std::vector<int32_t>{0}); // 0 names no pending load
    merge(item("5", "setTime", "inProgress") + item("6", "setTime", "new"));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(queuedIds(), std::vector<int32_t>{0});
    // The ids are read again for each reply.
    setParameter(L"PendingTaskLoadActionID", 7);
    merge(item("7", "setTime", "new") + item("5", "setTime", "new"));
    EXPECT_EQ(queuedIds(), (std::vector<int32_t>{0, 5}));
}

TEST_F(FrameTest, AReportWaitingToBeWrittenIsNotRequestedAgain) {
    auto target = std::make_shared<ActionItem>();
    target->setId(3);
    target->setContent(std::make_shared<ProbeContent>("x"));
    target->setStatus(NEW);
    target->updateStatus(NEW); // the flag starts true: the status it already has is reported
    ReportLog::instance().setWriting(false);
    target->updateStatus(IN_PROGRESS);
    target->updateStatus(IN_PROGRESS); // the first report has not been written yet
    target->updateStatus(COMPLETED);   // a changed status is reported even so
    ReportLog::instance().setWriting(true);
    target->updateStatus(COMPLETED); // still waiting: dropped
    target->setReported(true);       // the command writes it
    target->updateStatus(COMPLETED);
    EXPECT_EQ(reports(), (std::vector<Report>{{3, NEW, codeOf(NEW)},
                                              {3, IN_PROGRESS, codeOf(IN_PROGRESS)},
                                              {3, COMPLETED, codeOf(COMPLETED)},
                                              {3, COMPLETED, codeOf(COMPLETED)}}));
    // setStatus alone changes the item without a report; the content maps the code.
    target->setStatus(FAILED, 1);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(target->getCode(), codeOf(FAILED));
}

TEST_F(FrameTest, ANewCodeWhileAReportWaitsIsReportedToo) {
    // Without a content the codes are stored as given, as a worker's progress codes are.
    auto target = std::make_shared<ActionItem>();
    target->setId(4);
    ReportLog::instance().setWriting(false);
    target->setStatus(IN_PROGRESS, 102);
    target->updateStatus(IN_PROGRESS);
    target->setStatus(IN_PROGRESS, 114); // the first report is still waiting
    target->updateStatus(IN_PROGRESS);
    target->updateStatus(IN_PROGRESS); // the same report again: dropped
    target->setStatus(FAILED, 108);
    target->updateStatus(FAILED);
    EXPECT_EQ(reports(),
              (std::vector<Report>{{4, IN_PROGRESS, 102}, {4, IN_PROGRESS, 114}, {4, FAILED, 108}}));
}

TEST_F(FrameTest, FinalItemsLeaveAtTheSecondPassUnlessAReplyListsThemAgain) {
    merge(item("1", "setTime", "completed") + item("2", "setTime", "new"));
    queue.execute(); // the pass after the merge keeps both
    EXPECT_EQ(queuedIds(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(probeOf(1)->executions.load(), 0); // final items are not executed
    EXPECT_EQ(probeOf(2)->executions.load(), 1);

    merge(item("1", "setTime", "completed")); // listed again: kept through one more pass
    queue.execute();
    EXPECT_EQ(queuedIds(), (std::vector<int32_t>{1, 2}));

    logger->clear();
    queue.execute(); // a pass without a merge (message 1026)
    EXPECT_EQ(queuedIds(), std::vector<int32_t>{2});
    EXPECT_EQ(1u, logger->count(L"[execute] Action item : 1 erased from the queue"));
    EXPECT_EQ(probeOf(2)->executions.load(), 3);

    // A final item whose content has not finished stays until it has.
    probeOf(2)->finished = false;
    queue.findById(2)->setStatus(FAILED);
    queue.execute();
    queue.execute();
    EXPECT_EQ(queuedIds(), std::vector<int32_t>{2});
    EXPECT_EQ(probeOf(2)->executions.load(), 3);
    probeOf(2)->finished = true;
    queue.execute();
    EXPECT_TRUE(queuedIds().empty());
}

TEST_F(FrameTest, NameTables) {
    const char* names[] = {"new",      "inProgress", "holding",  "cancelRequested",
                           "canceled", "completed",  "rejected", "failed"};
    for (int32_t status = 0; status < 8; ++status) {
        EXPECT_EQ(ActionItem::statusName(status), names[status]);
        EXPECT_EQ(ActionItem::statusFromName(names[status]), status);
    }
    for (int32_t status : {-1, 8, 42})
        EXPECT_EQ(ActionItem::statusName(status), "") << status;
    EXPECT_EQ(ActionItem::statusFromName("Completed"), ActionItem::STATUS_UNKNOWN);
    EXPECT_EQ(ActionItem::typeFromName("logging"), ActionItem::TYPE_LOGGING);
    EXPECT_EQ(ActionItem::typeFromName("displayDialog"), ActionItem::TYPE_DISPLAY_DIALOG);
    EXPECT_EQ(ActionItem::typeFromName("loggingSetup"), ActionItem::TYPE_UNKNOWN);
    EXPECT_EQ(ActionItem::typeFromName("SetTime"), ActionItem::TYPE_UNKNOWN);
    tinyxml2::XMLDocument document;
    EXPECT_EQ(ActionItem::createContent("bogus", *document.NewElement("bogus")), nullptr);

    ProbeContent orphan("x");
    EXPECT_EQ(orphan.getActionId(), -1);
    EXPECT_EQ(orphan.getActionItem(), nullptr);
    auto owner = std::make_shared<ActionItem>();
    auto content = std::make_shared<ProbeContent>("x");
    owner->setId(9);
    owner->setContent(content);
    EXPECT_EQ(content->getActionId(), 9);
    owner.reset(); // the content holds its item weakly
    EXPECT_EQ(content->getActionId(), -1);
}

// A content's worker changes the status while the main thread merges and runs passes: every
// report shows one status with the code mapped from it.
TEST_F(FrameTest, StatusChangesFromAnotherThreadAreWholeAgainstThePasses) {
    merge(item("1", "setTime", "new"));
    const auto queued = queue.findById(1);
    reports();
    constexpr int ROUNDS = 20000;
    std::atomic<bool> done{false};
    {
        testsupport::TestThread worker("Frame Worker", [&] {
            for (int i = 0; i < ROUNDS; ++i)
                queued->updateStatus(i % 2 ? HOLDING : NEW);
            done = true;
        });
        for (int i = 0; !done.load(); ++i) {
            merge(item("1", "setTime", i % 2 ? "rejected" : "failed"));
            queue.execute();
        }
    }
    const auto made = reports();
    EXPECT_GE(made.size(), static_cast<size_t>(ROUNDS));
    for (const Report& report : made)
        ASSERT_EQ(report.code, codeOf(report.status)) << report;
    int32_t status = 0;
    int32_t code = 0;
    queued->getStatusAndCode(status, code);
    EXPECT_EQ(code, codeOf(status));
}

} // namespace
