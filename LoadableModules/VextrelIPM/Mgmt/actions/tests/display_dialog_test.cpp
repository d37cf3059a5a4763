// The display-dialog content: its codes and the sending switch, its execute and merge rules, and,
// over the real host link and the fake management server, the display messages the terminal
// sends while the server follows the dialogue.
#include "LoadableModules/VextrelIPM/Mgmt/actions/DisplayDialogActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/ActionTestSupport.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/SendDisplayDialogCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/MainThreadFixture.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcConsoleImpl.h"
#include "lib_vextrel/COMM/COMM.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using actionstest::ActionItemTest;
using actionstest::Report;
using Vextrel::ActionItem;

bool sending() {
    return (COMM_getDisplayDialogTargets() & 1) != 0;
}

std::string displayItem(int id, const std::string& status) {
    return "<actionItem id='" + std::to_string(id) + "' type='displayDialog'><status>" + status +
           "</status><displayDialog/></actionItem>";
}

std::string queueOf(const std::string& items) {
    return "<actionQueue>" + items + "</actionQueue>";
}

class DisplayDialogTest : public ActionItemTest {
protected:
    void SetUp() override {
        ActionItemTest::SetUp();
        COMM_disableDisplayDialogForwarding();
    }
    void TearDown() override {
        COMM_disableDisplayDialogForwarding();
        ActionItemTest::TearDown();
    }
};

TEST_F(DisplayDialogTest, StatusesMapToTheirCodes) {
    struct Case {
        int32_t status;
        int32_t code;
        bool sendingAfter;
    };
    const Case cases[] = {
        {ActionItem::STATUS_IN_PROGRESS, 86, true}, {ActionItem::STATUS_CANCELED, 87, false},
        {ActionItem::STATUS_COMPLETED, 88, true},   {ActionItem::STATUS_FAILED, 88, true},
        {ActionItem::STATUS_HOLDING, 54, true},     {ActionItem::STATUS_REJECTED, 54, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        logger->clear();
        COMM_enableDisplayDialogForwarding();
        tinyxml2::XMLDocument document;
        auto item = std::make_shared<ActionItem>();
        item->setContent(Vextrel::DisplayDialogActionItem::create(*document.NewElement("displayDialog")));
        item->setLogger(logger);
        item->setStatus(c.status);
        EXPECT_EQ(c.code, item->getCode());
        EXPECT_EQ(c.sendingAfter, sending());
        EXPECT_EQ(!c.sendingAfter, logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                               L"[determineTerminalStatus]Disable Display Dialog Mechanism "
                                               L"request submitted"));
    }
}

TEST_F(DisplayDialogTest, ANewItemSwitchesSendingOnOnce) {
    mergeAndExecute(queueOf(displayItem(5, "new")));
    EXPECT_TRUE(sending());
    EXPECT_EQ((std::vector<Report>{{5, ActionItem::STATUS_IN_PROGRESS, 86}}), reports());
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"[execute]Display Dialog successfully started"));
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                    L"[mergeItemWithMasterQueue] ActionItem :5 is not on the queue no processing needed"));

    // The same item again, as new or in progress: already queued, nothing changes.
    COMM_disableDisplayDialogForwarding();
    mergeAndExecute(queueOf(displayItem(5, "new") + displayItem(5, "inProgress")));
    EXPECT_EQ(1u, queue.items().size());
    EXPECT_EQ(ActionItem::STATUS_IN_PROGRESS, queue.items()[0]->getStatus());
    EXPECT_TRUE(reports().empty());
    EXPECT_FALSE(sending());
    EXPECT_EQ(2u, logger->count(L"[mergeItemWithMasterQueue] ActionItem :5 already on the queue"));
}

TEST_F(DisplayDialogTest, ACancelRequestStopsTheItemInProgress) {
    mergeAndExecute(queueOf(displayItem(7, "new")));
    reports();
    mergeAndExecute(queueOf(displayItem(7, "cancelRequested")));
    EXPECT_FALSE(sending());
    EXPECT_EQ((std::vector<Report>{{7, ActionItem::STATUS_CANCELED, 87}}), reports());
    EXPECT_EQ(1u, logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                          L"[mergeItemWithMasterQueue] Issue a request to cancel this :0x"));
    EXPECT_EQ(1u, logger->count(L" DisplayDialogActionItem"));
    // Final and no longer listed: the next pass erases it.
    queue.execute();
    EXPECT_TRUE(queue.items().empty());
}

TEST_F(DisplayDialogTest, AnItemInProgressTheTerminalDoesNotHoldStartsAgain) {
    mergeAndExecute(queueOf(displayItem(9, "inProgress")));
    ASSERT_EQ(1u, queue.items().size());
    EXPECT_TRUE(sending());
    EXPECT_EQ((std::vector<Report>{{9, ActionItem::STATUS_IN_PROGRESS, 86}}), reports());
}

