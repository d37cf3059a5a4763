// The compact JSON of replies and notifications, byte for byte, and the notification record.
#include "LoadableModules/RpcModule/CompactJsonWriter.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <ctime>
#include <limits>

namespace {

using RpcModule::JsonAsyncNotification;
using RpcModule::writeCompactJson;

struct WriterCase {
    const char* name;
    Json::Value value;
    std::string expected;
};

Json::Value object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value value(Json::objectValue);
    for (const auto& [name, member] : members)
        value[name] = member;
    return value;
}

TEST(CompactJsonWriterTest, WritesEachKindByTheRules) {
    Json::Value array(Json::arrayValue);
    array.append(1);
    array.append("two");
    array.append(Json::Value());
    const std::string withZero("ab\0cd", 5);
    const WriterCase cases[] = {
        {"two", 2.0, "2.0\n"},
        {"one and a half", 1.5, "1.50\n"},
        {"a tenth", 0.1, "0.10\n"},
        {"a real with digits left", 12345.678, "12345.6780\n"},
        {"a third keeps all digits", 1.0 / 3.0, "0.3333333333333333\n"},
        {"negative", -2.5, "-2.50\n"},
        {"zero", 0.0, "0.0\n"},
        {"large exponent", 1e20, "1.000000000000000e+20\n"},
        {"small exponent", 1.5e-7, "1.500000000000000e-07\n"},
        {"64-bit integer", Json::Value(Json::Int64(-9007199254740993)), "-9007199254740993\n"},
        {"64-bit unsigned", Json::Value(Json::UInt64(18446744073709551615ull)), "18446744073709551615\n"},
        {"words", object({{"a", true}, {"b", false}, {"c", Json::Value()}}),
         "{\"a\":true,\"b\":false,\"c\":null}\n"},
        {"array", array, "[1,\"two\",null]\n"},
        {"empty containers",
         object({{"x", Json::Value(Json::arrayValue)}, {"y", Json::Value(Json::objectValue)}}),
         "{\"x\":[],\"y\":{}}\n"},
        {"raw UTF-8", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", "\"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\"\n"},
        {"named escapes", "\"\\\b\f\n\r\t/", "\"\\\"\\\\\\b\\f\\n\\r\\t/\"\n"},
        {"other control bytes upper-case hex", "\x01\x1F\x7F", "\"\\u0001\\u001F\x7F\"\n"},
        {"a string ends at its first zero byte",
         Json::Value(withZero.data(), withZero.data() + withZero.size()), "\"ab\"\n"},
        {"members in byte order", object({{"result", 1}, {"id", 2}, {"error", 3}, {"Z", 4}, {"\xC3\xA9", 5}}),
         "{\"Z\":4,\"error\":3,\"id\":2,\"result\":1,\"\xC3\xA9\":5}\n"},
    };
    for (const WriterCase& c : cases)
        EXPECT_EQ(c.expected, writeCompactJson(c.value)) << c.name;
}

// What JSON cannot hold is written as what it can: a client's bytes that are no UTF-8 as
// U+FFFD, in values and in member names; a real that is infinite or NaN as null.
TEST(CompactJsonWriterTest, InvalidTextsAndNonFiniteRealsBecomeValidJson) {
    const std::string replacement = "\xEF\xBF\xBD";
    const WriterCase cases[] = {
        {"a stray continuation byte", "a\x80z", "\"a" + replacement + "z\"\n"},
        {"a lead byte cut short", "a\xE2\x82", "\"a" + replacement + "\"\n"},
        {"a lead byte before ASCII", "\xC3(", "\"" + replacement + "(\"\n"},
        {"an overlong encoding", "\xC0\xAF", "\"" + replacement + "\"\n"},
        {"an encoded surrogate", "\xED\xA0\x80", "\"" + replacement + "\"\n"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"" + replacement + "\"\n"},
        {"bytes no UTF-8 uses", "\xFE\xFF", "\"" + replacement + replacement + "\"\n"},
        {"valid text beside invalid keeps its bytes", "\xC3\xA9\x80\n",
         "\"\xC3\xA9" + replacement + "\\n\"\n"},
        {"a member name", object({{"\xFFid", 1}}), "{\"" + replacement + "id\":1}\n"},
        {"infinity", std::numeric_limits<double>::infinity(), "null\n"},
        {"minus infinity", -std::numeric_limits<double>::infinity(), "null\n"},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), "null\n"},
        {"inside an object", object({{"x", std::numeric_limits<double>::infinity()}, {"y", 1.5}}),
         "{\"x\":null,\"y\":1.50}\n"},
    };
    for (const WriterCase& c : cases)
        EXPECT_EQ(c.expected, writeCompactJson(c.value)) << c.name;
}

TEST(CompactJsonWriterTest, StyledTextIsIndentedOverLines) {
    EXPECT_EQ("\"log_msg\"\n", RpcModule::writeStyledJson("log_msg"));
    EXPECT_EQ("{\n   \"id\" : 3\n}\n", RpcModule::writeStyledJson(object({{"id", 3}})));
}

TEST(JsonAsyncNotificationTest, TextIsTopicCommaAndCompactBodyInNameOrder) {
    const auto before = static_cast<Json::Int64>(std::time(nullptr));
    JsonAsyncNotification notification("system", "heartbeat");
    notification.addMember("zeta", "last");
    notification.addMember("count", uint32_t(4000000000u));
    notification.addMember("delta", int32_t(-3));
    notification.addMember("ok", true);
    notification.addMember("ratio", 0.5f);
    notification.addMember("ratio", 1.5f); // a name set twice keeps the last value
    notification.addMember("list", Json::Value(Json::arrayValue));
    const Json::Value& body = notification.body();
    ASSERT_TRUE(body["time"].isInt64());
    EXPECT_GE(body["time"].asInt64(), before);
    const std::string expected =
        "system,{\"count\":4000000000,\"delta\":-3,\"list\":[],\"ok\":true,\"ratio\":1.50,"
        "\"subtype\":\"heartbeat\",\"tickcount\":" +
        std::to_string(body["tickcount"].asUInt()) + ",\"time\":" + std::to_string(body["time"].asInt64()) +
        ",\"zeta\":\"last\"}\n";
    EXPECT_EQ(expected, notification.toString());
}

} // namespace
