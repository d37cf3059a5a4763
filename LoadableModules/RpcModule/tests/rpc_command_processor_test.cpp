// The command processor's replies, byte for byte as the communications manager sends them, and
// its log lines.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/RpcModule/CompactJsonWriter.h"
#include "LoadableModules/RpcModule/RpcCommandProcessor.h"
#include "LoadableModules/RpcModule/RpcLogText.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/MapServiceDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using RpcModule::RpcCommandProcessor;

// Feeds request texts to a command processor and compares the reply text and the captured log
// lines with exact expectations. The fixture gives the processor a map-backed directory, a
// capturing logger and a notification sink that does nothing, and adds a few test methods that
// reach branches the built-in ones do not. Requests go through reply(), which also applies the
// compact writer, so a test sees the text a client would. GoogleTest builds a new fixture for each
// test, so log lines and registered methods do not carry over. The last suite needs no processor
// and calls the log text functions directly.
class CommandProcessorTest : public ::testing::Test {
protected:
    CommandProcessorTest()
        : directory(std::make_shared<testsupport::MapServiceDirectory>()),
          logger(std::make_shared<testsupport::CapturingLogger>()),
          processor(directory, logger, [](RpcModule::JsonAsyncNotification&) {}) {
        RpcModule::RpcMethodTable& table = processor.methodTable();
        // Members are set out of order and with reals of different lengths: the reply is expected
        // to sort them (half, tenth, text, two) and to write 2.0, 1.50 and 0.10. The text holds a
        // two-byte UTF-8 character, which stays raw, and the control byte 1F, which is escaped.
        table.registerMethod("test.reals", [](const Json::Value&, Json::Value& response) {
            Json::Value result(Json::objectValue);
            result["two"] = 2.0;
            result["half"] = 1.5;
            result["tenth"] = 0.1;
            result["text"] = "\xC3\xBC\x1F";
            response["result"] = result;
        });
        // Sets an error and a result together; the expected reply keeps the error and shows null
        // in place of 7.
        table.registerMethod("test.fails", [](const Json::Value&, Json::Value& response) {
            response["error"] = "it failed";
            response["result"] = 7;
        });
        // An int does not derive from std::exception, so only a catch-all handler can turn this
        // into a reply.
        table.registerMethod("test.throws_other", [](const Json::Value&, Json::Value&) { throw 42; });
        table.registerMethod("test.echo_params", [](const Json::Value& params, Json::Value& response) {
            response["result"] = params;
        });
    }

    // What the client receives: the compact text, or nothing for a null response.
    std::string reply(const std::string& request) {
        Json::Value response;
        // The length is passed separately, so an empty request arrives as zero bytes. A response
        // that is still null afterwards means that nothing is sent, which reply() shows as an
        // empty string.
        processor.onRequest(request.data(), static_cast<int32_t>(request.size()), response);
        return response.isNull() ? std::string() : RpcModule::writeCompactJson(response);
    }

    // Directory and logger must stay declared before the processor: members are constructed in
    // declaration order, and the processor's initializer takes both.
    std::shared_ptr<testsupport::MapServiceDirectory> directory;
    std::shared_ptr<testsupport::CapturingLogger> logger;
    RpcCommandProcessor processor;
};

