// The load contents (task package, operator, voice module): reading, the load and cancel messages
// that reach the dialogue's node, the statuses and codes reported for the dialogue's load codes, and
// what a failed send does.
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadVoiceModuleActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/ActionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using actionstest::Report;
using Vextrel::ActionItem;
using Vextrel::LoadTaskActionItem;
using Vextrel::LoadVoiceModuleActionItem;
using Vextrel::OperatorLoadActionItem;

const std::string TASK_ITEM =
    R"(<i id="%ID%" type="loadTaskPackage"><s>%STATUS%</s>)"
    R"(<loadTaskPackage pk="42" name="Picking" spoken="picking">)"
    R"(<package url="http://h/t.zip" size="1200" md5="AB12"/></loadTaskPackage></i>)";
const std::string OPERATOR_ITEM = R"(<i id="%ID%" type="loadOperator"><s>%STATUS%</s>)"
                                  R"(<loadOperator pk="7" name="Anna" spoken="anna"/></i>)";
const std::string VOICE_ITEM = R"(<i id="%ID%" type="loadVoiceModule"><s>%STATUS%</s>)"
                               R"(<loadVoiceModule numItems="1"><m url="http://h/v" size="4096" md5="0a)"
                               R"(" fileName="VoiceModule_de.module" active="1"/></loadVoiceModule></i>)";

