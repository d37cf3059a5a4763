// The host-link main thread against the fake management server: replies delivered to the
// requester, start-up messages once, the retry decision, commands whose document cannot be built,
// unusable replies, file mode, the redacted XML trace, shutdown, a failed PMS connect tried again,
// many requesters at once, and a reply's action items reported back through the management service.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/RequestPropertiesActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalMessageCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/Communicator.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogData.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/TerminalCommandRetryQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/MainThreadFixture.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcConsoleImpl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/COMM/CommInternal.h"
#include "lib_vextrel/COMM/ServerLink.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <stdexcept>

namespace {

using DidaruzuDovodoro::OSIL::widen;
using hostlinktest::countCommand;
using hostlinktest::MainThreadTest;
using hostlinktest::RecordingCommand;

// Initialised with the file's other statics, so the call is made ahead of the test bodies that
// rely on the data root.
const auto& g_root = testsupport::processDataRoot();

// One entry of the server script that start() takes as its first argument, keyed by command name.
// The XML uses single quotes so that it needs no escapes inside the JSON string.
const std::string TEAM_LIST = "\"getTeamList\": {\"body\": \"<r commandID='{commandID}'><teamList>"
                              "<team name='Alpha' pk='1'/></teamList></r>\"}";

// Follows one command along both of its return paths: the response message that comes to the
// requester's node, and the completion status recorded on the command object. A second command
// then shows that only the first one sets off the start-up messages.
TEST_F(MainThreadTest, AReplyReachesTheRequesterAndStartUpMessagesGoOutOnce) {
    start(TEAM_LIST, "{\"body\": \"\"}");
    auto first = std::make_shared<RecordingCommand>("getTeamList");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(first, requester));
    const auto message = receive();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(Vextrel::PMS_MSG_HC_COMMAND_RESPONSE, message->first.msgType);
    // The message carries a token in place of the response. Unparking it turns the token back into
    // a shared pointer, so the type named here has to be the type that was parked.
    const auto response = PMS_UnparkAs<std::shared_ptr<Vextrel::TerminalCommandResponse>>(message->second);
    ASSERT_TRUE(response);
    EXPECT_EQ(Vextrel::TRANSFER_SUCCESS, response->getStatus());
    // Comparing the whole vector also catches a command completed twice: a second recorded status
    // makes the vectors differ.
    EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_SUCCESS}, first->awaitResults());

    // The four start-up messages follow the first command: state, properties, configuration,
    // properties request.
    auto requests = server->awaitRequests(5);
    // Five is the command itself plus the four start-up messages. The counts below then place each
    // of them by name.
    ASSERT_EQ(5u, requests.size());
    EXPECT_EQ(1u, countCommand(requests, "getTeamList"));
    // The state message carries no command name, so it is the one counted under the empty string;
    // the other three start-up messages have names.
    EXPECT_EQ(1u, countCommand(requests, ""));
    EXPECT_EQ(1u, countCommand(requests, "sendTerminalProperties"));
    EXPECT_EQ(1u, countCommand(requests, "sendTerminalConfig"));
    EXPECT_EQ(1u, countCommand(requests, "getTerminalProperties"));

    auto second = std::make_shared<RecordingCommand>("getTeamList");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(second, requester));
    ASSERT_TRUE(receive().has_value());
    EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_SUCCESS}, second->awaitResults());
    requests = server->requests();
    // The five requests from before plus this one command. A repeated start-up message would make
    // it seven or more.
    EXPECT_EQ(6u, requests.size());
    EXPECT_EQ(1u, countCommand(requests, "getTerminalProperties"));
    EXPECT_TRUE(
        logger->contains(L"[HCMainThread] << Terminal Configuration (cci) was sent to Harbor Staple"));
}