TEST_F(CommandProcessorTest, RepliesByteForByte) {
    // Shared by the rows whose text does not parse or whose top level is an array, a string or a
    // number. It has no id member, unlike the other error replies.
    const std::string malformed = "{\"error\":\"Malformed JSON request, cannot parse... Ignoring\"}\n";
    const struct {
        const char* name;
        std::string request;
        std::string expected;
    } cases[] = {
        {"reals, raw UTF-8, \\u001F, member order", R"({"id":1,"method":"test.reals"})",
         "{\"error\":null,\"id\":1,\"result\":{\"half\":1.50,\"tenth\":0.10,\"text\":\"\xC3\xBC\\u001F\","
         "\"two\":2.0}}\n"},
        {"no id: not executed, empty message", R"({"method":"log_msg","params":["x"]})", ""},
        {"null id: not executed", R"({"id":null,"method":"log_msg"})", ""},
        {"null request", "null", ""},
        {"no method", R"({"id":3})", "{\"error\":\"Client RPC has no 'method' member\",\"id\":3}\n"},
        {"method null counts as present", R"({"id":3,"method":null})",
         "{\"error\":\"Provided method is not a string\",\"id\":3,\"result\":null}\n"},
        {"method not a string", R"({"id":"a","method":5})",
         "{\"error\":\"Provided method is not a string\",\"id\":\"a\",\"result\":null}\n"},
        {"unknown method", R"({"id":[1,2],"method":"Log_msg"})",
         "{\"error\":\"No known handler for RPC method: Log_msg\",\"id\":[1,2],\"result\":null}\n"},
        {"log_msg without params answers true", R"({"id":4,"method":"log_msg"})",
         "{\"error\":null,\"id\":4,\"result\":true}\n"},
        {"log_msg with a number", R"({"id":5,"method":"log_msg","params":[5]})",
         "{\"error\":\"RPC: \\\"log_msg\\\"\\n threw an exception: Type is not convertible to "
         "string\",\"id\":5,"
         "\"result\":null}\n"},
        {"an error text nulls the result", R"({"id":6,"method":"test.fails"})",
         "{\"error\":\"it failed\",\"id\":6,\"result\":null}\n"},
        {"a throw of another kind", R"({"id":7,"method":"test.throws_other"})",
         "{\"error\":\"RPC: \\\"test.throws_other\\\"\\n threw an unknow exception "
         "type\",\"id\":7,\"result\":null}\n"},
        {"comments parse", "// first\n{\"id\":8, /* id */ \"method\":\"log_msg\"}",
         "{\"error\":null,\"id\":8,\"result\":true}\n"},
        {"params are passed unchanged", R"({"id":9,"method":"test.echo_params","params":{"k":1.25}})",
         "{\"error\":null,\"id\":9,\"result\":{\"k\":1.250}}\n"},
        {"malformed text", "{\"id\":1,", malformed},
        {"zero bytes", "", malformed},
        {"top-level array", R"([{"id":1,"method":"log_msg"}])", malformed},
        {"top-level text", R"("log_msg")", malformed},
        {"top-level number", "12", malformed},
        // The reader throws past its nesting limit rather than failing.
        {"nested past the reader's limit", std::string(60000, '['), malformed},
        {"invalid UTF-8 echoed as U+FFFD", "{\"id\":\"a\xFF\xC3\",\"method\":\"\xE2\x82\"}",
         "{\"error\":\"No known handler for RPC method: \xEF\xBF\xBD\",\"id\":\"a\xEF\xBF\xBD\xEF\xBF\xBD\","
         "\"result\":null}\n"},
    };
    // The rows run through one processor, so they also show that a malformed or throwing request
    // does not disturb the next. EXPECT lets the remaining rows run after a failure, and the name
    // tells which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, reply(c.request)) << c.name;
}

TEST_F(CommandProcessorTest, AllValidCommandsAreListedInByteOrder) {
    const std::string text = reply(R"({"id":1,"method":"get_all_valid_commands"})");
    std::vector<std::string> names;
    // The expected list is built from the method table itself, so adding a method needs no change
    // here.
    processor.methodTable().getMethodNames(names);
    // An empty table would pass the sorting check and the comparison without showing anything.
    ASSERT_FALSE(names.empty());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    std::string expected = "{\"error\":null,\"id\":1,\"result\":[";
    // The comma goes before every name but the first: names a and b give "a","b".
    for (size_t i = 0; i < names.size(); ++i)
        expected += (i ? ",\"" : "\"") + names[i] + "\"";
    expected += "]}\n";
    EXPECT_EQ(expected, text);
    const auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name); };
    // Both names must be found before their positions are compared, since a missing one yields the
    // end iterator, which counts as later than any name.
    ASSERT_NE(names.end(), at("get_all_valid_commands"));
    ASSERT_NE(names.end(), at("log_msg"));
    EXPECT_LT(at("get_all_valid_commands"), at("log_msg"));
}

TEST_F(CommandProcessorTest, LogLines) {
    // The raw literal carries JSON escapes, which the parser turns into a real carriage return,
    // line feed and bell; the log line must show them as visible text again.
    reply(R"({"id":1,"method":"log_msg","params":["line one\r\nline\u0007two"]})");
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"RPC injected: line one\\r\\nline\\x07two"));
    // A null parameter is logged as empty text, whereas the number 5 further down is an error.
    reply(R"({"id":1,"method":"log_msg","params":[null]})");
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"RPC injected: "));
    // The styled writer's line breaks are shown as \n, as every other: one entry, one line.
    reply(R"({"id":2})");
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Client RPC has no 'method' member: {\\n   \"id\" : 2\\n}\\n"));
    reply(R"({"method":"log_msg"})");
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Client RPC has no 'id' member: {\\n   \"method\" : "
                                            L"\"log_msg\"\\n}\\n treating as a notification"));
    reply("{");
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Malformed JSON request, cannot parse... Ignoring"));
    reply(R"({"id":5,"method":"log_msg","params":[5]})");
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"RPC returning error: RPC: \"log_msg\"\\n threw an exception: "
                                            L"Type is not convertible to string"));
    reply(R"({"id":6,"method":"nothing.here"})");
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No known handler for RPC method: \"nothing.here\"\\n"));
    // Here the line breaks are real bytes between the tokens, so it is the logged request text
    // itself that has to be escaped.
    reply("{\r\n\"id\":7,\r\n\"method\":\"log_msg\"}");
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG,
                            L"Received JSON from client: {\\r\\n\"id\":7,\\r\\n\"method\":\"log_msg\"}"));
    // The logger is not cleared within this test, so the check covers the lines of all the
    // requests above.
    for (const auto& line : logger->lines())
        EXPECT_EQ(line.find_first_of(L"\r\n"), std::wstring::npos) << line;
}

