// The server-backed management service against a host-link node of the test's own: the commands
// each request hands over, the answers turned into completions on the processing thread, the
// pending table, hand-over failures, the reports' messages, the relay of terminal commands, and
// task-package, template and voice-module downloads from the fake management server.
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcConsoleImpl.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/LoadItemTestSupport.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/ListingCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/OperatorConfigCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/HostLinkTestSupport.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/Retry.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/tests/MgmtServiceTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/COMM/ServerLink.h"
#include "lib_vextrel/platform/Pms.h"
#include "testing/mgmt-server/FakeMgmtServer.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
using mgmttest::Items;
using mgmttest::itemsOf;
using mgmttest::RecordingCallback;

namespace {

// The node "Harborstaple" played by the test: takes the handed-over commands and answers them.
class FakeHostLink {
public:
    // The service looks its partner up by this name whenever it hands a command over, so requests
    // reach the test while this object lives. Without a node of that name they fail with "Failed
    // to get Harborstaple pmsid", as a later test shows.
    FakeHostLink() { EXPECT_EQ(PMS_connect("Harborstaple", 16, &id), 0u); }
    ~FakeHostLink() { PMS_disconnect(id); }

    // The next message to the node within the bound; its type 0 when none came.
    PMS_MSG_HEADER next(int32_t* token = nullptr, uint32_t waitMs = 5000) {
        PMS_MSG_HEADER header{};
        // Zeroed so that a message without payload gives token 0 instead of stray bytes. One
        // four-byte token is the largest payload the tests read back through here.
        unsigned char data[16] = {};
        // A wait of 0 turns the call into a poll, which the requesters' test uses to prove that
        // nothing more was handed over.
        if (PMS_receiveRaw(id, &header, data, waitMs) != 0)
            return {};
        // Copied instead of read through a cast pointer, since a byte buffer need not be aligned
        // for an int32_t.
        if (token)
            std::memcpy(token, data, sizeof *token);
        return header;
    }
    // The command of the next 1018 message.
    template <class Command> std::shared_ptr<Command> nextCommand(uint16_t* source = nullptr) {
        int32_t token = 0;
        const PMS_MSG_HEADER header = next(&token);
        EXPECT_EQ(header.msgType, 1018);
        // ASSERT macros cannot be used in a function that returns a value, so a wrong message type
        // gives a null pointer here. Callers therefore test the result with ASSERT_NE before they
        // use it.
        if (header.msgType != 1018)
            return nullptr;
        if (source)
            *source = header.srcPmsId;
        // The message carries a token, while the command object itself stays in the process,
        // parked under that token. It is parked as a shared_ptr to the base class TerminalCommand,
        // so it must be taken out as that type first and narrowed afterwards.
        auto command = PMS_UnparkAs<std::shared_ptr<Vextrel::TerminalCommand>>(token);
        auto typed = std::dynamic_pointer_cast<Command>(command);
        EXPECT_NE(typed, nullptr) << command->getCommandName();
        return typed;
    }
    // Answers the node with the response of a reply document, its result set to result.
    void answer(uint16_t node, const std::string& reply, int32_t result = 1) {
        Vextrel::XMLResponseParser parser;
        parser.parse(reply);
        const auto response = parser.getXMLResponse()->getCommandResponse();
        ASSERT_NE(response, nullptr) << reply;
        // Set after parsing, so a complete, well-formed document can be sent with a failure
        // result. The list test does this with a full team list and -101, and expects status 3
        // with an empty list.
        response->setStatus(result);
        // A failed ASSERT leaves this helper but not the test that called it; the test then fails
        // when the completion does not arrive.
        ASSERT_EQ(Vextrel::sendParkedResponse(response, node, 1004, 0), 0);
    }

