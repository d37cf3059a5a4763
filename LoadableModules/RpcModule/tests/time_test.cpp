// The "time" namespace: the clock and time-zone text under several zones, and "set_time" raised
// through the real scripting method registry.
#include "LoadableModules/DataStream/DataStreamServiceV1Impl.h"
#include "LoadableModules/RpcModule/handlers/RpcTime.h"
#include "LoadableModules/RpcModule/tests/RpcConfigTestSupport.h"
#include "LoadableModules/ScriptingInterface/MethodRegistry.h"
#include "LoadableModules/ScriptingInterface/json/JsonMethodRequest.h"
#include "LoadableModules/ScriptingInterface/json/JsonMethodResponse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using rpcconfigtest::answersTrue;
using rpcconfigtest::json;

// TZ for one test, restored after it.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneGuard() {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_old;
};

const std::string SET_TIME_REQUEST =
    R"({"method":"notifySetTimeHandled","id":7,"params":[1000,"UTC+01:00 STD",4600,"UTC+02:00 DST"]})";

class TimeTest : public ::testing::Test {
protected:
    TimeTest() {
        rig.directory->registerService(
            DidaruzuDovodoro::Scripting::MethodRegistryServiceV1::REGISTRATION_NAME, registry);
        rig.directory->registerService(DidaruzuDovodoro::DataStream::DataStreamServiceV1::REGISTRATION_NAME,
                                       streams);
        handler.emplace(rig.directory, rig.logger, rig.published.function());
        handler->registerMethods(rig.table);
    }

    std::string invoke(const std::string& request) {
        std::string response;
        EXPECT_TRUE(registry->invoke(request, response)) << request;
        return response;
    }

    rpcconfigtest::HandlerRig rig;
    std::shared_ptr<ScriptingInterface::MethodRegistry> registry =
        std::make_shared<ScriptingInterface::MethodRegistry>();
    std::shared_ptr<DataStream::DataStreamServiceV1Impl> streams =
        std::make_shared<DataStream::DataStreamServiceV1Impl>(nullptr);
    std::optional<RpcModule::RpcTime> handler;
};

TEST_F(TimeTest, TimeZoneTextFollowsTheZoneAndItsDaylightTime) {
    const std::time_t january = 1767268800; // 2026-01-01 12:00 UTC
    const std::time_t july = 1783080000;    // 2026-07-03 12:00 UTC
    struct Case {
        const char* zone;
        std::time_t at;
        const char* text;
    };
    const Case cases[] = {
        {"UTC", january, "UTC+00:00 STD"},
        {"UTC", july, "UTC+00:00 STD"},
        {"Asia/Kolkata", january, "UTC+05:30 STD"},
        {"Asia/Kolkata", july, "UTC+05:30 STD"},
        {"America/St_Johns", january, "UTC-03:30 STD"},
        {"America/St_Johns", july, "UTC-02:30 DST"},
        {"Europe/Berlin", july, "UTC+02:00 DST"},
        {"Pacific/Chatham", january, "UTC+13:45 DST"},
    };
    for (const Case& c : cases) {
        ZoneGuard zone(c.zone);
        EXPECT_EQ(handler->timeZoneText(c.at), c.text) << c.zone;
    }
}

TEST_F(TimeTest, GetTimeAnswersTheClockTicksAndZone) {
    for (const char* zoneName : {"UTC", "Asia/Kolkata", "America/St_Johns"}) {
        ZoneGuard zone(zoneName);
        const std::time_t before = std::time(nullptr);
        const Json::Value response = rig.call("time.get_time");
        const std::time_t after = std::time(nullptr);
        const Json::Value& result = response["result"];
        EXPECT_FALSE(response.isMember("error"));
        EXPECT_GE(result["time"].asInt64(), before);
        EXPECT_LE(result["time"].asInt64(), after);
        EXPECT_TRUE(result["tickcount"].isUInt());
        EXPECT_EQ(result["timezone"].asString(), handler->timeZoneText(after)) << zoneName;
    }
    ZoneGuard utc("UTC");
    EXPECT_EQ(rig.call("time.get_time")["result"]["timezone"].asString(), "UTC+00:00 STD");
}

TEST_F(TimeTest, SetTimeHandledPublishesBothClocksAndAnswersOne) {
    EXPECT_EQ(invoke(SET_TIME_REQUEST), R"({"error":null,"id":7,"result":1})");
    ASSERT_EQ(rig.published.count(), 1u);
    std::string topic;
    const Json::Value body = rig.published.body(0, &topic);
    EXPECT_EQ(topic, "time");
    EXPECT_EQ(body["subtype"].asString(), "set_time");
    EXPECT_EQ(body["original"], json(R"({"utc": 1000, "timezone": "UTC+01:00 STD"})"));
    EXPECT_EQ(body["new"], json(R"({"utc": 4600, "timezone": "UTC+02:00 DST"})"));
    // Wire order of the members: names in byte order.
    const std::string text = rig.published.texts()[0];
    EXPECT_NE(
        text.find(
            R"("new":{"timezone":"UTC+02:00 DST","utc":4600},"original":{"timezone":"UTC+01:00 STD","utc":1000})"),
        std::string::npos)
        << text;
}

