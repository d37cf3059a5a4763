// How results reach the requester: delivered responses (1004, or 1074 for the time request),
// the query commands' empty failure responses, the store statuses (1007, 1008), the bare state
// completion, the time applied to the clock, and a command whose body throws.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/ListingCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/OperatorConfigCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/SendHeadsetInfoCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalMessageCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TimeCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/tests/CommandsTestSupport.h"

#include <functional>
#include <typeinfo>

using namespace Vextrel;
using commandstest::MgmtCommandTest;
using commandstest::parseReply;

namespace {

TEST_F(MgmtCommandTest, ResponsesAreParkedAndSentAsTheCommandAsks) {
    auto reply = parseReply("<r><teamList><t pk=\"1\" spoken=\"one\"/></teamList></r>");
    auto command = GetTeamListCommand::create(4, nullptr);
    // Delivery parks the response object, sends the requester a message that leads to it, and
    // marks the command as answered. The command's onResult depends on that mark.
    EXPECT_TRUE(reply->getCommandResponse()->deliver(command, requester));
    EXPECT_TRUE(command->wasResponseDelivered());
    auto message = receive();
    ASSERT_TRUE(message);
    EXPECT_EQ(PMS_MSG_HC_COMMAND_RESPONSE, message->header.msgType);
    EXPECT_EQ(0, message->header.priority);
    // Unparking takes the object that belongs to this message, and the cast proves that it is the
    // parsed response with its own class, not a copy of the base.
    auto teams = std::dynamic_pointer_cast<GetTeamListResponse>(unparkResponse(*message));
    ASSERT_TRUE(teams);
    EXPECT_EQ(1u, teams->getTeams().size());

    auto time = parseReply("<r><setTime><date>2026-01-02</date></setTime></r>");
    // The command, not the response, chooses the message type and priority: a time request asks
    // for its own type and priority 1, where the others use 0. A reply with just a date is enough
    // for a response.
    EXPECT_TRUE(time->getCommandResponse()->deliver(RequestTimeCommand::create(nullptr, 4), requester));
    message = receive();
    ASSERT_TRUE(message);
    EXPECT_EQ(PMS_MSG_HC_TIME_RESPONSE, message->header.msgType);
    EXPECT_EQ(1, message->header.priority);
    EXPECT_TRUE(std::dynamic_pointer_cast<RequestTimeResponse>(unparkResponse(*message)));
}

TEST_F(MgmtCommandTest, AResponseNobodyCanReceiveDoesNotStayParked) {
    // Weak pointers watch the responses without keeping them alive. If the parking place still
    // held one after a failed send, its pointer would not expire.
    std::weak_ptr<TerminalCommandResponse> config;
    std::weak_ptr<TerminalCommandResponse> tasks;
    {
        auto reply = parseReply("<r><configParams/></r>");
        config = reply->getCommandResponse();
        // With a command but no valid receiver the send fails and deliver reports it; the parked
        // response must then be taken back.
        EXPECT_FALSE(reply->getCommandResponse()->deliver(
            GetOperatorConfigurationCommand::create(1, 4, nullptr), PMS_INVALID_ID_NUM));
        auto other = parseReply("<r><taskList/></r>");
        tasks = other->getCommandResponse();
        // Without a command there is nobody to answer, and that counts as success. The response
        // must not be parked in this case either.
        EXPECT_TRUE(other->getCommandResponse()->deliver(nullptr, PMS_INVALID_ID_NUM));
        // The same for the failure path: the empty response that onResult makes has no receiver
        // and must not cause trouble. The call itself returns nothing to check.
        GetTeamListCommand::create(4, nullptr)->onResult(TRANSFER_TIMEOUT_ERR, PMS_INVALID_ID_NUM);
    }
    // The block above has ended, so the replies are gone and any reference still left would be one
    // from the parking place.
    EXPECT_TRUE(config.expired());
    EXPECT_TRUE(tasks.expired());
}

// Each query command answers a failure with an empty response of its class and the status; a
// success sends nothing from onResult.
TEST_F(MgmtCommandTest, FailedQueriesReachTheRequesterAsEmptyResponses) {
    // The check gets the base type and has to prove two things: that the response has the class
    // which the requester expects for this query, and that it carries no data.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<TerminalCommand>()> make;
        std::function<bool(const TerminalCommandResponse&)> isExpectedEmpty;
    };
    const Case cases[] = {
        {"teams", [] { return GetTeamListCommand::create(4, nullptr); },
         [](const TerminalCommandResponse& r) {
             auto* typed = dynamic_cast<const GetTeamListResponse*>(&r);
             return typed && typed->getTeams().empty();
         }},
        {"operators", [] { return GetOperatorTeamCommand::create(1, 4, nullptr); },
         [](const TerminalCommandResponse& r) {
             auto* typed = dynamic_cast<const GetOperatorTeamResponse*>(&r);
             return typed && typed->getOperators().empty() && typed->getTeamKey().empty();
         }},
        {"task package", [] { return GetTaskPackageCommand::create(1, 4, nullptr); },
         [](const TerminalCommandResponse& r) {
             // For the task package the class alone is checked; its content is not looked at here.
             return dynamic_cast<const GetTaskPackageResponse*>(&r) != nullptr;
         }},
        {"task list", [] { return GetTaskPackageListingCommand::create(4, nullptr); },
         [](const TerminalCommandResponse& r) {
             auto* typed = dynamic_cast<const GetTaskPackageListingResponse*>(&r);
             return typed && typed->getTaskPackages().empty();
         }},
        {"templates", [] { return GetVoiceTemplateCommand::create(1, "1", 4, nullptr); },
         [](const TerminalCommandResponse& r) {
             auto* typed = dynamic_cast<const GetVoiceTemplateResponse*>(&r);
             return typed && typed->getWords().empty() && typed->getSize() == 0;
         }},
        {"configuration", [] { return GetOperatorConfigurationCommand::create(1, 4, nullptr); },
         [](const TerminalCommandResponse& r) {
             auto* typed = dynamic_cast<const GetOperatorConfigurationResponse*>(&r);
             return typed && typed->getConfigParams().empty() && typed->getRecentHeadsetOperators()->empty();
         }},
        {"configuration by headset",
         [] { return GetOperatorConfigByHeadsetIDCommand::create("h", "", 4, nullptr); },
         [](const TerminalCommandResponse& r) {
             // Both configuration queries answer with the same class, so a requester handles them
             // alike.
             return dynamic_cast<const GetOperatorConfigurationResponse*>(&r) != nullptr;
         }},
        {"time", [] { return RequestTimeCommand::create(nullptr, 4); },
         [](const TerminalCommandResponse& r) {
             return dynamic_cast<const RequestTimeResponse*>(&r) != nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three different failures show that the status is passed on as it is and not folded into
        // one general error. Each round uses a new command, so no earlier result can influence it.
        for (const int32_t status : {TRANSFER_TIMEOUT_ERR, TRANSFER_FAILURE, TRANSFER_FORBIDDEN}) {
            auto command = c.make();
            command->onResult(status, requester);
            EXPECT_EQ(status, command->getStatus());
            auto message = receive();
            ASSERT_TRUE(message);
            // This holds for the time request too: its failure arrives as an ordinary command
            // response with priority 0, although its real answer has its own message type and
            // priority 1.
            EXPECT_EQ(PMS_MSG_HC_COMMAND_RESPONSE, message->header.msgType);
            EXPECT_EQ(0, message->header.priority);
            auto response = unparkResponse(*message);
            ASSERT_TRUE(response);
            EXPECT_EQ(status, response->getStatus());
            EXPECT_TRUE(c.isExpectedEmpty(*response));
        }
        // Checked after all three rounds: each failure has sent exactly one message, as each round
        // received one and none is left.
        EXPECT_TRUE(nothingWaiting());
    }
    // The lambdas have different types, so each is wrapped to let the braced list have one element
    // type. The configuration queries are not in this list because for them a success without a
    // delivered response is an answer of its own, which the next test covers.
    for (auto make : {std::function<std::shared_ptr<TerminalCommand>()>(
                          [] { return GetTeamListCommand::create(4, nullptr); }),
                      std::function<std::shared_ptr<TerminalCommand>()>(
                          [] { return GetTaskPackageCommand::create(1, 4, nullptr); }),
                      std::function<std::shared_ptr<TerminalCommand>()>(
                          [] { return RequestTimeCommand::create(nullptr, 4); })}) {
        auto command = make();
        command->onResult(TRANSFER_SUCCESS, requester);
        EXPECT_EQ(TRANSFER_SUCCESS, command->getStatus());
    }
    EXPECT_TRUE(nothingWaiting());
}

// The host link's order for a reply: deliver (when there is a response), then onResult.
TEST_F(MgmtCommandTest, AConfigurationRequestGetsExactlyOneAnswer) {
    auto answered = GetOperatorConfigurationCommand::create(5, 4, nullptr);
    // Building the document opens a new exchange and clears the delivered mark, so it has to come
    // before deliver.
    answered->toXml();
    parseReply("<r><configParams operatorPK=\"5\"/></r>")->getCommandResponse()->deliver(answered, requester);
    // The mark set by deliver keeps this call silent. In the reverse order onResult would find no
    // delivery and send a failure response, and the requester would get two answers.
    answered->onResult(TRANSFER_SUCCESS, requester);
    auto message = receive();
    ASSERT_TRUE(message);
    auto config = std::dynamic_pointer_cast<GetOperatorConfigurationResponse>(unparkResponse(*message));
    ASSERT_TRUE(config);
    EXPECT_EQ(TRANSFER_SUCCESS, config->getStatus());
    EXPECT_EQ("5", config->getOperatorPK());
    EXPECT_TRUE(nothingWaiting());

    // An action queue alone: no configuration came, so the requester learns of a failure.
    for (auto command :
         {std::shared_ptr<TerminalCommand>(GetOperatorConfigurationCommand::create(5, 4, nullptr)),
          std::shared_ptr<TerminalCommand>(
              GetOperatorConfigByHeadsetIDCommand::create("h", "b", 4, nullptr))}) {
        // Both ways of asking for a configuration must follow the same rule, so each goes through
        // the full exchange.
        command->toXml();
        EXPECT_TRUE(parseReply("<r><actionQueue/></r>")->getActionQueue());
        // The transfer itself succeeded, but no configuration was delivered. The command turns the
        // success into TRANSFER_FAILURE, both in its own status and in the empty response, so that
        // the requester does not wait for an answer that will not come.
        command->onResult(TRANSFER_SUCCESS, requester);
        EXPECT_EQ(TRANSFER_FAILURE, command->getStatus());
        message = receive();
        ASSERT_TRUE(message);
        auto failed = unparkResponse(*message);
        ASSERT_TRUE(std::dynamic_pointer_cast<GetOperatorConfigurationResponse>(failed));
        EXPECT_EQ(TRANSFER_FAILURE, failed->getStatus());
        EXPECT_TRUE(nothingWaiting());
    }

    // A resend starts afresh: the earlier delivery does not count for the new exchange.
    answered->toXml();
    EXPECT_FALSE(answered->wasResponseDelivered());
}

TEST_F(MgmtCommandTest, StoresReportTheirStatusAndTheStateCommandCompletesBare) {
    // Success and failure use the same message type; they differ in the 32-bit status that the
    // message carries.
    for (const int32_t status : {TRANSFER_SUCCESS, TRANSFER_TIMEOUT_ERR}) {
        SendTemplateCommand::create(1, "1", 4, nullptr)->onResult(status, requester);
        auto message = receive();
        ASSERT_TRUE(message);
        EXPECT_EQ(PMS_MSG_HC_TEMPLATES_STORED, message->header.msgType);
        EXPECT_EQ(status, message->int32());
        SendOperatorConfigurationCommand::create("1", 4, nullptr)->onResult(status, requester);
        message = receive();
        ASSERT_TRUE(message);
        EXPECT_EQ(PMS_MSG_HC_OPER_CONFIG_STORED, message->header.msgType);
        EXPECT_EQ(status, message->int32());
    }
    // This command sends the requester a message without any data, even after a failure. Whoever
    // needs the outcome has to read it from the command's status.
    auto state = SendTerminalStateCommand::create(4, nullptr);
    state->onResult(TRANSFER_HOST_NOT_REACHABLE, requester);
    EXPECT_EQ(TRANSFER_HOST_NOT_REACHABLE, state->getStatus());
    auto message = receive();
    ASSERT_TRUE(message);
    EXPECT_EQ(PMS_MSG_HC_COMMAND_RESPONSE, message->header.msgType);
    EXPECT_EQ(0u, message->data.size());
    // Without a valid requester the status is stored and no message goes out.
    state->onResult(TRANSFER_SUCCESS, PMS_INVALID_ID_NUM);
    EXPECT_TRUE(nothingWaiting());
    // The base commands store their status and tell nobody.
    auto message2 = SendTerminalMessageCommand::create(4, 3, nullptr);
    message2->onResult(TRANSFER_FORBIDDEN, requester);
    EXPECT_EQ(TRANSFER_FORBIDDEN, message2->getStatus());
    EXPECT_TRUE(nothingWaiting());
}

// A headset report whose address cannot be written: the send step completes it with -101.
class BadAddressReport : public SendHeadsetInfoCommand {
public:
    BadAddressReport() : SendHeadsetInfoCommand(4, HeadsetInfo{}, nullptr) {}
    // The real body is added first, so the exception leaves a document that is already partly
    // built. The four digits "0011" are too few for an address, which makes formatBluetoothAddress
    // throw.
    void addBody(tinyxml2::XMLDocument& document) override {
        SendHeadsetInfoCommand::addBody(document);
        SendHeadsetInfoCommand::formatBluetoothAddress(L"0011");
    }
    // Counts the calls so that the test can tell completed once from never completed or completed
    // twice.
    void onFinished() override { ++finished; }
    int finished = 0;
};

TEST_F(MgmtCommandTest, ACommandWhoseBodyThrowsIsCompletedWithASystemError) {
    auto report = std::make_shared<BadAddressReport>();
    // The exception does not reach the caller. The result is empty, the status is set to
    // TRANSFER_SYSTEM_ERR and the finishing hook has run, so a command that could not be written
    // is not left open.
    EXPECT_FALSE(report->toXmlOrComplete(requester));
    EXPECT_EQ(TRANSFER_SYSTEM_ERR, report->getStatus());
    EXPECT_EQ(1, report->finished);

    auto waited = std::make_shared<BadAddressReport>();
    auto success = std::make_shared<DidaruzuDovodoro::OSIL::Event>(true, false);
    auto failure = std::make_shared<DidaruzuDovodoro::OSIL::Event>(true, false);
    // With events attached a failed build must also wake whoever waits on them: the failure event
    // is set, the success event stays unset, and the hook still runs once. Waiting with a timeout
    // of 0 just polls the state.
    waited->setCompletionEvents(success, failure);
    EXPECT_TRUE(waited->hasCompletionEvents());
    EXPECT_FALSE(waited->toXmlOrComplete(requester));
    EXPECT_TRUE(failure->waitForSingle(0));
    EXPECT_FALSE(success->waitForSingle(0));
    EXPECT_EQ(1, waited->finished);

    const auto fine = GetTeamListCommand::create(4, nullptr)->toXmlOrComplete(requester);
    ASSERT_TRUE(fine);
    EXPECT_NE(std::string::npos, fine->find("<getTeamList/>"));
    // Covers all three builds above, as nothing was received in between: a body that throws does
    // not send the requester a message, and neither does a good one.
    EXPECT_TRUE(nothingWaiting());
}

TEST_F(MgmtCommandTest, CompletionEventsSignalSuccessOrFailure) {
    // Each outcome gets new events, so one that was set in the first round cannot pass for a
    // signal in the second.
    for (const bool ok : {true, false}) {
        auto command = GetTeamListCommand::create(4, nullptr);
        auto success = std::make_shared<DidaruzuDovodoro::OSIL::Event>(true, false);
        auto failure = std::make_shared<DidaruzuDovodoro::OSIL::Event>(true, false);
        command->signalCompletion(ok); // no events yet: nothing to set
        command->setCompletionEvents(success, failure);
        command->signalCompletion(ok);
        EXPECT_EQ(ok, success->waitForSingle(0));
        EXPECT_EQ(!ok, failure->waitForSingle(0));
    }
    auto halfSet = GetTeamListCommand::create(4, nullptr);
    // Null events still count as attached, because what is remembered is that they were set.
    // Signalling must skip the null ones instead of using them.
    halfSet->setCompletionEvents(nullptr, nullptr);
    halfSet->signalCompletion(true);
    EXPECT_TRUE(halfSet->hasCompletionEvents());
    // Retrying is off until setRetryOnFailure turns it on, so a command with events attached is
    // not repeated by default.
    EXPECT_FALSE(halfSet->isRetryAllowed());
    halfSet->setRetryOnFailure(true);
    EXPECT_TRUE(halfSet->isRetryAllowed());
}

TEST_F(MgmtCommandTest, ATimeResponseSetsTheZoneAndThenTheClock) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    auto reply = parseReply(
        "<r><setTime><date>2026-03-08</date><time>12:34:56</time><timezone><dst>1</dst>"
        "<utbias>-60</utbias><standardbias>0</standardbias><standarddate>00-10-00-05</standarddate>"
        "<standardtime>03:00</standardtime><daylightbias>-60</daylightbias>"
        "<daylightdate>00-03-00-05</daylightdate><daylighttime>02:00</daylighttime></timezone>"
        "</setTime></r>",
        logger);
    auto time = std::dynamic_pointer_cast<RequestTimeResponse>(reply->getCommandResponse());
    ASSERT_TRUE(time);
    // Stops the test on failure, with the log as explanation, because the clock and zone values
    // below mean nothing if they were not applied.
    ASSERT_TRUE(time->setDateAndTime()) << logger->dump();
    EXPECT_EQ(1u, logger->count(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                L"[RequestTimeResponse]setDateAndTime Successfully set"))
        << logger->dump();
    RTC_TIME now{};
    ASSERT_EQ(0, RTC_GetTime(&now));
    // The clock counts years from 2000, so 2026 reads as 26. The seconds are left out, since the
    // clock may have moved on between setting and reading. Comparing whole vectors shows all the
    // fields at once when one is wrong.
    EXPECT_EQ((std::vector<int>{26, 3, 8, 12, 34}),
              (std::vector<int>{now.year, now.month, now.day, now.hour, now.minute}));
    TIME_ZONE_INFORMATION zone{};
    RTC_GetTimeZoneInfo(&zone);
    // Windows defines the bias as the minutes to add to local time to get UTC, so -60 is a zone
    // one hour ahead of it.
    EXPECT_EQ(-60, zone.Bias);

    // A time the clock refuses: the zone is set, the clock stays.
    auto refused = parseReply("<r><setTime><date>2027-13-40</date><time>00:00:00</time><timezone>"
                              "<utbias>-120</utbias></timezone></setTime></r>",
                              logger);
    // Month 13 and day 40 do not stop the parser: the reply still gives a time response, and the
    // date is refused when it is applied to the clock.
    auto bad = std::dynamic_pointer_cast<RequestTimeResponse>(refused->getCommandResponse());
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->setDateAndTime());
    EXPECT_EQ(1u, logger->count(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                L"[RequestTimeResponse]Unable to set date and time, RTC_SetTime Failed"))
        << logger->dump();
    // The year is still 26 from the first response and not 27, so a refused date leaves the clock
    // as it was.
    ASSERT_EQ(0, RTC_GetTime(&now));
    EXPECT_EQ(26, now.year);
    RTC_GetTimeZoneInfo(&zone);
    // The zone is applied before the clock and is not put back when the clock refuses. A caller
    // that gets false must expect the new zone together with the old time.
    EXPECT_EQ(-120, zone.Bias);
}

} // namespace