    // Holds 0xFFFF until PMS_connect writes the real id. Tests also use it as the sender of the
    // 1007 and 1008 confirmations.
    uint16_t id = 0xFFFF;
};

// A bridge record with the network up and a PMS service (the host link's test fixture).
class ServerServiceTest : public hostlinktest::HostLinkTest {
protected:
    void SetUp() override {
        // The base fixture goes first because the service is built on its pms.
        HostLinkTest::SetUp();
        service = std::make_unique<VoiceClientMgmtSvcConsoleImpl>(log, pms, L"http");
        // The service installed the host link's factory; here the test plays "Harborstaple", so
        // no real main thread may be made when the start-up report starts the link.
        Vextrel::Comm::setServerLinkFactory(nullptr);
        Vextrel::Comm::resetServerLink();
        // Must come before any request: a service without a callback refuses them with "No
        // callback objects registered".
        service->registerCallback(callback);
        // The age of a pending request is measured with these ticks, so a test can pass the
        // thirty-second limit by adding to a number instead of sleeping.
        service->setTickSource([this] { return ticks.load(); });
        // Counts the pauses between look-ups of the host link instead of sleeping, so the start-up
        // report's twenty retries cost no time.
        service->setLookupPause([this](uint32_t) { ++lookupPauses; });
    }
    void TearDown() override {
        // The service goes while the base fixture's objects still stand, since its threads may use
        // them until its destructor has ended them.
        service.reset();
        HostLinkTest::TearDown();
    }
    // The only completion, once it arrived.
    mgmttest::Completion awaitOnly() {
        // Completions come from another thread, hence the wait. Clearing afterwards lets the next
        // call wait for one completion again instead of returning at once with the old one.
        EXPECT_TRUE(callback->waitFor(1));
        const auto completion = callback->only();
        callback->clear();
        return completion;
    }

    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<RecordingCallback> callback = std::make_shared<RecordingCallback>();
    // Atomic because the test moves the clock while other threads may be reading it.
    std::atomic<uint32_t> ticks{1000};
    std::atomic<int> lookupPauses{0};
    std::unique_ptr<VoiceClientMgmtSvcConsoleImpl> service;
};

TEST_F(ServerServiceTest, ListQueriesAreAnsweredOnTheProcessingThread) {
    FakeHostLink host;
    service->getTaskList();
    ASSERT_NE(host.nextCommand<Vextrel::GetTaskPackageListingCommand>(), nullptr);
    host.answer(service->getPmsId(),
                "<r><taskList><t pk=\"5\" spoken=\"Pick\"/><t pk=\"6\" spoken=\"Put\"/></taskList></r>");
    auto completion = awaitOnly();
    EXPECT_EQ(completion.name, "taskListComplete");
    EXPECT_EQ(completion.status, 0);
    // The third field of an item is the pin, which operators have and task packages do not, so it
    // stays empty here.
    EXPECT_EQ(itemsOf(completion.list), (Items{{"5", "Pick", ""}, {"6", "Put", ""}}));

    service->getOperTeamsList();
    ASSERT_NE(host.nextCommand<Vextrel::GetTeamListCommand>(), nullptr);
    // The reply does contain a team, yet the failure result wins: the completion carries a list
    // object that is present but empty, not a null one.
    host.answer(service->getPmsId(), "<r><teamList><t pk=\"1\" spoken=\"Red\"/></teamList></r>", -101);
    completion = awaitOnly();
    EXPECT_EQ(completion.status, 3);
    ASSERT_NE(completion.list, nullptr);
    EXPECT_TRUE(completion.list->empty());

    // Leading digits are enough for a key: "12ab" is read as 12. A text with no digit in front,
    // such as "abc", is refused with an exception.
    service->getOperList(L"12ab");
    const auto operators = host.nextCommand<Vextrel::GetOperatorTeamCommand>();
    ASSERT_NE(operators, nullptr);
    EXPECT_EQ(operators->getTeamKey(), 12);
    host.answer(service->getPmsId(),
                "<r><operatorList teamPK=\"12\"><o pk=\"3\" spoken=\"Ann\" pin=\"77\"/></operatorList></r>");
    EXPECT_EQ(itemsOf(awaitOnly().list), (Items{{"3", "Ann", "77"}}));
}

TEST_F(ServerServiceTest, OperatorConfigurationGainsTheFourteenKeysWithoutReplacingTheServers) {
    FakeHostLink host;
    const std::string reply =
        "<r><configParams operatorId=\"id1\" operatorSpokenName=\"Ann\" operatorPK=\"77\">"
        "<p name=\"OperName\" value=\"Server's\"/><p name=\"headsetid\" value=\"H9\"/></configParams>"
        "<taskPackage id=\"T1\" spokenName=\"Pick\" url=\"tu\" MD5=\"tm\" size=\"5\"/>"
        "<recentHeadsetOperatorList><o pk=\"1\" spoken=\"One\"/></recentHeadsetOperatorList></r>";
    service->getOperConfig(L"77");
    const auto command = host.nextCommand<Vextrel::GetOperatorConfigurationCommand>();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getOperatorPK(), 77);
    host.answer(service->getPmsId(), reply);
    auto completion = awaitOnly();
    EXPECT_EQ(completion.status, 0);
    ASSERT_NE(completion.config, nullptr);
    // Fifteen entries: the fourteen keys plus the server's own headsetid. OperName is one of the
    // fourteen and keeps the server's value "Server's" although operatorSpokenName says Ann.
    // _OperatorHeadsetId takes its H9 from headsetid, and the voice-module keys are present but
    // empty because the reply names no module.
    const std::map<std::string, std::string> expected{{"OperName", "Server's"},
                                                      {"headsetid", "H9"},
                                                      {"OperatorId", "id1"},
                                                      {"OperPath", "vextrel\\oper\\77"},
                                                      {"_OperatorPk", "77"},
                                                      {"_OperatorHeadsetId", "H9"},
                                                      {"AtboTaskPackagePk", "T1"},
                                                      {"AtboTaskPackageSpokenName", "Pick"},
                                                      {"AtboTaskPackageUrl", "tu"},
                                                      {"AtboTaskPackageMd5", "tm"},
                                                      {"AtboTaskPackageSizeBytes", "5"},
                                                      {"AvboLoadVoiceModuleUrl", ""},
                                                      {"AvboLoadVoiceModuleMd5", ""},
                                                      {"AvboLoadVoiceModuleFilename", ""},
                                                      {"AvboLoadVoiceModuleSize", ""}};
    EXPECT_EQ(*completion.config, expected);
    ASSERT_NE(completion.recent, nullptr);
    EXPECT_EQ(*completion.recent, (std::vector<std::pair<std::string, std::string>>{{"1", "One"}}));

