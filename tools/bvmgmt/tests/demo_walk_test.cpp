// The fake management server's action walk (--demo actions) driven by a scripted terminal: curl
// posts terminal commands, the replies are read as the terminal reads action queues, and the
// server's printed lines are checked.
#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Vextrel::ActionItem;

struct Offered {
    bool parsed = false;
    std::vector<int32_t> ids;
    std::vector<int32_t> types;
    std::vector<int32_t> statuses;
    std::string body;
};

class DemoWalkTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> more) {
        std::vector<std::string> argv{"python3", FAKE_MGMT_SERVER_SCRIPT, "--demo", "actions"};
        argv.insert(argv.end(), more.begin(), more.end());
        testsupport::ChildOptions options;
        options.program = "/usr/bin/python3";
        options.output = testsupport::Redirect::capture();
        options.error = testsupport::Redirect::inherit();
        m_server = testsupport::ChildProcess::start(argv, options);
        ASSERT_TRUE(m_server.waitForOutput("\n", std::chrono::seconds(20)));
        m_url = "http://127.0.0.1:" + std::to_string(std::stoi(m_server.output())) + "/Harborstaple/Tmgr";
    }

    // Posts a terminal command whose "command" element holds inner; the reply's body.
    std::string post(const std::string& inner) {
        const std::string body = "<terminalCommand commandID=\"" + std::to_string(++m_commandId) +
                                 "\"><timestamp/><terminalState>0</terminalState><command>" + inner +
                                 "</command></terminalCommand>";
        const auto result =
            testsupport::run({"curl", "-sS", "-H", "Content-Type: text/xml", "--data-binary", body, m_url});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }
    // The items of the reply's action queue as the terminal reads them.
    static Offered offered(const std::string& reply) {
        Offered out;
        out.body = reply;
        tinyxml2::XMLDocument document;
        if (document.Parse(reply.c_str()) != tinyxml2::XML_SUCCESS || !document.RootElement())
            return out;
        const tinyxml2::XMLElement* queue = document.RootElement()->FirstChildElement("actionQueue");
        if (!queue)
            return out;
        out.parsed = true;
        const auto items = Vextrel::parseActionQueue(*queue);
        for (const auto& item : *items) {
            out.ids.push_back(item->getId());
            out.types.push_back(item->getType());
            out.statuses.push_back(item->getStatus());
        }
        return out;
    }
    static std::string report(int32_t id, int32_t number, const std::string& text,
                              const std::string& status) {
        return "<sendTerminalMessage number=\"" + std::to_string(number) + "\"><text>" + text +
               "</text><actionStatus id=\"" + std::to_string(id) + "\" status=\"1\">" + status +
               "</actionStatus></sendTerminalMessage>";
    }
    bool printed(const std::string& line) {
        return m_server.waitForOutput(line + "\n", std::chrono::seconds(10));
    }

    testsupport::ChildProcess m_server;
    std::string m_url;
    int m_commandId = 0;
};

TEST_F(DemoWalkTest, EachStepIsOfferedUntilTheTerminalReportsOnIt) {
    start({"--call-home-port", "47123", "--step-timeout", "600"});
    const std::string contact = "";
    Offered reply = offered(post(contact));
    ASSERT_TRUE(reply.parsed) << reply.body;
    EXPECT_EQ(reply.ids, std::vector<int32_t>{1});
    EXPECT_EQ(reply.types, std::vector<int32_t>{ActionItem::TYPE_SET_TIME});
    EXPECT_EQ(reply.statuses, std::vector<int32_t>{ActionItem::STATUS_NEW});
    EXPECT_EQ(offered(post(contact)).ids, std::vector<int32_t>{1}) << "offered again until reported";
    EXPECT_EQ(offered(post(report(2, 52, "Notification Setup Completed", "completed"))).ids,
              std::vector<int32_t>{1})
        << "a report on another item moves nothing";
    EXPECT_NE(post("<requestTime/>").find("<setTime><date>"), std::string::npos)
        << "commands with an answer of their own keep it";

    // A report on the current item (any status) offers the next one.
    const struct {
        int32_t type;
        int32_t number;
        const char* text;
        const char* status;
        const char* line; // what the server prints for the report
    } steps[] = {
        {ActionItem::TYPE_SET_TIME, 50, "Set Time Complete", "completed",
         "Set Time Complete (50, item 1 completed)"},
        {ActionItem::TYPE_NOTIFICATION_SETUP, 52, "Notification Setup Completed", "completed",
         "Notification Setup Completed (52, item 2 completed)"},
        {ActionItem::TYPE_DISPLAY_DIALOG, 86, "Display Dialog Enabled", "inProgress",
         "Display Dialog Enabled (86, item 3 inProgress)"},
        {ActionItem::TYPE_LOAD_VOICE_MODULE, 82, "Load Voice Module Failed", "failed",
         "Load Voice Module Failed (82, item 4 failed)"},
        {ActionItem::TYPE_REQUEST_PROPERTIES, 61, "Request Properties Complete", "completed",
         "Request Properties Complete (61, item 5 completed)"},
        {ActionItem::TYPE_DEVICE_MESSAGE, 76, "Device Message Failed, No Task Loaded", "failed",
         "Device Message Failed, No Task Loaded (76, item 6 failed)"},
    };
    int32_t id = 1;
    for (const auto& step : steps) {
        EXPECT_EQ(reply.types, std::vector<int32_t>{step.type}) << step.text << "\n" << reply.body;
        EXPECT_EQ(reply.ids, std::vector<int32_t>{id}) << step.text;
        if (step.type == ActionItem::TYPE_NOTIFICATION_SETUP) {
            EXPECT_NE(reply.body.find("type='tcp' number='47123'"), std::string::npos) << reply.body;
        }
        reply = offered(post(report(id, step.number, step.text, step.status)));
        EXPECT_TRUE(printed(step.line)) << step.line << "\n" << m_server.output();
        ++id;
    }
    EXPECT_TRUE(reply.parsed) << "after the walk an empty queue: " << reply.body;
    EXPECT_TRUE(reply.ids.empty()) << reply.body;

    post("<sendDeviceDisplayMessage displayMessageType=\"nodeprompt\" displayMessageCount=\"1\">"
         "<displayMessageData><![CDATA[Pick 3 <cases> & "
         "go]]></displayMessageData></sendDeviceDisplayMessage>");
    post("<sendTerminalMessage number=\"6\"><text></text></sendTerminalMessage>");
    for (const char* line : {"terminal contact, state 0", "-> set time (item 1)",
                             "-> notification setup, call-home TCP port 47123 (item 2)", "all steps offered",
                             "display nodeprompt: Pick 3 <cases> & go", "(no text) (6)"})
        EXPECT_TRUE(printed(line)) << line << "\n" << m_server.output();
}

TEST_F(DemoWalkTest, AStepWithoutAReportIsLeftAfterTheStepTimeout) {
    start({"--step-timeout", "0"});
    EXPECT_EQ(offered(post("")).types, std::vector<int32_t>{ActionItem::TYPE_SET_TIME});
    const Offered next = offered(post(""));
    EXPECT_EQ(next.types, std::vector<int32_t>{ActionItem::TYPE_NOTIFICATION_SETUP}) << next.body;
    EXPECT_TRUE(printed("no report on set time, going on")) << m_server.output();
}

} // namespace