// A client's large texts leave a bounded mark in the log: every line that shows one keeps its first
// RPC_LOG_TEXT_LIMIT characters and says how long it was.
TEST_F(CommandProcessorTest, LogLinesOfLargeRequestsAreBounded) {
    const std::string big(1024 * 1024, 'x');
    // The big text sits in a different place each time: a logged message, a method name, a request
    // without an id, one without a method, and a parameter after a credential name. Each takes
    // another path to the log.
    const std::string requests[] = {
        R"({"id":1,"method":"log_msg","params":[")" + big + R"("]})",
        R"({"id":2,"method":")" + big + R"("})",
        R"({"method":"log_msg","params":[")" + big + R"("]})",
        R"({"params":[")" + big + R"("],"id":3})",
        R"({"id":4,"method":"test.echo_params","params":["Password",")" + big + R"("]})",
    };
    for (const std::string& request : requests) {
        logger->clear();
        reply(request);
        // Without a captured line the loop below would check nothing and pass.
        ASSERT_GT(logger->size(), 0u);
        // The 200 characters leave room for the fixed wording around the shortened text and for
        // the length mark.
        for (const auto& line : logger->lines())
            EXPECT_LT(line.size(), RpcModule::RPC_LOG_TEXT_LIMIT + 200) << line.substr(0, 80);
    }
    logger->clear();
    reply(requests[0]);
    // The length in the mark is that of the message, 1024 * 1024 = 1048576, and not of the whole
    // request around it.
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"RPC injected: " +
                                                std::wstring(RpcModule::RPC_LOG_TEXT_LIMIT, L'x') +
                                                L" [... 1048576 characters]"));
}

TEST_F(CommandProcessorTest, DebugLinesMaskCredentialValues) {
    const std::string plain = R"({"id":1,"method":"log_msg","params":["hello"]})";
    reply(plain);
    // A request that names no credential must be logged unchanged, which shows that masking is
    // selective.
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_DEBUG, L"Received JSON from client: " + DidaruzuDovodoro::OSIL::widen(plain)));
    // Covers two forms: a value that follows a credential's name in the parameter list, and a
    // member whose own name marks it.
    reply(R"({"id":2,"method":"test.echo_params","params":["Password","hunter2"],"secret":"s3"})");
    const std::vector<std::wstring> debug = logger->texts(LOG_LEVEL_DEBUG);
    // Calling back() on an empty vector is undefined, so the test stops here if no DEBUG line was
    // captured.
    ASSERT_FALSE(debug.empty());
    EXPECT_NE(std::wstring::npos, debug.back().find(L"Password")) << debug.back();
    EXPECT_EQ(std::wstring::npos, debug.back().find(L"hunter2")) << debug.back();
    EXPECT_EQ(std::wstring::npos, debug.back().find(L"s3")) << debug.back();
}

} // namespace

namespace {

// The texts of the communications manager's DEBUG lines: masked, escaped and bounded, the
// compact writer's closing line feed kept (the notification line's ">" stands after it).
TEST(RpcLogTextTest, RequestsRepliesAndNotificationsAsLogLinesShowThem) {
    using RpcModule::loggableJsonText;
    using RpcModule::loggableReplyText;
    EXPECT_EQ(loggableJsonText("system,{\"b\":2}\n"), "system,{\"b\":2}\n");
    // Read through the C++ escapes, the input holds two backslashes and the result four. Doubling
    // them keeps a backslash the client sent apart from one that the escaping adds. The line break
    // in the middle becomes visible text, unlike the closing line feed above.
    EXPECT_EQ(loggableJsonText("{\"a\":\"x\\\\y\"}\r\n{\"forged\":1}"),
              "{\"a\":\"x\\\\\\\\y\"}\\r\\n{\"forged\":1}");
    EXPECT_EQ(loggableJsonText("{\"params\":[\"Pass\\u0077ord\",\"hunter2\"]}").find("hunter2"),
              std::string::npos);
    const std::string request =
        R"({"id":1,"method":"config_param.get_string_config_param","params":["WifiKey"]})";
    // The reply alone does not say that its result is secret; only the request names WifiKey,
    // which is why both are passed. Seven characters come back as eight asterisks, so the mask
    // does not mirror the length here.
    EXPECT_EQ(loggableReplyText("{\"error\":null,\"id\":1,\"result\":\"hunter2\"}\n", request),
              "{\"error\":null,\"id\":1,\"result\":\"********\"}\n");
    const std::string big =
        "{\"error\":null,\"id\":1,\"result\":\"" + std::string(1024 * 1024, 'r') + "\"}\n";
    const std::string shown = loggableReplyText(big, R"({"id":1,"method":"x"})");
    EXPECT_LT(shown.size(), RpcModule::RPC_LOG_TEXT_LIMIT + 64);
    // The count is 1048576 for the text plus 31 characters before it and 2 after it, 1048609 in
    // all; the closing line feed is not counted. The mark with its leading space and that line
    // feed is 26 characters long.
    EXPECT_EQ(shown.substr(shown.size() - 26), " [... 1048609 characters]\n");
}

} // namespace