    // The same good reply is sent with two failure results: -103 becomes status 8 and -105 becomes
    // 3. In both cases its content must not leak through, so the configuration is empty and the
    // recent operators are null.
    for (const auto& [result, status] : std::vector<std::pair<int32_t, int32_t>>{{-103, 8}, {-105, 3}}) {
        service->getOperConfigByHeadsetId("H9", "");
        const auto byHeadset = host.nextCommand<Vextrel::GetOperatorConfigByHeadsetIDCommand>();
        ASSERT_NE(byHeadset, nullptr);
        EXPECT_EQ(byHeadset->getHeadbandId(), "");
        host.answer(service->getPmsId(), reply, result);
        completion = awaitOnly();
        EXPECT_EQ(completion.status, status);
        ASSERT_NE(completion.config, nullptr);
        EXPECT_TRUE(completion.config->empty());
        EXPECT_EQ(completion.recent, nullptr);
    }
}

// The server's operator key names the operator's folder ("OperPath"): a key that is not an
// operator key, given as the reply's key or as its own "_OperatorPk" or "OperPath" parameter,
// refuses the configuration with an ERROR that names it escaped.
TEST_F(ServerServiceTest, OperatorConfigurationWithAKeyThatIsNoOperatorKeyIsRefused) {
    FakeHostLink host;
    // An empty operatorPK and a missing one come to the same thing, the empty key. Eleven digits
    // are refused, while the ten digits of 4294967295 pass in the second loop.
    const struct {
        std::string attributes;
        // Parameters sent by the server are kept in preference to derived ones, so a good
        // operatorPK of 7 is not enough: an _OperatorPk or OperPath parameter would take its place
        // and has to pass the check as well.
        std::string params;
        // The tail of the expected log text. Backslashes are doubled and the decoded carriage
        // return and line feed appear as \r\n, so a key from the reply cannot start a new line in
        // the log.
        std::wstring named;
    } cases[] = {
        {"operatorPK=\"../../x\"", "", L"operator key \"../../x\""},
        {"operatorPK=\"101&#13;&#10;forged\"", "", L"operator key \"101\\r\\nforged\""},
        {"operatorPK=\"\"", "", L"operator key \"\""},
        {"", "", L"operator key \"\""},
        {"operatorPK=\"12345678901\"", "", L"operator key \"12345678901\""},
        {"operatorPK=\"7\"", "<p name=\"_OperatorPk\" value=\"7/../../x\"/>", L"operator key \"7/../../x\""},
        {"operatorPK=\"7\"", "<p name=\"OperPath\" value=\"vextrel\\oper\\..\\..\\x\"/>",
         L"operator path \"vextrel\\\\oper\\\\..\\\\..\\\\x\""},
        {"operatorPK=\"7\"", "<p name=\"OperPath\" value=\"/tmp/7\"/>", L"operator path \"/tmp/7\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes + " " + c.params);
        // Emptied so that the count of one below belongs to this case and not to the ones before
        // it.
        log->clear();
        service->getOperConfig(L"7");
        ASSERT_NE(host.nextCommand<Vextrel::GetOperatorConfigurationCommand>(), nullptr);
        // The result keeps its default of 1, so the refusal can come from nothing but the key or
        // path. The recent operators are sent too, to show that they are withheld along with the
        // configuration.
        host.answer(service->getPmsId(), "<r><configParams operatorSpokenName=\"Ann\" " + c.attributes + ">" +
                                             c.params +
                                             "</configParams><recentHeadsetOperatorList><o pk=\"1\" "
                                             "spoken=\"One\"/></recentHeadsetOperatorList></r>");
        const auto completion = awaitOnly();
        EXPECT_EQ(completion.name, "getOperConfigComplete");
        EXPECT_EQ(completion.status, 3);
        ASSERT_NE(completion.config, nullptr);
        EXPECT_TRUE(completion.config->empty());
        EXPECT_EQ(completion.recent, nullptr);
        EXPECT_EQ(log->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                       L"Operator configuration refused: the server's " + c.named),
                  1u)
            << log->size();
    }
    // Ten digits and one digit are keys.
    for (const char* key : {"4294967295", "0"}) {
        service->getOperConfig(L"7");
        ASSERT_NE(host.nextCommand<Vextrel::GetOperatorConfigurationCommand>(), nullptr);
        host.answer(service->getPmsId(), std::string("<r><configParams operatorPK=\"") + key + "\"/></r>");
        const auto completion = awaitOnly();
        EXPECT_EQ(completion.status, 0) << key;
        ASSERT_NE(completion.config, nullptr);
        EXPECT_EQ(completion.config->at("OperPath"), std::string("vextrel\\oper\\") + key);
    }
}