// Each array in the script is used up one reply per request. The second reply is a success in all
// three, so a wrong resend shows twice: the result becomes TRANSFER_SUCCESS and the post count
// becomes 2.
TEST_F(MainThreadTest, OnlyTimeOutsAndUnreachableHostsAreResent) {
    start(
        "\"getTeamList\": [{\"status\": 503}, {\"status\": 200, \"body\": \"<r><teamList/></r>\"}],"
        "\"getOperatorTeam\": [{\"status\": 404}, {\"status\": 200, \"body\": \"<r><operatorList/></r>\"}],"
        "\"getTaskPackageListing\": [{\"status\": 500}, {\"status\": 200, \"body\": \"<r><taskList/></r>\"}],"
        "\"getTerminalProperties\": {\"status\": 404}",
        "{\"body\": \"\"}");
    struct Case {
        const char* name;
        bool retry;
        // Statuses the command itself is completed with. For getTeamList the 503 is absorbed by
        // the resend, so the list holds the final success alone.
        std::vector<int32_t> results;
        // Posts the server should have seen: the first attempt plus any resend.
        size_t posts;
    };
    const Case cases[] = {
        {"getTeamList", true, {Vextrel::TRANSFER_SUCCESS}, 2},                // 503: resent
        {"getOperatorTeam", true, {Vextrel::TRANSFER_FILE_NOT_FOUND_ERR}, 1}, // 404: not resent
        {"getTaskPackageListing", true, {Vextrel::TRANSFER_SYSTEM_ERR}, 1},   // 500: not resent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = std::make_shared<RecordingCommand>(c.name);
        // Has to be set before posting, because the link's thread may take the command as soon as
        // it is queued.
        command->setRetryOnFailure(c.retry);
        ASSERT_EQ(0, Vextrel::postTerminalCommand(command, requester));
        EXPECT_EQ(c.results, command->awaitResults());
    }
    // Read after each case has waited for its result, so the posts belonging to the cases are all
    // recorded by now.
    const auto requests = server->requests();
    for (const Case& c : cases)
        EXPECT_EQ(c.posts, countCommand(requests, c.name)) << c.name;
    // The start-up properties request failed with 404: not resent either.
    EXPECT_EQ(1u, countCommand(requests, "getTerminalProperties"));
}

// Unlike the commands of the test above, this request is sent again after a 404 and a 500 too. The
// script gives three failures and then a reply that arrives but holds nothing usable, which must
// end the series.
TEST_F(MainThreadTest, TheStartUpTimeRequestIsResentAfterAnyTransferFailure) {
    start("\"requestTime\": [{\"status\": 404}, {\"status\": 500}, {\"status\": 403}, {\"body\": \"<r/>\"}]",
          "{\"body\": \"\"}");
    uint16_t node = 0;
    // The link's node is found by its registered name, so this lookup works only while the link is
    // connected under that name.
    ASSERT_EQ(PMS_SUCCESS, PMS_getIdFromName("Harborstaple", &node));
    ASSERT_EQ(PMS_SUCCESS, PMS_send(requester, node, PMS_STARTUP_READY, nullptr, 0, 1));
    // The loop waits for the log line that the last scripted reply causes. The deadline only
    // bounds a failing run, and the expectations after it then report what is missing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!logger->contains(L"[HCMainThread] Neither an Action Item or Command Response") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The link is taken down before the requests are counted, so that a late resend cannot slip in
    // after the count.
    mainThread.reset();
    // 404, 500 and 403 were resent; the reply that arrived but was unusable is not.
    EXPECT_EQ(4u, countCommand(server->requests(), "requestTime"));
    for (const wchar_t* status : {L"-103", L"-101", L"-120"})
        EXPECT_TRUE(
            logger->contains(std::wstring(L"[HCMainThread] Should retry message, status = ") + status));
}