TEST_F(TimeTest, TimesPast2038StayWhole) {
    invoke(R"({"method":"notifySetTimeHandled","id":1,"params":[2147483647,"a",4102444800,"b"]})");
    ASSERT_EQ(rig.published.count(), 1u);
    const Json::Value body = rig.published.body(0);
    EXPECT_EQ(body["original"]["utc"].asInt64(), 2147483647);
    EXPECT_EQ(body["new"]["utc"].asInt64(), 4102444800LL);
}

TEST_F(TimeTest, RegistrationCountGatesTheNotificationAndNeverDropsBelowZero) {
    EXPECT_EQ(handler->getRegistrationCount(), 1);
    EXPECT_TRUE(answersTrue(rig.call("time.unregister_for_time_events")));
    EXPECT_EQ(invoke(SET_TIME_REQUEST), R"({"error":null,"id":7,"result":1})");
    EXPECT_EQ(rig.published.count(), 0u);

    EXPECT_TRUE(answersTrue(rig.call("time.unregister_for_time_events")));
    EXPECT_EQ(handler->getRegistrationCount(), 0);
    EXPECT_TRUE(answersTrue(rig.call("time.register_for_time_events")));
    EXPECT_EQ(handler->getRegistrationCount(), 1);
    invoke(SET_TIME_REQUEST);
    EXPECT_EQ(rig.published.count(), 1u);
}

TEST_F(TimeTest, StreamOffOrMissingSilencesTheNotification) {
    streams->setStreamStatus(L"DS_TIME_EVENT", false);
    EXPECT_EQ(invoke(SET_TIME_REQUEST), R"({"error":null,"id":7,"result":1})");
    EXPECT_TRUE(rig.logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"DS_TIME_EVENT is currently turned-off"));
    streams->setStreamStatus(L"DS_TIME_EVENT", true);
    rig.directory->deregisterService(streams);
    EXPECT_EQ(invoke(SET_TIME_REQUEST), R"({"error":null,"id":7,"result":1})");
    EXPECT_EQ(rig.published.count(), 0u);
}

TEST_F(TimeTest, MissingOrMistypedParamsAnswerAnErrorAndPublishNothing) {
    for (const char* request : {R"({"method":"notifySetTimeHandled","id":1,"params":[1000,"a",4600]})",
                                R"({"method":"notifySetTimeHandled","id":1,"params":["1000","a",4600,"b"]})",
                                R"({"method":"notifySetTimeHandled","id":1,"params":[1000,2,4600,"b"]})"}) {
        const std::string response = invoke(request);
        EXPECT_EQ(response.find(R"("error":null)"), std::string::npos) << response;
        EXPECT_NE(response.find(R"("result":null)"), std::string::npos) << response;
    }
    EXPECT_EQ(rig.published.count(), 0u);
}

TEST_F(TimeTest, DestructionDeregistersAndAHeldMethodNoLongerReachesTheHandler) {
    const auto held = registry->find("notifySetTimeHandled");
    ASSERT_TRUE(held);
    handler.reset();
    EXPECT_FALSE(registry->find("notifySetTimeHandled"));

    ScriptingInterface::JsonMethodRequest request(SET_TIME_REQUEST);
    ScriptingInterface::JsonMethodResponse response(request.getId());
    held->invoke(request, response);
    EXPECT_EQ(response.serialize(), R"({"error":null,"id":7,"result":1})");
    EXPECT_EQ(rig.published.count(), 0u);
}

TEST_F(TimeTest, ASecondHandlerLeavesTheFirstOnesMethodInPlace) {
    { RpcModule::RpcTime second(rig.directory, rig.logger, rig.published.function()); }
    invoke(SET_TIME_REQUEST);
    EXPECT_EQ(rig.published.count(), 1u);
}

TEST(TimeWithoutRegistry, LogsThatTheMethodIsUnavailableAndStillAnswersTime) {
    rpcconfigtest::HandlerRig rig;
    RpcModule::RpcTime handler(rig.directory, rig.logger, rig.published.function());
    handler.registerMethods(rig.table);
    EXPECT_TRUE(rig.logger->has(
        DidaruzuDovodoro::LOG_LEVEL_ERROR,
        L"Could not acquire MethodRegistryService. notifySetTimeHandled will be unavailable."));
    EXPECT_TRUE(rig.call("time.get_time")["result"].isMember("time"));
}

} // namespace