TEST_F(ServerServiceTest, ARequestKindBlocksForThirtySecondsUnlessAnswered) {
    FakeHostLink host;
    service->getOperConfig(L"5");
    ASSERT_NE(host.nextCommand<Vextrel::GetOperatorConfigurationCommand>(), nullptr);
    try {
        // Asking by operator key and asking by headset share one entry in the pending table, so
        // either blocks the other.
        service->getOperConfigByHeadsetId("H1", "B1"); // the same kind
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "VoiceClientMgmtSvcConsoleImpl::verifyNoPendingRequest: Previous request still pending");
    }
    // The exception type tells the order of the checks: std::invalid_argument is a logic_error,
    // not a runtime_error, so a complaint about the empty key would fail this line.
    EXPECT_THROW(service->getOperConfig(L""), std::runtime_error) << "the pending check comes first";
    EXPECT_EQ(log->count(L"Previous request still pending for request: 5"), 2u);
    // The request was made at tick 1000. At 30999 its age is 29999 and it still blocks; one tick
    // more makes 30000 and the kind is free. The refused attempts in between do not restart the
    // count.
    ticks += 29999;
    EXPECT_THROW(service->getOperConfig(L"5"), std::runtime_error);
    ticks += 1;
    service->getOperConfig(L"5");
    ASSERT_NE(host.nextCommand<Vextrel::GetOperatorConfigurationCommand>(), nullptr);
    // Another kind is not blocked; a key that is no number is refused.
    EXPECT_THROW(service->getOperList(L""), std::invalid_argument);
    // Caught by hand because the message is checked too. A key refused this way leaves no pending
    // entry, as the request for key 0 right after it goes through.
    try {
        service->getOperList(L"abc");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "PKtoInt: Bad operator PK: abc");
    }
    // Zero is a valid key for the operator list, unlike for storeOperTemplate, which answers it
    // with status 9.
    service->getOperList(L"0");
    EXPECT_EQ(host.nextCommand<Vextrel::GetOperatorTeamCommand>()->getTeamKey(), 0);
}

TEST_F(ServerServiceTest, WithoutTheHostLinkRequestsCompleteAtOnceAndStayAllowed) {
    const struct {
        void (*request)(VoiceClientMgmtSvcConsoleImpl&);
        const char* completion;
        // The three list requests report 2 when the host link is missing, the other four report 3.
        int32_t status;
    } cases[] = {
        {[](VoiceClientMgmtSvcConsoleImpl& s) { s.getTaskList(); }, "taskListComplete", 2},
        {[](VoiceClientMgmtSvcConsoleImpl& s) { s.getOperTeamsList(); }, "operTeamsComplete", 2},
        {[](VoiceClientMgmtSvcConsoleImpl& s) { s.getOperList(L"1"); }, "operListComplete", 2},
        {[](VoiceClientMgmtSvcConsoleImpl& s) { s.getOperConfig(L"1"); }, "getOperConfigComplete", 3},
        {[](VoiceClientMgmtSvcConsoleImpl& s) { s.getTaskPackage(L"4", L"pkg.vad"); }, "taskPackageComplete",
         3},
        {[](VoiceClientMgmtSvcConsoleImpl& s) { s.getAllOperTemplates(L"4", L"t.zip", "bt2"); },
         "templatePackageComplete", 3},
        {[](VoiceClientMgmtSvcConsoleImpl& s) {
             s.storeOperConfig(L"4", {{"a", "1"}});
         },
         "storeOperConfigComplete", 3},
    };
    for (const auto& c : cases) {
        // The second round proves that a failed hand-over leaves nothing pending: otherwise the
        // repeated request would throw, or in the case of storeOperConfig be dropped without a
        // completion.
        for (int twice = 0; twice < 2; ++twice) {
            c.request(*service);
            // No waiting here: when the hand-over fails, the completion is delivered before the
            // request call returns.
            const auto completion = callback->only();
            callback->clear();
            EXPECT_EQ(completion.name, c.completion);
            EXPECT_EQ(completion.status, c.status) << c.completion;
            EXPECT_EQ(completion.list, nullptr);
            EXPECT_EQ(completion.config, nullptr);
        }
    }
    // Seven kinds of request, twice each, log one failed look-up or more apiece, which makes at
    // least 14.
    EXPECT_GE(log->count(L"Failed to get Harborstaple pmsid, status: "), 14u);

    // A service without a logger and without a callback. The missing callback is reported by an
    // exception, since there is nobody to receive a completion.
    VoiceClientMgmtSvcConsoleImpl lonely(nullptr, pms, L"Proxy");
    try {
        lonely.getTaskList();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "VoiceClientMgmtSvcConsoleImpl::verifyCallback: No callback objects registered");
    }
    // The constructor accepts "http" and "Proxy" as its last argument and throws for "https".
    EXPECT_THROW(VoiceClientMgmtSvcConsoleImpl(nullptr, pms, L"https"), std::runtime_error);
}