// A failure before anything is sent must still complete the command, or its requester would wait
// for ever. The second command proves that the processing thread survived the first.
TEST_F(MainThreadTest, ADocumentThatCannotBeBuiltCompletesTheCommandAndTheThreadGoesOn) {
    start(TEAM_LIST, "{\"body\": \"\"}");
    // The second argument makes this command fail while its document is being built.
    auto broken = std::make_shared<RecordingCommand>("getTeamList", true);
    // Retry is asked for on purpose: the single TRANSFER_SYSTEM_ERR below shows that a document
    // failure is final even then.
    broken->setRetryOnFailure(true);
    ASSERT_EQ(0, Vextrel::postTerminalCommand(broken, requester));
    EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_SYSTEM_ERR}, broken->awaitResults());
    auto good = std::make_shared<RecordingCommand>("getTeamList");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(good, requester));
    EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_SUCCESS}, good->awaitResults());
}

// The four replies are an empty body, XML cut off before its closing tags, a root with an unknown
// child, and a root with no child. All arrive with a good HTTP status, so the failure comes from
// the content alone.
TEST_F(MainThreadTest, UnusableRepliesCompleteWithTransferFailure) {
    start("\"getTeamList\": [{\"body\": \"\"}, {\"body\": \"<r><teamList>\"}, {\"body\": "
          "\"<r><unknownBody/></r>\"},"
          " {\"body\": \"<r/>\"}]",
          "{\"body\": \"\"}");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto command = std::make_shared<RecordingCommand>("getTeamList");
        ASSERT_EQ(0, Vextrel::postTerminalCommand(command, requester));
        // Waiting here before the next post keeps reply i matched to command i.
        EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_FAILURE}, command->awaitResults());
    }
    // The two log lines stand for two different ways out: a reply that parses but holds nothing
    // known, and one whose handling throws.
    EXPECT_TRUE(logger->contains(L"[HCMainThread] Neither an Action Item or Command Response"));
    EXPECT_TRUE(logger->contains(L"[HCMainThread] Exception :"));
}

// The same item, id 7, is sent in both replies. The command still completes with success each
// time, since rejecting an item does not make the transfer a failure.
TEST_F(MainThreadTest, AnActionQueueGoesToTheMasterQueue) {
    start("\"getTeamList\": {\"body\": \"<r><actionQueue><actionItem id='7' "
          "type='loadTask'><status>new</status>"
          "<loadTask/></actionItem></actionQueue><teamList/></r>\"}",
          "{\"body\": \"\"}");
    for (int i = 0; i < 2; ++i) {
        auto command = std::make_shared<RecordingCommand>("getTeamList");
        ASSERT_EQ(0, Vextrel::postTerminalCommand(command, requester));
        EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_SUCCESS}, command->awaitResults());
    }
    // No response was delivered (the reply carried the queue only); the unknown type was
    // rejected by both merges.
    EXPECT_FALSE(receive(200).has_value());
    // One rejection per reply: the first leaves nothing behind that would change how the second is
    // handled.
    EXPECT_EQ(2u, logger->count(L"[mergeItemWithMasterQueue] Action Item type unknow, reject it"));
}

// The "body" field of one request record line, its JSON escapes undone (the records are ASCII).
std::string recordedBody(const std::string& line) {
    // Matches the record's exact spacing, with one blank after the colon. A record written in
    // another layout would yield an empty body.
    const std::string key = "\"body\": \"";
    size_t at = line.find(key);
    std::string body;
    if (at == std::string::npos)
        return body;
    // Stops at the first quote that is not escaped. An escaped quote never reaches this test,
    // because the code below steps over it together with its backslash.
    for (at += key.size(); at < line.size() && line[at] != '"'; ++at) {
        // A backslash that is the last character of the line has nothing to escape and is kept as
        // it stands.
        if (line[at] != '\\' || at + 1 >= line.size()) {
            body += line[at];
            continue;
        }
        // Moves onto the character after the backslash. Quotes, backslashes and slashes have no
        // branch of their own and are copied unchanged by the last one.
        const char escaped = line[++at];
        if (escaped == 'n')
            body += '\n';
        else if (escaped == 't')
            body += '\t';
        else if (escaped == 'r')
            body += '\r';
        else if (escaped == 'u' && at + 4 < line.size()) {
            body += static_cast<char>(std::stoi(line.substr(at + 1, 4), nullptr, 16));
            at += 4;
        } else
            body += escaped;
    }
    return body;
}

