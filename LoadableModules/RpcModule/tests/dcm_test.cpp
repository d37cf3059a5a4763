// The "dcm" namespace: client log lines at their levels, escaped, and the data streams switched
// through the real data-stream service.
#include "LoadableModules/DataStream/DataStreamServiceV1Impl.h"
#include "LoadableModules/RpcModule/RpcLogText.h"
#include "LoadableModules/RpcModule/handlers/RpcDcmProcessing.h"
#include "LoadableModules/RpcModule/tests/RpcConfigTestSupport.h"

#include <gtest/gtest.h>

namespace {

using DidaruzuDovodoro::LogLevel;
using rpcconfigtest::answersTrue;
using rpcconfigtest::json;

class DcmTest : public ::testing::Test {
protected:
    DcmTest() : handler(rig.directory, rig.logger, rig.published.function()) {
        handler.registerMethods(rig.table);
        rig.directory->registerService(DidaruzuDovodoro::DataStream::DataStreamServiceV1::REGISTRATION_NAME,
                                       streams);
    }

    rpcconfigtest::HandlerRig rig;
    std::shared_ptr<DataStream::DataStreamServiceV1Impl> streams =
        std::make_shared<DataStream::DataStreamServiceV1Impl>(nullptr);
    RpcModule::RpcDcmProcessing handler;
};

TEST_F(DcmTest, LogWritesOneLineAtTheChosenLevel) {
    struct Case {
        const char* params;
        LogLevel level;
        const wchar_t* line;
    };
    const Case cases[] = {
        {R"(["DCM_INFO", "1a2c", 17, "M"])", DidaruzuDovodoro::LOG_LEVEL_INFO, L"DCM LOG: [tid 1a2c] 17: M"},
        {R"(["DCM_DEBUG", "t", 0, "d", "ignored"])", DidaruzuDovodoro::LOG_LEVEL_DEBUG,
         L"DCM LOG: [tid t] 0: d"},
        {R"(["DCM_WARN", null, 4294967295, ""])", DidaruzuDovodoro::LOG_LEVEL_WARN,
         L"DCM LOG: [tid ] 4294967295: "},
        {R"(["DCM_ERROR", true, 2.9, "e"])", DidaruzuDovodoro::LOG_LEVEL_ERROR, L"DCM LOG: [tid true] 2: e"},
        {R"(["DCM_INFO", "x", true, "b"])", DidaruzuDovodoro::LOG_LEVEL_INFO, L"DCM LOG: [tid x] 1: b"},
        {R"(["DCM_INFO", "x", null, "\u00e9"])", DidaruzuDovodoro::LOG_LEVEL_INFO,
         L"DCM LOG: [tid x] 0: \u00e9"},
    };
    for (const Case& c : cases) {
        rig.logger->clear();
        EXPECT_TRUE(answersTrue(rig.call("dcm.dcm_log", json(c.params)))) << c.params;
        const auto records = rig.logger->records();
        ASSERT_EQ(records.size(), 1u) << c.params;
        EXPECT_EQ(records[0], (testsupport::LogLine{c.level, c.line})) << c.params;
    }
}

TEST_F(DcmTest, LogTextsCannotBreakOrForgeLines) {
    rig.call("dcm.dcm_log",
             json(R"(["DCM_INFO", "a\r\nb", 1, "one\nDCM LOG: [tid x] 2: forged\u0007\u001b[2J\\"])"));
    const auto records = rig.logger->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text,
              L"DCM LOG: [tid a\\r\\nb] 1: one\\nDCM LOG: [tid x] 2: forged\\x07\\x1B[2J\\\\");
}

// A client cannot push the log's history out with a few large messages: each line keeps the
// first RPC_LOG_TEXT_LIMIT characters of its texts and says how long they were.
TEST_F(DcmTest, LogTextsAreBounded) {
    const std::size_t limit = RpcModule::RPC_LOG_TEXT_LIMIT;
    Json::Value params = json(R"(["DCM_INFO", "t", 1])");
    params.append(std::string(1024 * 1024, 'm'));
    EXPECT_TRUE(answersTrue(rig.call("dcm.dcm_log", params)));
    const auto records = rig.logger->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text,
              L"DCM LOG: [tid t] 1: " + std::wstring(limit, L'm') + L" [... 1048576 characters]");

    // A real log message of a few thousand characters is kept whole.
    rig.logger->clear();
    params[3] = std::string(limit, 'k');
    rig.call("dcm.dcm_log", params);
    EXPECT_EQ(rig.logger->records().at(0).text, L"DCM LOG: [tid t] 1: " + std::wstring(limit, L'k'));
}