TEST_F(ServerServiceTest, ReportsReachTheHostLinkAsTheirMessages) {
    // No node exists yet, so the look-up fails, is repeated after each of twenty pauses, and the
    // report finally returns false.
    EXPECT_FALSE(service->notifyStartupReady());
    EXPECT_EQ(lookupPauses.load(), 20);
    EXPECT_EQ(log->count(L"  retry count: 20"), 1u);
    EXPECT_FALSE(service->sendActionCommand());
    EXPECT_EQ(lookupPauses.load(), 20) << "only the start-up message looks again";

    // Created only now, because the checks above need the look-up to fail.
    FakeHostLink host;
    const struct {
        bool (*report)(VoiceClientMgmtSvcConsoleImpl&);
        uint16_t type;
        // The start-up message is the one report here sent with priority 1; the others use 0.
        uint16_t priority;
    } cases[] = {
        {[](VoiceClientMgmtSvcConsoleImpl& s) { return s.notifyStartupReady(); }, 8000, 1},
        {[](VoiceClientMgmtSvcConsoleImpl& s) { return s.sendActionCommand(); }, 1026, 0},
        {[](VoiceClientMgmtSvcConsoleImpl& s) { return s.notifyBluetoothChange(); }, 1020, 0},
        {[](VoiceClientMgmtSvcConsoleImpl& s) { return s.notifyPrinterStatusChange(); }, 1021, 0},
        {[](VoiceClientMgmtSvcConsoleImpl& s) { return s.notifyIpAddressChange(true); }, 1022, 0},
        {[](VoiceClientMgmtSvcConsoleImpl& s) { return s.notifyIpAddressChange(false); }, 1023, 0},
        {[](VoiceClientMgmtSvcConsoleImpl& s) { return s.notifyDcPowerChange(); }, 1025, 0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.report(*service)) << c.type;
        const PMS_MSG_HEADER header = host.next();
        EXPECT_EQ(header.msgType, c.type);
        EXPECT_EQ(header.priority, c.priority);
        // These reports have no payload: the message type says everything, which is why an address
        // change has two types, 1022 for true and 1023 for false.
        EXPECT_EQ(header.dataLen, 0);
        EXPECT_EQ(header.srcPmsId, service->getPmsId());
    }

    // A terminal command from another node is relayed with its source kept.
    uint16_t other = 0;
    ASSERT_EQ(PMS_connect("other", 16, &other), 0u);
    // Converted to the base class pointer before parking, because std::any remembers the exact
    // type and the receiver asks for a shared_ptr to TerminalCommand.
    const int32_t token = PMS_Park(
        std::any(std::shared_ptr<Vextrel::TerminalCommand>(Vextrel::GetTeamListCommand::create(2, nullptr))));
    // Sent to the service and not to the host link; that it turns up at the host link is the relay
    // under test.
    ASSERT_EQ(PMS_send(other, service->getPmsId(), 1018, &token, sizeof token, 0), 0u);
    uint16_t source = 0;
    ASSERT_NE(host.nextCommand<Vextrel::GetTeamListCommand>(&source), nullptr);
    // With the service's own id here, the host link could not tell which node had asked.
    EXPECT_EQ(source, other);
    PMS_disconnect(other);
}

TEST_F(ServerServiceTest, StoredConfigurationsAndTemplatesAreConfirmedByTheirResults) {
    FakeHostLink host;
    service->storeOperConfig(L"42", {{"b", "2"}, {"a", "1"}});
    const auto config = host.nextCommand<Vextrel::SendOperatorConfigurationCommand>();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getOperatorPK(), "42");
    EXPECT_EQ(config->getProperties(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    // Storing differs from the get requests in this: a second call while one is pending does not
    // throw, and it brings no completion either.
    service->storeOperConfig(L"42", {}); // still pending: dropped without a word to the caller
    EXPECT_TRUE(callback->completions().empty());
    // One stored configuration but three confirmations: the second and third arrive with nothing
    // pending and are still reported. A result of 1 means success, while 0 and -1 both become
    // status 9.
    for (const auto& [result, status] : std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {0, 9}, {-1, 9}}) {
        // The payload is the result itself, not a token of a parked object.
        ASSERT_EQ(PMS_send(host.id, service->getPmsId(), 1007, &result, sizeof result, 0), 0u);
        const auto completion = awaitOnly();
        EXPECT_EQ(completion.name, "storeOperConfigComplete");
        EXPECT_EQ(completion.status, status) << result;
    }

    testsupport::TempDir dir("server-templates");
    // The word is the file name without the "42_" in front and the extension behind, so this file
    // gives "Stop sign". Its three bytes 1, 2, 3 become AQID in Base64.
    testsupport::writeFile(dir / "42_Stop sign.bt2", std::string("\x01\x02\x03", 3));
    service->storeOperTemplate(L"42", widen(dir / "42_Stop sign.bt2"), "bt2");
    service->storeOperTemplate(L"42", widen(dir / "42_Stop sign.bt2"), "bt2"); // not refused
    for (int i = 0; i < 2; ++i) {
        const auto templates = host.nextCommand<Vextrel::SendTemplateCommand>();
        ASSERT_NE(templates, nullptr);
        EXPECT_EQ(templates->getTemplates(),
                  (Vextrel::SendTemplateCommand::Templates{{"Stop sign", "AQID"}}));
    }
    const int32_t confirmed = 1;
    // Two uploads were handed over, but one confirmation gives one completion.
    ASSERT_EQ(PMS_send(host.id, service->getPmsId(), 1008, &confirmed, sizeof confirmed, 0), 0u);
    EXPECT_EQ(awaitOnly().status, 0);
    // A bad key is reported here as a completion with status 9, made before the call returns, and
    // not as an exception. A file that cannot be read ends the same way.
    for (const wchar_t* key : {L"0", L"abc"}) {
        service->storeOperTemplate(key, widen(dir / "42_Stop sign.bt2"), "bt2");
        EXPECT_EQ(callback->only().status, 9) << narrow(key);
        callback->clear();
    }
    service->storeOperTemplate(L"42", widen(dir / "missing.bt2"), "bt2");
    EXPECT_EQ(callback->only().status, 9);
}