// Searches depth first in document order and returns the first match. It looks only below the
// starting element, never at that element itself. A null start gives null, so the root of a
// document that failed to parse can be passed in. The result belongs to the document and dies with
// it.
const tinyxml2::XMLElement* findElement(const tinyxml2::XMLElement* from, const char* name) {
    for (const tinyxml2::XMLElement* child = from ? from->FirstChildElement() : nullptr; child;
         child = child->NextSiblingElement()) {
        // The view compares the characters; comparing the two pointers would not.
        if (std::string_view(child->Name()) == name)
            return child;
        if (const auto* found = findElement(child, name))
            return found;
    }
    return nullptr;
}

// What one "sendTerminalMessage" POST says of its item.
struct ItemReport {
    int number = 0;
    std::string text;
    // Id of the action item being reported, not of the command whose reply carried it.
    int id = 0;
    int status = 0;
    std::string statusName;
    // Compares every field, which lets a test check a whole vector of reports in one expectation.
    bool operator==(const ItemReport&) const = default;
};

// Found by GoogleTest through the argument's namespace, so a failed comparison prints readable
// fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ItemReport& r) {
    return out << "{" << r.number << " '" << r.text << "' id " << r.id << " status " << r.status << " '"
               << r.statusName << "'}";
}

// Adds the management service, through which the results of action items travel back to the
// server, and a way to read those reports out of the recorded requests.
class ActionQueueLinkTest : public MainThreadTest {
protected:
    // Both tests call this after start() and before posting their command, so the service is in
    // place when the reply's items are handled. The service then has two owners, this fixture and
    // the record.
    void startService() {
        service = std::make_shared<VoiceClientMgmtSvcConsoleImpl>(logger, pms, L"http");
        record->mgmtService = service;
    }
    // The order matters: the link goes first, so that no pass is using the service or the content
    // hook while they are removed. Both references to the service are dropped before the base
    // class tears down what the service was built on.
    void TearDown() override {
        mainThread.reset();
        // The hook is static and would outlive the test. Clearing it here covers a test that left
        // early on a failed ASSERT.
        Vextrel::ActionItem::setContentCreatorForTest(nullptr);
        record->mgmtService.reset();
        service.reset();
        MainThreadTest::TearDown();
    }
    // The item reports the server has received, once there are count of them (bounded).
    std::vector<ItemReport> awaitItemReports(size_t count) {
        std::vector<ItemReport> reports;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // seen is the number of requests to wait for. Each round waits at most 500 ms, so the
        // deadline is looked at again even when nothing new arrives.
        for (size_t seen = 1; std::chrono::steady_clock::now() < deadline; ++seen) {
            const auto requests = server->awaitRequests(seen, std::chrono::milliseconds(500));
            // The server hands back all requests so far, not just the new ones, so the list is
            // rebuilt each round; keeping it would count reports twice.
            reports.clear();
            for (const std::string& line : requests) {
                if (line.find("\"command\": \"sendTerminalMessage\"") == std::string::npos)
                    continue;
                // Lives for one iteration only, which is why the values are copied into the report
                // instead of keeping element pointers.
                tinyxml2::XMLDocument document;
                EXPECT_EQ(tinyxml2::XML_SUCCESS, document.Parse(recordedBody(line).c_str())) << line;
                const auto* message = findElement(document.RootElement(), "sendTerminalMessage");
                // The message may itself be the root element, which findElement does not examine.
                if (!message && document.RootElement() &&
                    std::string_view(document.RootElement()->Name()) == "sendTerminalMessage")
                    message = document.RootElement();
                EXPECT_NE(message, nullptr) << line;
                if (!message)
                    continue;
                ItemReport report;
                report.number = message->IntAttribute("number");
                const auto* text = message->FirstChildElement("text");
                // GetText() returns null for an element without text, and a std::string must not
                // be made from null.
                report.text = text && text->GetText() ? text->GetText() : "";
                // A message without this element is still listed, with id 0, status 0 and an empty
                // name.
                if (const auto* status = message->FirstChildElement("actionStatus")) {
                    report.id = status->IntAttribute("id");
                    report.status = status->IntAttribute("status");
                    report.statusName = status->GetText() ? status->GetText() : "";
                }
                reports.push_back(report);
            }
            // Extra reports are returned as well, so the caller's comparison fails on them. After
            // the deadline the shorter list goes back, and the comparison shows what is absent.
            if (reports.size() >= count)
                break;
            // Together with the loop's own increment this asks for one more than already received:
            // after 6 requests seen becomes 6, then 7, and the next round waits for a seventh.
            seen = std::max(seen, requests.size());
        }
        return reports;
    }
    std::shared_ptr<VoiceClientMgmtSvcConsoleImpl> service;
};