TEST_F(DisplayDialogTest, ACancelForAnItemNotInProgressCancelsNothing) {
    // Not queued: the frame reports it canceled and queues it; sending stays as it was.
    mergeAndExecute(queueOf(displayItem(3, "cancelRequested")));
    EXPECT_EQ((std::vector<Report>{{3, ActionItem::STATUS_CANCELED, 87}}), reports());
    EXPECT_FALSE(sending());
    // Queued but completed: nothing to cancel.
    mergeAndExecute(queueOf(displayItem(4, "new")));
    queue.findById(4)->updateStatus(ActionItem::STATUS_COMPLETED);
    reports();
    COMM_enableDisplayDialogForwarding();
    mergeAndExecute(queueOf(displayItem(4, "cancelRequested")));
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(sending());
    EXPECT_EQ(ActionItem::STATUS_COMPLETED, queue.findById(4)->getStatus());
}

// Over the real host link: the server's item switches sending on, every display message goes out
// numbered, and the server's cancel switches it off again.
class DisplayDialogServerTest : public hostlinktest::MainThreadTest {
protected:
    void SetUp() override {
        MainThreadTest::SetUp();
        COMM_disableDisplayDialogForwarding();
        Vextrel::SendDisplayDialogCommand::setDisplayMessageCount(0);
        service = std::make_shared<VoiceClientMgmtSvcConsoleImpl>(logger, pms, L"http");
        record->mgmtService = service;
    }
    void TearDown() override {
        COMM_disableDisplayDialogForwarding();
        MainThreadTest::TearDown();
        service.reset();
    }
    // Sends a command whose reply carries the next action queue, and waits for its end.
    void fetchActions() {
        auto command = std::make_shared<hostlinktest::RecordingCommand>("getTeamList");
        ASSERT_EQ(0, Vextrel::postTerminalCommand(command, requester));
        command->awaitResults();
    }
    // The recorded requests of that command, once there are count of them (bounded).
    std::vector<std::string> awaitCommands(const std::string& name, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::vector<std::string> found;
            for (const std::string& line : server->requests())
                if (line.find("\"command\": \"" + name + "\"") != std::string::npos)
                    found.push_back(line);
            if (found.size() >= count || std::chrono::steady_clock::now() > deadline)
                return found;
            std::this_thread::yield();
        }
    }

    std::shared_ptr<VoiceClientMgmtSvcConsoleImpl> service;
};

TEST_F(DisplayDialogServerTest, DisplayMessagesGoToTheServerWhileItFollowsTheDialogue) {
    start("\"getTeamList\": [{\"body\": \"<r commandID='{commandID}'><actionQueue>" + displayItem(21, "new") +
              "</actionQueue></r>\"}, {\"body\": \"<r commandID='{commandID}'><actionQueue>" +
              displayItem(21, "cancelRequested") + "</actionQueue></r>\"}]",
          "{\"body\": \"\"}");
    EXPECT_EQ(0u, COMM_displayDialog(L"before", 1)); // no queue, not sending
    fetchActions();
    auto reports = awaitCommands("sendTerminalMessage", 1);
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("number=\\\"86\\\"")) << reports[0];
    ASSERT_TRUE(sending());

    EXPECT_EQ(1u, COMM_displayDialog(L"Tom & Jerry <go>", 1));
    EXPECT_EQ(1u, COMM_displayDialog(L"ready", 10));
    const auto messages = awaitCommands("sendDeviceDisplayMessage", 2);
    ASSERT_EQ(2u, messages.size());
    EXPECT_NE(std::string::npos,
              messages[0].find("displayMessageType=\\\"nodeprompt\\\" displayMessageCount=\\\"1\\\""))
        << messages[0];
    EXPECT_NE(std::string::npos, messages[0].find("<![CDATA[Tom & Jerry <go>]]>")) << messages[0];
    EXPECT_NE(std::string::npos,
              messages[1].find("displayMessageType=\\\"recognitionword\\\" displayMessageCount=\\\"2\\\""))
        << messages[1];
    EXPECT_NE(std::string::npos, messages[1].find("<![CDATA[ready]]>")) << messages[1];

    fetchActions();
    reports = awaitCommands("sendTerminalMessage", 2);
    ASSERT_EQ(2u, reports.size());
    EXPECT_NE(std::string::npos, reports[1].find("number=\\\"87\\\"")) << reports[1];
    EXPECT_FALSE(sending());
    EXPECT_EQ(0u, COMM_displayDialog(L"after", 1));
}

} // namespace