// Asks for the team list until the service has handed over its share of requests; a refusal
// (the kind is pending) is asked again.
class Requester : public DidaruzuDovodoro::OSIL::Thread {
public:
    Requester(VoiceClientMgmtSvcConsoleImpl& service, int requests)
        : Thread(nullptr, "requester"), m_service(service), m_requests(requests) {}
    // Joined in this class's destructor, because run() uses members that are gone once the base
    // class destructor starts.
    ~Requester() override { join(); }
    std::atomic<int> refusals{0};

protected:
    uint32_t run() override {
        // The count rises only after a call that did not throw, so a refused request is repeated
        // and each thread ends with exactly its share handed over.
        for (int sent = 0; sent < m_requests;) {
            try {
                m_service.getOperTeamsList();
                ++sent;
            } catch (const std::runtime_error&) {
                ++refusals;
                // Gives the processor away so that the threads which must answer the pending
                // request can run.
                sched_yield();
            }
        }
        return 0;
    }

private:
    VoiceClientMgmtSvcConsoleImpl& m_service;
    const int m_requests;
};

TEST_F(ServerServiceTest, EightRequestersAgainstTheProcessingThread) {
    FakeHostLink host;
    constexpr int REQUESTERS = 8;
    constexpr int EACH = 5;
    std::vector<std::unique_ptr<Requester>> requesters;
    for (int i = 0; i < REQUESTERS; ++i) {
        requesters.push_back(std::make_unique<Requester>(*service, EACH));
        requesters.back()->start();
    }
    // One request of the kind is out at a time: each answer lets the next one through.
    for (int i = 0; i < REQUESTERS * EACH; ++i) {
        ASSERT_NE(host.nextCommand<Vextrel::GetTeamListCommand>(), nullptr) << i;
        host.answer(service->getPmsId(), "<r><teamList><t pk=\"1\" spoken=\"Red\"/></teamList></r>");
        // The callback is not cleared in this loop, so the number to wait for grows with it: after
        // the first answer one completion, after the last one 40.
        ASSERT_TRUE(callback->waitFor(static_cast<size_t>(i + 1))) << i;
    }
    for (auto& requester : requesters)
        EXPECT_TRUE(requester->join(10000));
    const auto completions = callback->completions();
    ASSERT_EQ(completions.size(), static_cast<size_t>(REQUESTERS * EACH));
    for (const auto& completion : completions)
        EXPECT_EQ(itemsOf(completion.list), (Items{{"1", "Red", ""}}));
    // All 40 requests have been answered and the threads joined, so a look without waiting is
    // enough to find a surplus message.
    EXPECT_EQ(host.next(nullptr, 0).msgType, 0) << "nothing more was handed over";
}

class ServerDownloadTest : public ServerServiceTest {
protected:
    // Declared before the server, which serves files from it: members are built in this order and
    // destroyed in reverse, so the folder outlives the server.
    testsupport::TempDir dir{"server-downloads"};
    testsupport::FakeMgmtServer server{{.folder = dir.str(), .files = dir.str()}};
};

std::string md5Of(const std::string& bytes) {
    unsigned char digest[16];
    DidaruzuDovodoro::OSIL::md5Digest(bytes.data(), bytes.size(), digest);
    static const char* const HEX = "0123456789ABCDEF";
    std::string text;
    // The high half of a byte comes first, so 0x3F gives "3F". The braces make a string of these
    // two characters; parentheses would mean a repeat count and a character.
    for (unsigned char b : digest)
        text += std::string{HEX[b >> 4], HEX[b & 15]};
    return text;
}