// A reply's queue: an unknown type is rejected unreported, an unknown completed item is reported
// back as completed, a new item runs in the pass after the merge and reports its completion; the
// next pass (message 1026) erases both final items.
TEST_F(ActionQueueLinkTest, ItemsAreReportedAsSendTerminalMessagesAndA1026MessageRunsAPass) {
    // The items differ in one respect each: 11 has an unknown type, 12 arrives already completed,
    // 13 is new and has to be run.
    start("\"getTeamList\": {\"body\": \"<r><actionQueue>"
          "<actionItem id='11' type='bogus'><status>new</status><requestProperties/></actionItem>"
          "<actionItem id='12' type='requestProperties'><status>completed</status><requestProperties/>"
          "</actionItem>"
          "<actionItem id='13' type='requestProperties'><status>new</status><requestProperties/></actionItem>"
          "</actionQueue></r>\"}",
          "{\"body\": \"\"}");
    startService();
    auto command = std::make_shared<RecordingCommand>("getTeamList");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(command, requester));
    EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_SUCCESS}, command->awaitResults());

    const int32_t completed = Vextrel::CODE_REQUEST_PROPERTIES_COMPLETE;
    // The expected text comes from the same lookup by code, so the check that it is not empty
    // matters: with no text on either side the comparison would still pass.
    const std::string text = Vextrel::terminalStatusText(completed);
    EXPECT_FALSE(text.empty());
    const auto reports = awaitItemReports(2);
    // The order is part of the check: 12 is reported during the merge, 13 only once the pass after
    // it has run the item.
    EXPECT_EQ(reports, (std::vector<ItemReport>{{completed, text, 12, 5, "completed"},
                                                {completed, text, 13, 5, "completed"}}));
    EXPECT_EQ(1u, logger->count(L"[mergeItemWithMasterQueue] Action Item type unknow, reject it"));
    // Only a lower bound, because the start-up messages include a sendTerminalProperties of their
    // own.
    EXPECT_GE(countCommand(server->requests(), "sendTerminalProperties"), 1u);
    // Must be checked before the next pass is asked for: finished items stay in the queue until
    // then.
    EXPECT_FALSE(logger->contains(L"erased from the queue"));

    ASSERT_TRUE(service->processActionItems());
    // Waits for the later of the two erasures. Item 12 comes before 13 in the queue, so its line
    // can be checked below without waiting.
    EXPECT_TRUE(logger->waitFor(L"[execute] Action item : 13 erased from the queue"));
    // Exactly one: the pass that followed the merge was not started by a message.
    EXPECT_EQ(1u, logger->count(L"[HCMainThread] Got PMS_MSG_ACTION_COMMAND"));
    EXPECT_EQ(1u, logger->count(L"[execute] Action item : 12 erased from the queue"));
}