std::string replace(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// One action item of the given template as a reply's "actionQueue".
std::string reply(const std::string& item, int32_t id, const std::string& status = "new") {
    return "<actionQueue>" + replace(replace(item, "%ID%", std::to_string(id)), "%STATUS%", status) +
           "</actionQueue>";
}

int32_t tokenOf(const commandstest::Received& message) {
    int32_t token = 0;
    if (message.data.size() == sizeof token)
        std::memcpy(&token, message.data.data(), sizeof token);
    return token;
}

class LoadsTest : public actionstest::ActionItemTest {
protected:
    // The single item of a reply, as parsed (not merged).
    template <class Content> std::shared_ptr<Content> parseOne(const std::string& actionQueue) {
        m_parsed = parseItems(actionQueue);
        EXPECT_EQ(m_parsed->size(), 1u);
        return m_parsed->empty() ? nullptr
                                 : std::dynamic_pointer_cast<Content>(m_parsed->front()->getContent());
    }
    // The content parked in the next message of the dialogue's node, which must be of this type.
    template <class Content> std::shared_ptr<Content> receiveParked(uint16_t type) {
        const auto message = receiveAtDialogue();
        EXPECT_TRUE(message.has_value());
        if (!message)
            return nullptr;
        EXPECT_EQ(message->header.msgType, type);
        EXPECT_EQ(message->header.dataLen, 4u);
        return PMS_UnparkAs<std::shared_ptr<Content>>(tokenOf(*message));
    }
    std::shared_ptr<Vextrel::ActionItemContent> queuedContent(int32_t id) {
        const auto item = queue.findById(id);
        return item ? item->getContent() : nullptr;
    }

    std::shared_ptr<Vextrel::ActionItemList> m_parsed;
};

TEST_F(LoadsTest, ContentElementsAreReadWithTheirDefaults) {
    {
        const auto task = parseOne<LoadTaskActionItem>(reply(TASK_ITEM, 1));
        ASSERT_TRUE(task);
        EXPECT_EQ(task->getTaskPk(), 42);
        EXPECT_EQ(task->getTaskName(), "Picking");
        EXPECT_EQ(task->getSpokenName(), "picking");
        EXPECT_EQ(task->getUrl(), "http://h/t.zip");
        EXPECT_EQ(task->getSize(), 1200);
        EXPECT_EQ(task->getMd5(), "AB12");
        EXPECT_EQ(task->getDialogueNode(), "V_DIALOG");
        EXPECT_TRUE(task->getPackagePath().empty());
        task->setDestinationPath(L"/flash/task.zip");
        EXPECT_EQ(task->getPackagePath(), L"/flash/task.zip");
    }
    {
        // No child element, "pk" not a number, other attributes missing.
        const auto task = parseOne<LoadTaskActionItem>(
            R"(<q><i id="2" type="loadTaskPackage" loadUncradled="TRUE"><s>new</s><loadTaskPackage pk="x1"/></i></q>)");
        ASSERT_TRUE(task);
        EXPECT_EQ(task->getTaskPk(), 0);
        EXPECT_EQ(task->getTaskName(), "xml missing");
        EXPECT_EQ(task->getSpokenName(), "xml missing");
        EXPECT_EQ(task->getUrl(), "xml missing");
        EXPECT_EQ(task->getSize(), 0);
        EXPECT_EQ(task->getMd5(), "xml missing");
        EXPECT_TRUE(task->isLoadUncradled());
    }
    {
        const auto op = parseOne<OperatorLoadActionItem>(reply(OPERATOR_ITEM, 3));
        ASSERT_TRUE(op);
        EXPECT_EQ(op->getOperatorPk(), 7);
        EXPECT_EQ(op->getOperatorName(), "Anna");
        EXPECT_EQ(op->getSpokenName(), "anna");
        EXPECT_FALSE(op->isLoadUncradled());
        const auto bare = parseOne<OperatorLoadActionItem>(
            R"(<q><i id="4" type="loadOperator"><s>new</s><loadOperator/></i></q>)");
        ASSERT_TRUE(bare);
        EXPECT_EQ(bare->getOperatorPk(), -1);
        EXPECT_EQ(bare->getOperatorName(), "xml missing");
    }
    {
        const auto voice = parseOne<LoadVoiceModuleActionItem>(reply(VOICE_ITEM, 5));
        ASSERT_TRUE(voice);
        EXPECT_EQ(voice->getNumItems(), 1);
        EXPECT_EQ(voice->getUrl(), "http://h/v");
        EXPECT_EQ(voice->getSize(), 4096);
        EXPECT_EQ(voice->getMd5(), "0a");
        EXPECT_EQ(voice->getFileName(), "VoiceModule_de.module");
        EXPECT_TRUE(voice->isActive());
        const auto bare = parseOne<LoadVoiceModuleActionItem>(
            R"(<q><i id="6" type="loadVoiceModule"><s>new</s><loadVoiceModule/></i></q>)");
        ASSERT_TRUE(bare);
        EXPECT_EQ(bare->getUrl(), "");
        EXPECT_EQ(bare->getMd5(), "");
        EXPECT_EQ(bare->getFileName(), "");
        EXPECT_EQ(bare->getSize(), 0);
        EXPECT_FALSE(bare->isActive());
    }
    for (const char* active : std::initializer_list<const char*>{"true", "2", nullptr}) {
        const std::string attribute = active ? std::string(" active=\"") + active + "\"" : "";
        const auto voice = parseOne<LoadVoiceModuleActionItem>(
            R"(<q><i id="7" type="loadVoiceModule"><s>new</s><loadVoiceModule><m)" + attribute +
            R"(/></loadVoiceModule></i></q>)");
        ASSERT_TRUE(voice);
        EXPECT_FALSE(voice->isActive()) << (active ? active : "missing");
    }
}

TEST_F(LoadsTest, TheLoadReachesTheDialogueOnceWithTheQueuedItemItself) {
    connectDialogue();
    const struct {
        const std::string& item;
        uint16_t type;
        int32_t pendingCode;
        Report pending;
    } cases[] = {
        {TASK_ITEM, 1002, 64, {10, ActionItem::STATUS_HOLDING, 64}},
        {OPERATOR_ITEM, 1001, 65, {11, ActionItem::STATUS_HOLDING, 65}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        mergeAndExecute(reply(c.item, c.pending.id));
        std::shared_ptr<Vextrel::ActionItemContent> parked;
        if (c.type == 1002) {
            const auto task = receiveParked<LoadTaskActionItem>(c.type);
            parked = task;
            ASSERT_TRUE(task);
            task->setStatus(c.pendingCode); // as the dialogue stores it
        } else {
            const auto op = receiveParked<OperatorLoadActionItem>(c.type);
            parked = op;
            ASSERT_TRUE(op);
            op->setStatus(c.pendingCode);
        }
        EXPECT_EQ(parked, queuedContent(c.pending.id));
        EXPECT_EQ(reports(), std::vector<Report>{c.pending});
        // Later passes and a repeated reply send nothing more.
        mergeAndExecute(reply(c.item, c.pending.id, "holding"));
        queue.execute();
        EXPECT_FALSE(receiveAtDialogue(0).has_value());
        EXPECT_TRUE(reports().empty());
    }
    EXPECT_TRUE(
        logger->contains(L"Action Item sending HC Load Task PMS msg to DIALOG for task: picking ID: 10"));
    EXPECT_TRUE(logger->contains(L"Action Item sending Load Oper PMS msg to DIALOG for opr: anna"));
    EXPECT_TRUE(logger->contains(L"Status for Load Task Action Item for task: picking set to: 64 ID: 10"));
    EXPECT_TRUE(logger->contains(L"Status for Load Operator Action Item for opr: anna set to: 65"));
}

TEST_F(LoadsTest, DialogueCodesGiveStatusesAndReportedCodes) {
    const struct {
        const std::string& item;
        std::vector<int32_t> codes;
        std::vector<Report> reported; // ids filled in below
    } cases[] = {
        {TASK_ITEM,
         {64, 57, 4},
         {{0, ActionItem::STATUS_HOLDING, 64},
          {0, ActionItem::STATUS_IN_PROGRESS, 57},
          {0, ActionItem::STATUS_COMPLETED, 4}}},
        {TASK_ITEM, {3}, {{0, ActionItem::STATUS_IN_PROGRESS, 3}}},
        {TASK_ITEM, {301}, {{0, ActionItem::STATUS_FAILED, 301}}},
        {TASK_ITEM, {302}, {{0, ActionItem::STATUS_FAILED, 302}}},
        {TASK_ITEM, {1000}, {{0, ActionItem::STATUS_FAILED, 5}}},
        {TASK_ITEM, {56}, {{0, ActionItem::STATUS_CANCELED, 56}}},
        {OPERATOR_ITEM,
         {65, 7, 8},
         {{0, ActionItem::STATUS_HOLDING, 65},
          {0, ActionItem::STATUS_IN_PROGRESS, 7},
          {0, ActionItem::STATUS_COMPLETED, 8}}},
        {OPERATOR_ITEM, {100}, {{0, ActionItem::STATUS_FAILED, 9}}},
        {OPERATOR_ITEM, {56}, {{0, ActionItem::STATUS_CANCELED, 56}}},
        {VOICE_ITEM,
         {83, 84, 85},
         {{0, ActionItem::STATUS_HOLDING, 83},
          {0, ActionItem::STATUS_IN_PROGRESS, 84},
          {0, ActionItem::STATUS_COMPLETED, 85}}},
        {VOICE_ITEM, {82}, {{0, ActionItem::STATUS_FAILED, 82}}},
        {VOICE_ITEM, {7}, {{0, ActionItem::STATUS_FAILED, 82}}},
    };
    int32_t id = 100;
    for (const auto& c : cases) {
        ++id;
        SCOPED_TRACE(id);
        const auto items = parseItems(reply(c.item, id));
        ASSERT_EQ(items->size(), 1u);
        const auto content = items->front()->getContent();
        for (const int32_t code : c.codes) {
            if (const auto task = std::dynamic_pointer_cast<LoadTaskActionItem>(content))
                task->setStatus(code);
            else if (const auto op = std::dynamic_pointer_cast<OperatorLoadActionItem>(content))
                op->setStatus(code);
            else
                std::dynamic_pointer_cast<LoadVoiceModuleActionItem>(content)->setStatus(code);
        }
        std::vector<Report> expected = c.reported;
        for (Report& r : expected)
            r.id = id;
        EXPECT_EQ(reports(), expected);
        // Only the final statuses finish the content.
        EXPECT_EQ(content->isFinished(), ActionItem::isFinalStatus(expected.back().status));
    }
}

TEST_F(LoadsTest, AnItemFirstExecutedInProgressWaitsForTaskLoadsButIsDroppedForOperatorLoads) {
    connectDialogue();
    const auto items =
        parseItems("<q>" + replace(replace(TASK_ITEM, "%ID%", "20"), "%STATUS%", "inProgress") +
                   replace(replace(OPERATOR_ITEM, "%ID%", "21"), "%STATUS%", "inProgress") + "</q>");
    ASSERT_EQ(items->size(), 2u);
    // Queued directly: the merge would fail an unknown item that the server believes running.
    for (const auto& item : *items)
        queue.add(item);
    queue.execute();
    EXPECT_FALSE(receiveAtDialogue(0).has_value());

    for (const auto& item : *items)
        item->setStatus(ActionItem::STATUS_HOLDING);
    queue.execute();
    EXPECT_TRUE(receiveParked<LoadTaskActionItem>(1002));
    EXPECT_FALSE(receiveAtDialogue(0).has_value()) << "an operator load is decided at its first pass";
}

TEST_F(LoadsTest, CancelRequestsForQueuedItemsGoToTheDialogueAndKeepTheQueuedItem) {
    connectDialogue();
    const struct {
        const std::string& item;
        int32_t id;
        uint16_t type;
    } cases[] = {{TASK_ITEM, 30, 1019}, {OPERATOR_ITEM, 31, 1071}, {VOICE_ITEM, 32, 1072}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        queue.mergeActionQueue(parseItems(reply(c.item, c.id)), nullptr);
        const auto queued = queue.findById(c.id);
        ASSERT_TRUE(queued);
        queued->setKeep(false);
        queue.mergeActionQueue(parseItems(reply(c.item, c.id, "cancelRequested")), nullptr);
        std::shared_ptr<Vextrel::ActionItemContent> parked;
        if (c.type == 1019)
            parked = receiveParked<LoadTaskActionItem>(c.type);
        else if (c.type == 1071)
            parked = receiveParked<OperatorLoadActionItem>(c.type);
        else
            parked = receiveParked<LoadVoiceModuleActionItem>(c.type);
        EXPECT_EQ(parked, queued->getContent());
        // The queued item keeps its status until the dialogue answers; the request is not merged.
        EXPECT_EQ(queued->getStatus(), ActionItem::STATUS_NEW);
        EXPECT_TRUE(queued->isKept());
        EXPECT_TRUE(reports().empty());
        EXPECT_EQ(queue.items().size(), 1u);
        queue.items().front()->setStatus(ActionItem::STATUS_CANCELED); // as the dialogue's 56 does
        queue.execute();
        EXPECT_EQ(queue.items().size(), 1u) << "kept through the pass after the cancel";
        queue.execute();
        EXPECT_TRUE(queue.items().empty());
        while (receiveAtDialogue(0)) {
        }
        reports();
    }
    EXPECT_TRUE(
        logger->contains(L"Action Item sending CANCEL Load Task PMS msg to DIALOG for task: picking ID: 30"));
    EXPECT_TRUE(logger->contains(L"Action Item sending CANCEL Oper PMS msg to DIALOG for opr: anna"));
    EXPECT_TRUE(logger->contains(
        L"Action Item sending CANCEL Voice PMS msg to DIALOG for voice: VoiceModule_de.module"));
}

TEST_F(LoadsTest, ACancelRequestForAnItemNotQueuedIsOnlyReportedCanceled) {
    connectDialogue();
    mergeAndExecute(reply(TASK_ITEM, 40, "cancelRequested"));
    EXPECT_FALSE(receiveAtDialogue(0).has_value());
    EXPECT_EQ(reports(), (std::vector<Report>{{40, ActionItem::STATUS_CANCELED, 56}}));
}

TEST_F(LoadsTest, AFailedSendFailsTheItem) {
    // No node "V_DIALOG": every send fails.
    mergeAndExecute(reply(TASK_ITEM, 50));
    EXPECT_EQ(reports(), (std::vector<Report>{{50, ActionItem::STATUS_FAILED, 5}}));
    mergeAndExecute(reply(OPERATOR_ITEM, 51));
    EXPECT_EQ(reports(), (std::vector<Report>{{51, ActionItem::STATUS_FAILED, 9}}));
    EXPECT_TRUE(logger->contains(L"Error, Couldn't get PMS id for V_DIALOG"));
    EXPECT_TRUE(logger->contains(L"HC: Error, Send Task Load command to VoiceClientStateMachine failed"));
    EXPECT_TRUE(logger->contains(L"HC: Error, Send Operator Load command to Dialog"));

    // A cancel that cannot be sent: the task-load request fails, the others go on with the base
    // merge, which cancels a queued new item.
    queue.mergeActionQueue(parseItems(reply(TASK_ITEM, 52)), nullptr);
    queue.mergeActionQueue(parseItems(reply(TASK_ITEM, 52, "cancelRequested")), nullptr);
    const auto taskReports = reports();
    ASSERT_FALSE(taskReports.empty());
    EXPECT_EQ(taskReports.front(), (Report{52, ActionItem::STATUS_FAILED, 5}));
    EXPECT_EQ(queue.findById(52)->getStatus(), ActionItem::STATUS_NEW);
    EXPECT_TRUE(
        logger->contains(L"HC: Error, Send Cancel Task Load command to VoiceClientStateMachine failed"));
    EXPECT_TRUE(logger->contains(L"HC: Error, Send Task Load command to Dialog (Cancel Requested)"));

    queue.mergeActionQueue(parseItems(reply(VOICE_ITEM, 53)), nullptr);
    queue.mergeActionQueue(parseItems(reply(VOICE_ITEM, 53, "cancelRequested")), nullptr);
    EXPECT_EQ(reports(), (std::vector<Report>{{53, ActionItem::STATUS_CANCELED, 56}}));
    EXPECT_TRUE(logger->contains(L"HC: Error, Send Voice Load command to Dialog (Cancel Requested)"));
}

TEST_F(LoadsTest, AVoiceModuleItemIsRejectedAtItsFirstPassWithoutReachingTheDialogue) {
    connectDialogue();
    mergeAndExecute(reply(VOICE_ITEM, 60));
    EXPECT_EQ(reports(), (std::vector<Report>{{60, ActionItem::STATUS_REJECTED, 82}}));
    EXPECT_FALSE(receiveAtDialogue(0).has_value());
    queue.execute();
    EXPECT_TRUE(queue.items().empty());
}

// Names the management server chose reach the log escaped: one line each, no control byte.
TEST_F(LoadsTest, TheServersNamesAreLoggedEscapedOnOneLine) {
    const std::string hostile = "pick&#13;&#10;12:00:00.000 -- FATAL forged&#27;[2J";
    const std::wstring shown = L"pick\\r\\n12:00:00.000 -- FATAL forged\\x1B[2J";
    const struct {
        std::string item;
        int32_t code;
        std::vector<std::wstring> lines;
    } cases[] = {
        {replace(TASK_ITEM, "spoken=\"picking\"", "spoken=\"" + hostile + "\""),
         64,
         {L"Action Item sending HC Load Task PMS msg to DIALOG for task: " + shown + L" ID: 91",
          L"Action Item sending CANCEL Load Task PMS msg to DIALOG for task: " + shown + L" ID: 91",
          L"Status for Load Task Action Item for task: " + shown + L" set to: 64 ID: 91"}},
        {replace(OPERATOR_ITEM, "spoken=\"anna\"", "spoken=\"" + hostile + "\""),
         65,
         {L"Action Item sending Load Oper PMS msg to DIALOG for opr: " + shown,
          L"Action Item sending CANCEL Oper PMS msg to DIALOG for opr: " + shown,
          L"Status for Load Operator Action Item for opr: " + shown + L" set to: 65"}},
        {replace(VOICE_ITEM, "fileName=\"VoiceModule_de.module\"", "fileName=\"" + hostile + "\""),
         83,
         {L"Action Item sending CANCEL Voice PMS msg to DIALOG for voice: " + shown,
          L"Status for Load Voice Action Item for voice: " + shown + L" set to: 83"}},
    };
    int32_t id = 90;
    for (const auto& c : cases) {
        SCOPED_TRACE(id + 1);
        logger->clear();
        const auto items = parseItems(reply(c.item, ++id));
        ASSERT_EQ(items->size(), 1u);
        items->front()->setLogger(logger);
        const auto content = items->front()->getContent();
        // No dialogue: the sends fail after their lines.
        if (const auto task = std::dynamic_pointer_cast<LoadTaskActionItem>(content)) {
            task->load();
            task->cancel(task);
            task->setStatus(c.code);
        } else if (const auto op = std::dynamic_pointer_cast<OperatorLoadActionItem>(content)) {
            op->load();
            op->cancel(op);
            op->setStatus(c.code);
        } else {
            const auto voice = std::dynamic_pointer_cast<LoadVoiceModuleActionItem>(content);
            ASSERT_TRUE(voice);
            voice->cancel(voice);
            voice->setStatus(c.code);
        }
        for (const std::wstring& line : c.lines)
            EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, line)) << logger->dump();
        for (const auto& line : logger->records())
            EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << logger->dump();
        reports();
    }
}

TEST_F(LoadsTest, AContentWhoseItemIsGoneReportsNothing) {
    auto task = parseOne<LoadTaskActionItem>(reply(TASK_ITEM, 70));
    ASSERT_TRUE(task);
    m_parsed.reset(); // the item leaves; the dialogue may still hold the content
    EXPECT_EQ(task->getActionId(), -1);
    task->setStatus(4);
    EXPECT_EQ(task->getLoadStatus(), 4);
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(task->isFinished());
}

} // namespace