// Over an earlier package: one that passes its digest replaces it; one refused by its digest (or
// an empty body) leaves it byte for byte; a failed transfer deletes it.
TEST_F(ServerDownloadTest, TaskPackagesAreDownloadedAndCheckedAgainstTheirDigest) {
    ASSERT_TRUE(server.ready());
    // The two packages differ in length and in content, so a file partly overwritten would match
    // neither.
    const std::string package(20000, 'p');
    const std::string earlier(5000, 'e');
    testsupport::writeFile(dir / "pkg.vad", package);
    enum Outcome { NEW, EARLIER, NONE };
    const struct {
        std::string url;
        std::string md5;
        int32_t status;
        Outcome outcome;
    } cases[] = {
        {server.url("/pkg.vad?file=pkg.vad"), md5Of(package), 0, NEW},
        {server.url("/pkg.vad?file=pkg.vad"), "", 0, NEW},                 // no digest: a warning
        {server.url("/pkg.vad?file=pkg.vad"), md5Of("other"), 4, EARLIER}, // a wrong digest
        {server.url("/empty?status=200"), md5Of(package), 4, EARLIER},     // no body
        {server.url("/missing?status=404&body=gone"), md5Of(package), 3, NONE},
    };
    std::filesystem::create_directories(dir / "tasks"); // made by getTaskPackage before the load
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.md5);
        const std::string destination = dir / "tasks/pick.vad";
        // Written anew for each case, since the case before may have replaced or deleted it.
        testsupport::writeFile(destination, earlier);
        auto item = actionstest::makeTaskItem(c.url, 20000, c.md5);
        item->setPackagePath(widen(destination));
        const int32_t token = PMS_Park(std::any(item));
        // The item goes straight into the service's own queue as message 1002, so this test needs
        // no host-link node.
        EXPECT_EQ(service->postMessage(1002, &token, sizeof token), 0);
        const auto completion = awaitOnly();
        EXPECT_EQ(completion.name, "taskPackageComplete");
        EXPECT_EQ(completion.status, c.status);
        EXPECT_EQ(testsupport::fileExists(destination), c.outcome != NONE);
        if (c.outcome != NONE) {
            // Compared inside EXPECT_TRUE so that a failure does not print thousands of
            // characters.
            EXPECT_TRUE(testsupport::readFile(destination) == (c.outcome == NEW ? package : earlier))
                << (c.outcome == NEW ? "the package arrives whole" : "the earlier package stays as it was");
        }
        // Counts the folder's entries, so a temporary file left behind by the download would be
        // noticed, even after a failure.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "tasks"),
                                std::filesystem::directory_iterator()),
                  c.outcome != NONE ? 1 : 0)
            << "nothing beside the package";
    }
    // The wrong digest and the empty body get as far as the check. The 404 fails in the transfer
    // and never reaches it.
    EXPECT_EQ(log->count(L"TASKLOAD: Failed to verify taskpackage downloaded to "), 2u);
    // A parked value of another type.
    const int32_t wrong = PMS_Park(std::any(7));
    // Posting succeeds because the parked type is examined only when the message is processed. The
    // mismatch is then logged and no completion follows.
    EXPECT_EQ(service->postMessage(1002, &wrong, sizeof wrong), 0);
    EXPECT_TRUE(log->waitFor(L"Unexpected type received: "));
    EXPECT_TRUE(callback->completions().empty());
}

// The download policy of task packages against a server that is busy a few times, and one that
// has not got the file.
TEST_F(ServerDownloadTest, ABusyServerIsRetriedUntilItAnswersAndANotFoundIsNot) {
    ASSERT_TRUE(server.ready());
    std::vector<uint32_t> pauses;
    {
        Vextrel::TaskOperLoadRetry policy(log);
        // Records the pauses instead of taking them, which would add up to nine seconds here.
        policy.setPauseFunction([&](uint32_t ms) { pauses.push_back(ms); });
        // Three busy replies and then a good one make four requests but three retries, and
        // attempts() counts the retries.
        Vextrel::HttpResourceMgrRequest request(server.url("/pkg?statuses=503,503,503,200&body=package"),
                                                log);
        // The limit of 64 bytes is well above the seven of "package", so the writer cannot be what
        // ends the transfer.
        Vextrel::MemoryMappedFileWriter writer(64, log);
        EXPECT_TRUE(request.Get(policy, writer));
        EXPECT_EQ(policy.attempts(), 3);
        EXPECT_EQ(pauses, (std::vector<uint32_t>{3000, 3000, 3000}));
        ASSERT_EQ(writer.getBytesWritten(), 7);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(writer.getData()), 7), "package");
        EXPECT_EQ(log->count(L"[retry] Resource Manager get, retrying, attempt = 3"), 1u);
    }
    pauses.clear();
    {
        Vextrel::TaskOperLoadRetry policy(log);
        policy.setPauseFunction([&](uint32_t ms) { pauses.push_back(ms); });
        // No body: a body of a refused reply would end the transfer with a write error first.
        Vextrel::HttpResourceMgrRequest request(server.url("/missing?status=404&body="), log);
        Vextrel::MemoryMappedFileWriter writer(64, log);
        EXPECT_FALSE(request.Get(policy, writer));
        EXPECT_EQ(policy.attempts(), 0);
        EXPECT_TRUE(pauses.empty());
        EXPECT_EQ(
            log->count(L"[retry] Resource Manager get, not retrying, HTTP Error = 404Lib Curl Error = 0"),
            1u);
    }
}

// A download waiting an hour between attempts at a busy server ends when the service stops.
TEST_F(ServerDownloadTest, ShutdownEndsATaskPackageDownloadWaitingBetweenAttempts) {
    ASSERT_TRUE(server.ready());
    // The value is in seconds, so 3600 is the hour between attempts. It is set before the item is
    // posted so that the download finds it.
    ASSERT_GE(getConfigMgr()->setParamValue(0, L"ResourceMgrRetryTimeout", L"3600"), 0);
    std::filesystem::create_directories(dir / "tasks");
    auto item = actionstest::makeTaskItem(server.url("/busy?status=503"), 10, "");
    item->setPackagePath(widen(dir / "tasks/pick.vad"));
    const int32_t token = PMS_Park(std::any(item));
    EXPECT_EQ(service->postMessage(1002, &token, sizeof token), 0);
    // Stopping the service before this line is logged could end the download before it had met the
    // busy server, and the wait between attempts would not be tested.
    EXPECT_TRUE(log->waitFor(L"[Get] Got a server busy error (503)"));
    const auto start = std::chrono::steady_clock::now();
    // The destructor has to wake the waiting download and end the threads; without the wake-up it
    // would be held up for as long as the pause lasts.
    service.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The configuration manager is shared with other tests, which must not inherit the hour.
    getConfigMgr()->deleteParamFromAllSources(L"ResourceMgrRetryTimeout");
    // The fixture holds the log by its own shared pointer, so it can still be read after the
    // service is gone.
    EXPECT_TRUE(log->contains(L"[retry] Resource Manager get, not retrying, retries cancelled"));
    EXPECT_FALSE(log->contains(L"Failed to exit VClientConsoleMgmtProcessing thread"));
}