// A content that throws from its second execution on, that is in the first pass without a merge.
class ThrowingContent : public Vextrel::ActionItemContent {
public:
    // The first call raises the count to 1 and returns; the second raises it to 2 and throws.
    void execute() override {
        if (++m_executions > 1)
            throw std::runtime_error("content failed");
    }
    // Leaves both values as they were given, so the item reaches no final status here and is
    // executed again in the next pass.
    void determineTerminalStatus(int32_t&, int32_t&) override {}

private:
    int m_executions = 0;
};

// Takes over the setTime kind alone and returns null for any other.
std::shared_ptr<Vextrel::ActionItemContent> throwingCreator(std::string_view kind,
                                                            const tinyxml2::XMLElement&) {
    return kind == "setTime" ? std::make_shared<ThrowingContent>() : nullptr;
}

TEST_F(ActionQueueLinkTest, AContentThrowingInA1026PassEndsThePassNotTheThread) {
    // Installed before the link starts, so the item in the first reply already gets the throwing
    // content.
    Vextrel::ActionItem::setContentCreatorForTest(&throwingCreator);
    start(
        "\"getTeamList\": {\"body\": \"<r><actionQueue><actionItem id='4' type='setTime'><status>new</status>"
        "<setTime/></actionItem></actionQueue></r>\"},"
        "\"getTeamListAgain\": {\"body\": \"<r><teamList/></r>\"}",
        "{\"body\": \"\"}");
    startService();
    auto command = std::make_shared<RecordingCommand>("getTeamList");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(command, requester));
    EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_SUCCESS}, command->awaitResults());
    // Shows that the first pass went through, so the exception found below can only come from the
    // pass asked for next.
    EXPECT_FALSE(logger->contains(L"[HCMainThread] Exception :"));

    ASSERT_TRUE(service->processActionItems());
    EXPECT_TRUE(logger->waitFor(L"[HCMainThread] Exception :content failed"));
    // Uses another command name because its scripted reply has no action queue. Repeating
    // getTeamList would merge the throwing item again.
    auto after = std::make_shared<RecordingCommand>("getTeamListAgain");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(after, requester));
    EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_SUCCESS}, after->awaitResults());
    Vextrel::ActionItem::setContentCreatorForTest(nullptr);
}

// The secrets sit in each place a reply can hide them: element text, an attribute value, and a
// CDATA section whose content runs over a line break.
TEST_F(MainThreadTest, TheTraceHoldsNoCredential) {
    start("\"getTeamList\": {\"body\": \"<r><actionQueue><actionItem id='1' type='changeCredential'>"
          "<changeCredential><password>hunter2</password><identity>agent-bob</identity>"
          "<certificateKey>KEYDATA</certificateKey><property name='wifiPassphrase' value='opensesame'/>"
          "<notes><![CDATA[line one\\nsecret-in-cdata]]></notes></changeCredential></actionItem>"
          "</actionQueue></r>\"}",
          "{\"body\": \"\"}");
    auto command = std::make_shared<RecordingCommand>("getTeamList");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(command, requester));
    command->awaitResults();
    // The link is gone before the log is read, so the trace being searched is complete.
    mainThread.reset();
    const std::wstring log = logger->dump();
    // Proves that the reply was traced at all; on an empty log the searches for secrets below
    // would pass without meaning anything.
    EXPECT_NE(std::wstring::npos, log.find(L">><r>")) << log;
    for (const wchar_t* secret : {L"hunter2", L"agent-bob", L"KEYDATA", L"opensesame", L"secret-in-cdata"})
        EXPECT_EQ(std::wstring::npos, log.find(secret)) << secret;
    EXPECT_NE(std::wstring::npos, log.find(L"<!.CDATA. Removed ..>"));
}

// The setting has to be in place before start(). With it neither the command nor the start-up
// messages reach the server.
TEST_F(MainThreadTest, FileModeDropsCommandsUnsent) {
    set(L"VoiceClientMgmtServiceFileMode", L"1");
    start(TEAM_LIST, "{\"body\": \"\"}");
    auto command = std::make_shared<RecordingCommand>("getTeamList");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(command, requester));
    EXPECT_TRUE(mainThread->prepForShutdown());
    mainThread.reset();
    EXPECT_TRUE(server->requests().empty());
    // The one reference left is the test's own; a parked token nobody took back would still hold a
    // second.
    EXPECT_EQ(1, command.use_count()); // the parked reference was taken back
}