TEST_F(DcmTest, LogRefusalsAndConversionFailuresWriteNothing) {
    struct Case {
        const char* params;
        const char* error;
        const char* exception;
    };
    const Case cases[] = {
        {R"(["DCM_INFO", "a", 1])", "Invalid number of arguments.", nullptr},
        {R"({"0": "DCM_INFO", "1": "a", "2": 1, "3": "m"})", "Invalid number of arguments.", nullptr},
        {"null", "Invalid number of arguments.", nullptr},
        {R"(["dcm_info", "a", 1, "m"])", "Invalid log threshold value.", nullptr},
        {R"(["DCM_FATAL", "a", 1, "m"])", "Invalid log threshold value.", nullptr},
        {R"(["DCM_INFO", "a", -1, "m"])", nullptr,
         "Negative integer can not be converted to unsigned integer"},
        {R"(["DCM_INFO", "a", "17", "m"])", nullptr, "Type is not convertible to uint"},
        {R"(["DCM_INFO", "a", [1], "m"])", nullptr, "Type is not convertible to uint"},
        {R"(["DCM_INFO", "a", 4294967296, "m"])", nullptr, "integer out of unsigned integer range"},
        {R"(["DCM_INFO", "a", -0.5, "m"])", nullptr, "Real out of unsigned integer range"},
        // Conversions come before the level check.
        {R"(["nolevel", "a", -1, "m"])", nullptr,
         "Negative integer can not be converted to unsigned integer"},
        {R"(["DCM_INFO", 5, 1, "m"])", nullptr, "Type is not convertible to string"},
        {R"(["DCM_INFO", "a", 1, {"m": 1}])", nullptr, "Type is not convertible to string"},
    };
    for (const Case& c : cases) {
        if (c.error)
            EXPECT_EQ(rig.call("dcm.dcm_log", json(c.params))["error"].asString(), c.error) << c.params;
        else
            EXPECT_EQ(rig.callThrows("dcm.dcm_log", json(c.params)), c.exception) << c.params;
    }
    EXPECT_TRUE(rig.logger->lines().empty());
}

TEST_F(DcmTest, LogWithLoggingOffStillAnswersTrue) {
    rig.logger->enabled = false;
    EXPECT_TRUE(answersTrue(rig.call("dcm.dcm_log", json(R"(["DCM_ERROR", "a", 1, "m"])"))));
    EXPECT_TRUE(rig.logger->lines().empty());
}

TEST_F(DcmTest, DsConfigSwitchesStreamsByTheTruthOfItsSecondParam) {
    struct Case {
        const char* params;
        bool on;
    };
    const Case cases[] = {
        {R"(["DS_TTS", false])", false},   {R"(["DS_TTS", 1])", true},        {R"(["DS_TTS", 0])", false},
        {R"(["DS_TTS", "x"])", true},      {R"(["DS_TTS", ""])", false},      {R"(["DS_TTS", [0]])", true},
        {R"(["DS_TTS", null])", false},    {R"(["DS_TTS", {"a": 0}])", true}, {R"(["DS_TTS", {}])", false},
        {R"(["DS_TTS", 0.5, "x"])", true}, {R"(["DS_TTS", 0.0])", false},     {R"(["DS_TTS", true])", true},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(answersTrue(rig.call("dcm.ds_config", json(c.params)))) << c.params;
        EXPECT_EQ(streams->isStreamOn(L"DS_TTS"), c.on) << c.params;
        EXPECT_TRUE(streams->isStreamOn(L"DS_HEART_BEAT"));
    }
    EXPECT_TRUE(answersTrue(rig.call("dcm.ds_config", json(R"(["DS_NOT_A_STREAM", false])"))));
    EXPECT_FALSE(streams->isStreamOn(L"DS_NOT_A_STREAM"));
    EXPECT_EQ(rig.published.count(), 0u);
}

TEST_F(DcmTest, DsConfigErrors) {
    EXPECT_EQ(rig.call("dcm.ds_config", json(R"(["DS_TTS"])"))["error"].asString(),
              "Invalid number of arguments.");
    EXPECT_EQ(rig.call("dcm.ds_config", json(R"({"a": "DS_TTS", "b": false})"))["error"].asString(),
              "Invalid number of arguments.");
    EXPECT_EQ(rig.callThrows("dcm.ds_config", json(R"([1, false])")), "Type is not convertible to string");
    EXPECT_TRUE(streams->isStreamOn(L"DS_TTS"));

    rig.directory->deregisterService(streams);
    EXPECT_EQ(rig.callThrows("dcm.ds_config", json(R"(["DS_TTS", false])")),
              "Could not acquire data stream interface service");
    // The argument count is checked before the service is looked up.
    EXPECT_EQ(rig.call("dcm.ds_config", json(R"(["DS_TTS"])"))["error"].asString(),
              "Invalid number of arguments.");
}

} // namespace