TEST_F(ServerDownloadTest, TemplateAnswersAreDownloadedToTheirRequestsDestination) {
    ASSERT_TRUE(server.ready());
    FakeHostLink host;
    testsupport::writeFile(dir / "templates.zip", "zip bytes");
    const std::string destination = dir / "out/templates.zip";
    std::filesystem::create_directories(dir / "out");
    // The space in "Stop sign" becomes "$_" in the command, and "Go" comes first there although it
    // was asked for second.
    service->getOperTemplatePackage(L"42", {L"Stop sign", L"Go"}, widen(destination), "bt2");
    const auto command = host.nextCommand<Vextrel::GetVoiceTemplateCommand>();
    ASSERT_NE(command, nullptr);
    // The words as the terminal names their template files, which is how uploads name them.
    EXPECT_EQ(command->getWords(), (std::vector<std::string>{"Go", "Stop$_sign"}));
    const std::string url = server.url("/t.zip?file=templates.zip");
    // The reply gives the address but no destination; the service has to remember that from the
    // request. The size of 9 is the length of "zip bytes".
    host.answer(service->getPmsId(),
                "<r><templateGroup operatorPK=\"42\" version=\"bt2\"><operatorFile url=\"" + url +
                    "\" size=\"9\"/></templateGroup></r>");
    EXPECT_EQ(awaitOnly().status, 0);
    EXPECT_EQ(testsupport::readFile(destination), "zip bytes");

    // Asking for all templates uses the same command with the single word "*".
    service->getAllOperTemplates(L"42", widen(destination), "bt2");
    EXPECT_EQ(host.nextCommand<Vextrel::GetVoiceTemplateCommand>()->getWords(),
              (std::vector<std::string>{"*"}));
    // Without an operatorFile there is nothing to download, so no transfer starts and the earlier
    // file survives, unlike in the 404 case below.
    host.answer(service->getPmsId(), "<r><templateGroup operatorPK=\"42\" version=\"bt2\"/></r>");
    EXPECT_EQ(awaitOnly().status, 10) << "no file location";
    EXPECT_EQ(testsupport::readFile(destination), "zip bytes") << "left untouched";

    service->getAllOperTemplates(L"42", widen(destination), "bt2");
    ASSERT_NE(host.nextCommand<Vextrel::GetVoiceTemplateCommand>(), nullptr);
    host.answer(service->getPmsId(),
                "<r><templateGroup operatorPK=\"42\" version=\"bt2\"><operatorFile url=\"" +
                    server.url("/gone?status=404") + "\" size=\"9\"/></templateGroup></r>");
    EXPECT_EQ(awaitOnly().status, 3);
    EXPECT_FALSE(testsupport::fileExists(destination)) << "a failed download leaves no file";
}

TEST_F(ServerDownloadTest, VoiceModulesArriveInTheWriterOnTheDownloadThread) {
    ASSERT_TRUE(server.ready());
    const std::string module(5000, 'm');
    testsupport::writeFile(dir / "VoiceModule_en_US_2.module", module);
    // No host-link command is involved: the caller supplies the address itself. The module of 5000
    // bytes fills the stated size exactly, which is still accepted.
    service->getVoiceModule(widen(server.url("/v?file=VoiceModule_en_US_2.module")), 5000);
    auto completion = awaitOnly();
    EXPECT_EQ(completion.status, 0);
    ASSERT_NE(completion.module, nullptr);
    ASSERT_EQ(completion.module->getBytesWritten(), 5000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(completion.module->getData()), 5000), module);

    // Larger than the writer takes: the 200 reply did not give a module (7); a 404: any status but
    // 200 (3). Neither hands a module over.
    const struct {
        std::string url;
        // The room given to the writer: 100 bytes cannot hold the 5000 of the module, so a
        // successful reply still ends in a failure.
        uint32_t size;
        int32_t status;
    } failures[] = {{server.url("/v?file=VoiceModule_en_US_2.module&x=100"), 100, 7},
                    {server.url("/v?status=404&body=none"), 5000, 3}};
    for (const auto& failure : failures) {
        service->getVoiceModule(widen(failure.url), failure.size);
        completion = awaitOnly();
        EXPECT_EQ(completion.status, failure.status) << failure.url;
        EXPECT_EQ(completion.module, nullptr);
    }
    // A download still waiting between attempts is replaced without waiting it out.
    service->getVoiceModule(widen(server.url("/v?status=503")), 10);
    // Ends the retries of the download at the busy server, which then completes with status 3
    // instead of sitting out its pause.
    service->cancelVoiceModuleRetries();
    EXPECT_EQ(awaitOnly().status, 3);
}

} // namespace