TEST_F(MainThreadTest, ShutdownAbortsATransferAndRefusesNewCommands) {
    start("\"getTeamList\": {\"delay\": 60, \"body\": \"<r><teamList/></r>\"}", "{\"body\": \"\"}");
    auto slow = std::make_shared<RecordingCommand>("getTeamList");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(slow, requester));
    // Shutdown must find the transfer under way. Without this wait the command might still be
    // queued, and a different path would be tested.
    ASSERT_EQ(1u, server->awaitRequests(1).size());
    EXPECT_TRUE(mainThread->prepForShutdown());
    EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_ABORTED}, slow->awaitResults());
    // A repeated call is harmless and reports success again, logging that shutdown was already
    // requested.
    EXPECT_TRUE(mainThread->prepForShutdown());
    EXPECT_TRUE(
        logger->contains(L"[HCMainThread] Returning from prepForShutdown() as it has already been invoked."));
    // Handed straight to the thread object, so the refusal tested is the link's own and not that
    // of postTerminalCommand().
    mainThread->sendMessage(std::make_shared<RecordingCommand>("getTeamList"), 0);
    EXPECT_TRUE(logger->contains(L"[HCMainThread] - Shutting down. Not going to send Terminal Command."));
    EXPECT_TRUE(mainThread->join(10000));
    EXPECT_TRUE(mainThread->isShutdownComplete());
}

TEST_F(MainThreadTest, AFailedPmsConnectIsTriedAgainAfterAPause) {
    // The node's name is taken when the thread starts: its connect fails until the name is free,
    // which happens at the thread's first reconnect pause.
    std::atomic<uint16_t> squatter{PMS_INVALID_ID_NUM};
    // PMS_connect needs a plain variable to write to. The id is then kept in the atomic, because
    // the pause hook that reads it runs on the link's thread.
    uint16_t taken = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, PMS_connect("Harborstaple", 4, &taken));
    squatter.store(taken);
    {
        // The hook is shared with the link's thread, so it is set under the mutex, and before
        // start() so that the first pause already finds it.
        std::lock_guard<std::mutex> lock(pauseMutex);
        // Only the 1000 ms reconnect pause frees the name; other pauses are ignored. The exchange
        // leaves the invalid id behind, so the real id is given up once.
        onPause = [&squatter](uint32_t ms) {
            if (ms == 1000)
                PMS_disconnect(squatter.exchange(PMS_INVALID_ID_NUM));
        };
    }
    start(TEAM_LIST, "{\"body\": \"\"}");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (mainThread->getPmsId() == PMS_INVALID_ID_NUM && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_NE(PMS_INVALID_ID_NUM, mainThread->getPmsId()) << logger->dump();
    EXPECT_TRUE(logger->contains(L"[HCMainThread] Failed to connect to PMS with status: "));
    const auto pausesSeen = recordedPauses();
    // A count of two would mean that the connect failed again although the name was free.
    EXPECT_EQ(1, std::count(pausesSeen.begin(), pausesSeen.end(), 1000u)) << "one pause, then connected";
    auto command = std::make_shared<RecordingCommand>("getTeamList");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(command, requester));
    ASSERT_TRUE(receive().has_value());
    EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_SUCCESS}, command->awaitResults());
}

// Each requester has its own node and one command outstanding at a time, so contention comes from
// the eight threads together. A response sent to the wrong node would leave some requester short
// of its six.
TEST_F(MainThreadTest, EightRequestersAgainstTheProcessingThread) {
    start(TEAM_LIST, "{\"body\": \"\"}");
    constexpr int REQUESTERS = 8;
    constexpr int COMMANDS = 6;
    struct Requester : DidaruzuDovodoro::OSIL::Thread {
        Requester(int index, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
            : Thread(std::move(logger), "test requester"), name("Requester" + std::to_string(index)) {}
        // Any failure ends the loop early and shows as a low answered count, which the test checks
        // after joining. The node is released on those paths too.
        uint32_t run() override {
            uint16_t node = PMS_INVALID_ID_NUM;
            if (PMS_connect(name.c_str(), 4, &node) != PMS_SUCCESS)
                return 1;
            for (int i = 0; i < COMMANDS; ++i) {
                auto command = std::make_shared<RecordingCommand>("getTeamList");
                if (Vextrel::postTerminalCommand(command, node) != 0)
                    break;
                PMS_MSG_HEADER header{};
                int32_t token = 0;
                if (PMS_receiveRaw(node, &header, &token, 30000) != PMS_SUCCESS)
                    break;
                auto response = PMS_UnparkAs<std::shared_ptr<Vextrel::TerminalCommandResponse>>(token);
                // Both return paths must agree: the response message and the single status
                // recorded on the command.
                if (response && response->getStatus() == Vextrel::TRANSFER_SUCCESS &&
                    command->awaitResults() == std::vector<int32_t>{Vextrel::TRANSFER_SUCCESS})
                    ++answered;
            }
            PMS_disconnect(node);
            return 0;
        }
        std::string name;
        // Written by the requester's thread without a lock; the test reads it after join().
        int answered = 0;
    };
    // Held by pointer so that the thread objects keep their addresses while the vector grows.
    std::vector<std::unique_ptr<Requester>> requesters;
    for (int i = 0; i < REQUESTERS; ++i)
        requesters.push_back(std::make_unique<Requester>(i, logger));
    // Started only once all are built, so that they overlap as much as possible.
    for (auto& r : requesters)
        r->resume();
    for (auto& r : requesters) {
        EXPECT_TRUE(r->join(60000));
        EXPECT_EQ(COMMANDS, r->answered) << r->name;
    }
    // 8 times 6 is 48. Start-up messages are left out by name, and a command sent twice would push
    // the count over.
    EXPECT_EQ(static_cast<size_t>(REQUESTERS * COMMANDS), countCommand(server->requests(), "getTeamList"));
}

} // namespace

namespace {

// The COMM family makes the link through the host link's factory: the communicator from the
// server URL's settings and the main thread over it, which the power-off sequence stops.
TEST_F(MainThreadTest, TheCommFamilyMakesTheLinkThroughTheFactory) {
    // The server is built here and not by start(), because the communicator and main thread must
    // come from the factory. No replies are scripted, so the command is answered as not found,
    // which is enough to prove the round trip.
    testsupport::FakeMgmtServer::Options options;
    options.folder = dir.str();
    server = std::make_unique<testsupport::FakeMgmtServer>(options);
    ASSERT_TRUE(server->ready());
    set(L"HarborstapleUrl", widen(server->url("/Harborstaple/Tmgr")));
    // Comes after the URL setting above, from which the communicator is made; the communicator is
    // then started before the main thread that runs over it.
    Vextrel::installServerLinkFactory(logger);
    COMM_startHttpCommunicator();
    COMM_startHcMainThread();
    // The command is posted to the link's node, which exists only once the new thread has
    // connected.
    ASSERT_TRUE(waitForHostLinkNode());
    auto command = std::make_shared<RecordingCommand>("getTeamList");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(command, requester));
    EXPECT_EQ(std::vector<int32_t>{Vextrel::TRANSFER_FILE_NOT_FOUND_ERR}, command->awaitResults());
    EXPECT_EQ(1u, countCommand(server->awaitRequests(1), "getTeamList"));
    // The factory is removed first, so nothing can make a new link through it once the reset below
    // has stopped this one.
    Vextrel::Comm::setServerLinkFactory(nullptr);
    Vextrel::Comm::resetServerLink();
    EXPECT_EQ(nullptr, Vextrel::HCMainThread::getInstance());
}

} // namespace
