// The "config_param" namespace over a parameter service stub and the real configuration manager
// on this test's own data root and registry.
#include "LoadableModules/RpcModule/handlers/RpcConfigParamProcessing.h"
#include "LoadableModules/RpcModule/tests/RpcConfigTestSupport.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using rpcconfigtest::answersTrue;
using rpcconfigtest::json;

[[maybe_unused]] const auto& g_dataRoot = testsupport::processDataRoot();

class FailingConfigParamSvc : public ConfigParamSvcStub {
public:
    bool setParams(int32_t source, const ConfigParamValues& values) override {
        ConfigParamSvcStub::setParams(source, values);
        return false;
    }
};

class ConfigParamTest : public ::testing::Test {
protected:
    ConfigParamTest() : handler(rig.directory, rig.logger) {
        handler.registerMethods(rig.table);
        rig.directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, params);
    }

    rpcconfigtest::HandlerRig rig;
    std::shared_ptr<ConfigParamSvcStub> params = std::make_shared<ConfigParamSvcStub>();
    RpcModule::RpcConfigParamProcessing handler;
};

TEST_F(ConfigParamTest, RegistersItsFourMethods) {
    const auto names = rig.methodNames();
    for (const char* name : {"config_param.get_string_config_param", "config_param.set_string_config_param",
                             "config_param.clear_config_param", "config_param.is_config_param_set"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST_F(ConfigParamTest, SetWritesNameAndValueApartIntoTheChosenSource) {
    struct Case {
        const char* params;
        int source;
        const wchar_t* name;
        const wchar_t* value;
    };
    const Case cases[] = {
        {R"(["LoggingThreshold", "3"])", 7, L"LoggingThreshold", L"3"},
        {R"(["LoggingThreshold", "3", "temp_storage"])", 8, L"LoggingThreshold", L"3"},
        {R"(["A", "v", "unit_tmgr"])", 1, L"A", L"v"},
        {R"(["A", "v", "unit_cfg"])", 2, L"A", L"v"},
        {R"(["A", "v", "task_file"])", 3, L"A", L"v"},
        {R"(["A", "v", "oper_file"])", 5, L"A", L"v"},
        {R"(["A", "v", "oper_cfg"])", 6, L"A", L"v"},
        {R"(["A", "v", "diag_file"])", 7, L"A", L"v"},
        {R"(["A", "v", null])", 7, L"A", L"v"},
        {R"(["A", "v", []])", 7, L"A", L"v"},
        {R"(["A", "v", {}, "ignored"])", 7, L"A", L"v"},
        // The value keeps its equals signs: name and value travel apart.
        {R"(["A", "x=y;B=2"])", 7, L"A", L"x=y;B=2"},
        {R"(["Flag", true])", 7, L"Flag", L"true"},
        {R"(["Name\u00e9", "v\u00e9"])", 7, L"Name\u00e9", L"v\u00e9"},
    };
    for (const Case& c : cases) {
        params->written.clear();
        const Json::Value response = rig.call("config_param.set_string_config_param", json(c.params));
        EXPECT_TRUE(answersTrue(response)) << c.params;
        ASSERT_EQ(params->written.size(), 1u) << c.params;
        EXPECT_EQ(params->written[0].first, c.source) << c.params;
        ASSERT_EQ(params->written[0].second.size(), 1u);
        EXPECT_EQ(params->written[0].second[0].name, c.name) << c.params;
        EXPECT_EQ(params->written[0].second[0].value, c.value) << c.params;
    }
}

TEST_F(ConfigParamTest, SetRefusesBadParamsAndWritesNothing) {
    struct Case {
        const char* params;
        const char* error;     // reply error, or
        const char* exception; // what the method throws
    };
    const Case cases[] = {
        {R"(["LoggingThreshold"])", "set string config param must be provided two params", nullptr},
        {R"([])", "set string config param must be provided two params", nullptr},
        {R"({"name": "a", "value": "b"})", "set string config param must be provided an array", nullptr},
        {R"("LoggingThreshold")", "set string config param must be provided an array", nullptr},
        {R"([null, "3"])", "No provided to set a config param", nullptr},
        {R"([[], "3"])", "No provided to set a config param", nullptr},
        {R"(["A", null])", "No value provided to set a config param", nullptr},
        {R"(["A", {}])", "No value provided to set a config param", nullptr},
        {R"(["", "3"])", "Invalid config param name", nullptr},
        {R"(["A=B", "3"])", "Invalid config param name", nullptr},
        {R"(["A\nB", "3"])", "Invalid config param name", nullptr},
        {R"(["A", "3", "UNIT_CFG"])", nullptr, "Unknown config source provided"},
        {R"(["A", "3", "unit_cfg "])", nullptr, "Unknown config source provided"},
        {R"(["A", 3])", nullptr, "Type is not convertible to string"},
        {R"([3, "3"])", nullptr, "Type is not convertible to string"},
        {R"(["A", "3", 2])", nullptr, "Type is not convertible to string"},
    };
    for (const Case& c : cases) {
        if (c.error) {
            const Json::Value response = rig.call("config_param.set_string_config_param", json(c.params));
            EXPECT_EQ(response["error"].asString(), c.error) << c.params;
            EXPECT_FALSE(response.isMember("result")) << c.params;
        } else {
            EXPECT_EQ(rig.callThrows("config_param.set_string_config_param", json(c.params)), c.exception)
                << c.params;
        }
    }
    EXPECT_TRUE(params->written.empty());
    EXPECT_TRUE(
        rig.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"Unknown config source provided: UNIT_CFG"));
}

TEST_F(ConfigParamTest, SetReportsAFailedWrite) {
    rig.directory->deregisterService(params);
    const auto failing = std::make_shared<FailingConfigParamSvc>();
    rig.directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, failing);
    const Json::Value response = rig.call("config_param.set_string_config_param", json(R"(["A", "1"])"));
    EXPECT_EQ(response["error"].asString(), "API to set param value failed");
    EXPECT_EQ(failing->written.size(), 1u);
}

TEST_F(ConfigParamTest, GetAnswersTheValueOrItsErrors) {
    params->params[L"Greeting"] = L"h\u00e9llo";
    EXPECT_EQ(rig.call("config_param.get_string_config_param", json(R"(["Greeting", "unit_cfg"])"))["result"],
              Json::Value("h\xc3\xa9llo"));
    EXPECT_EQ(rig.call("config_param.get_string_config_param", json(R"(["Missing"])"))["error"].asString(),
              "API to get param value failed");
    for (const char* empty : {"null", "[]", "{}", "\"Greeting\""})
        EXPECT_EQ(rig.call("config_param.get_string_config_param", json(empty))["error"].asString(),
                  "No parameter provided to set a config param")
            << empty;
    EXPECT_EQ(rig.call("config_param.get_string_config_param", json(R"(["A=B"])"))["error"].asString(),
              "Invalid config param name");
    EXPECT_EQ(rig.callThrows("config_param.get_string_config_param", json("[7]")),
              "Type is not convertible to string");
}

TEST_F(ConfigParamTest, WithoutTheParameterServiceGetAndSetThrowButArgumentChecksComeFirstForSet) {
    rig.directory->deregisterService(params);
    const std::string missing = "Could not acquire valid Config param service";
    EXPECT_EQ(rig.callThrows("config_param.get_string_config_param"), missing);
    EXPECT_EQ(rig.callThrows("config_param.get_string_config_param", json(R"(["A"])")), missing);
    EXPECT_EQ(rig.callThrows("config_param.set_string_config_param", json(R"(["A", "1"])")), missing);
    EXPECT_EQ(rig.call("config_param.set_string_config_param", json(R"(["A"])"))["error"].asString(),
              "set string config param must be provided two params");
}

TEST_F(ConfigParamTest, CredentialValuesNeverReachTheLog) {
    rig.logger->clear();
    rig.call("config_param.set_string_config_param", json(R"(["Volume", "loud"])"));
    // Refused params are shown in warnings, credential values masked.
    rig.call("config_param.set_string_config_param", json(R"({"DevicePIN": "9876"})"));
    rig.call("config_param.set_string_config_param", json(R"([null, "Password", "4711"])"));
    EXPECT_TRUE(rig.logger->containsLine(L"set string config param must be provided an array: "));
    EXPECT_TRUE(rig.logger->contains(L"DevicePIN"));
    for (const wchar_t* secret : {L"9876", L"4711"})
        EXPECT_FALSE(rig.logger->contains(secret)) << std::wstring(secret).size();
    // Ordinary values are shown.
    EXPECT_TRUE(rig.logger->contains(L"Volume=loud"));
}

// Secrets (the names of ConfigLineFormat::isCredentialName) are neither read, set nor cleared over
// RPC; ordinary names that merely hold the letters of "key" or "pin" are served.
TEST_F(ConfigParamTest, SecretsAreNeitherReadNorChanged) {
    const wchar_t* const secrets[] = {L"RemoteControlSecret", L"ScriptingSecret", L"WebServerSecret",
                                      L"Bt_SecurityPIN",      L"WifiPassword",    L"remotecontrolsecret"};
    for (const wchar_t* name : secrets)
        params->params[name] = L"s3cr3t";
    rig.logger->clear();
    for (const wchar_t* name : secrets) {
        const std::string text = DidaruzuDovodoro::OSIL::narrow(name);
        SCOPED_TRACE(text);
        struct Call {
            const char* method;
            std::vector<std::string> after; // params after the name
        };
        const Call calls[] = {
            {"config_param.get_string_config_param", {}},
            {"config_param.set_string_config_param", {"changed"}},
            {"config_param.set_string_config_param", {"changed", "temp_storage"}},
            {"config_param.clear_config_param", {}},
            {"config_param.clear_config_param", {"unit_cfg"}},
        };
        for (const Call& c : calls) {
            Json::Value list(Json::arrayValue);
            list.append(text);
            for (const std::string& param : c.after)
                list.append(param);
            const Json::Value response = rig.call(c.method, list);
            EXPECT_EQ(response["error"], "Secret config params cannot be read or changed over RPC")
                << c.method;
            EXPECT_FALSE(response.isMember("result")) << c.method;
        }
        EXPECT_EQ(params->params[name], L"s3cr3t");
        EXPECT_TRUE(rig.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                    std::wstring(L"Refused get of secret config param ") + name));
    }
    EXPECT_TRUE(params->written.empty());
    EXPECT_FALSE(rig.logger->contains(L"s3cr3t"));
    EXPECT_FALSE(rig.logger->contains(L"changed"));

    for (const wchar_t* name : {L"UsePingForHostReachable", L"KeyboardOnly", L"SiteSurvey_Ping_HostID"}) {
        params->params[name] = L"1";
        const std::string text = DidaruzuDovodoro::OSIL::narrow(name);
        EXPECT_EQ(rig.call("config_param.get_string_config_param", json("[\"" + text + "\"]"))["result"], "1")
            << text;
        EXPECT_TRUE(
            answersTrue(rig.call("config_param.set_string_config_param", json("[\"" + text + "\", \"0\"]"))))
            << text;
    }
}

class ConfigMgrBackedTest : public ConfigParamTest {
protected:
    void SetUp() override { manager = getConfigMgr(); }
    std::shared_ptr<ConfigMgr> manager;
};

TEST_F(ConfigMgrBackedTest, IsSetSearchesAllSourcesOrTheNamedOne) {
    ASSERT_GE(
        manager->setParamValue(CONFIG_SOURCE_TASK_FILE, std::wstring(L"IsSetTaskOnly"), std::wstring(L"v")),
        0);
    ASSERT_GE(
        manager->setParamValue(CONFIG_SOURCE_UNIT_CFG, std::wstring(L"IsSetOneChar"), std::wstring(L"x")), 0);
    ASSERT_GE(
        manager->setParamValue(CONFIG_SOURCE_UNIT_CFG, std::wstring(L"IsSetLong"), std::wstring(200, L'y')),
        0);
    struct Case {
        const char* params;
        bool set;
    };
    const Case cases[] = {
        {R"(["IsSetTaskOnly"])", true},
        {R"(["IsSetTaskOnly", "task_file"])", true},
        {R"(["IsSetTaskOnly", "unit_cfg"])", false},
        {R"(["IsSetOneChar"])", true},
        {R"(["IsSetLong", "unit_cfg"])", true},
        {R"(["IsSetAbsent"])", false},
        {R"(["IsSetAbsent", null])", false},
    };
    for (const Case& c : cases) {
        const Json::Value response = rig.call("config_param.is_config_param_set", json(c.params));
        EXPECT_FALSE(response.isMember("error")) << c.params;
        EXPECT_EQ(response["result"], Json::Value(c.set)) << c.params;
    }
}

TEST_F(ConfigMgrBackedTest, ClearDeletesFromOneSourceOrFromAll) {
    manager->setParamValue(CONFIG_SOURCE_UNIT_CFG, std::wstring(L"ClearMe"), std::wstring(L"2"));
    manager->setParamValue(CONFIG_SOURCE_TASK_FILE, std::wstring(L"ClearMe"), std::wstring(L"3"));

    EXPECT_TRUE(answersTrue(rig.call("config_param.clear_config_param", json(R"(["ClearMe", "unit_cfg"])"))));
    std::wstring value;
    EXPECT_EQ(manager->getStringParamFromSource(L"ClearMe", CONFIG_SOURCE_UNIT_CFG, value), PARAM_NOT_FOUND);
    EXPECT_EQ(manager->getStringParamFromSource(L"ClearMe", CONFIG_SOURCE_TASK_FILE, value), CONFIG_SUCCESS);
    EXPECT_EQ(value, L"3");

    manager->setParamValue(CONFIG_SOURCE_OPER_CFG, std::wstring(L"ClearMe"), std::wstring(L"6"));
    EXPECT_TRUE(answersTrue(rig.call("config_param.clear_config_param", json(R"(["ClearMe"])"))));
    EXPECT_EQ(manager->getStringParam(L"ClearMe", value), PARAM_NOT_FOUND);

    // A name no source holds is no failure.
    EXPECT_TRUE(answersTrue(rig.call("config_param.clear_config_param", json(R"(["ClearNeverSet"])"))));
    EXPECT_TRUE(
        answersTrue(rig.call("config_param.clear_config_param", json(R"(["ClearNeverSet", "oper_cfg"])"))));
}

// The configuration manager keeps a secret that a client asks to clear; whether one is set may
// be asked.
TEST_F(ConfigMgrBackedTest, ASecretIsNotClearedButItsPresenceIsAnswered) {
    ASSERT_GE(manager->setParamValue(CONFIG_SOURCE_UNIT_CFG, std::wstring(L"RemoteControlSecret"),
                                     std::wstring(L"r3m0te")),
              0);
    for (const char* params : {R"(["RemoteControlSecret"])", R"(["RemoteControlSecret", "unit_cfg"])"})
        EXPECT_EQ(rig.call("config_param.clear_config_param", json(params))["error"],
                  "Secret config params cannot be read or changed over RPC")
            << params;
    std::wstring value;
    EXPECT_EQ(manager->getStringParamFromSource(L"RemoteControlSecret", CONFIG_SOURCE_UNIT_CFG, value),
              CONFIG_SUCCESS);
    EXPECT_EQ(value, L"r3m0te");
    EXPECT_EQ(rig.call("config_param.is_config_param_set", json(R"(["RemoteControlSecret"])"))["result"],
              true);
    EXPECT_EQ(rig.call("config_param.is_config_param_set", json(R"(["ScriptingSecret"])"))["result"], false);
    EXPECT_FALSE(rig.logger->contains(L"r3m0te"));
}

TEST_F(ConfigMgrBackedTest, ClearAndIsSetRefuseMissingOrBadParams) {
    for (const char* method : {"config_param.clear_config_param", "config_param.is_config_param_set"}) {
        const std::string countError = std::string(method) == "config_param.clear_config_param"
                                           ? "Clear string config param must be provided 1 param"
                                           : "isConfigParamSet must be provided 1 param";
        for (const char* empty : {"null", "[]", R"({"name": "x"})", "\"x\""})
            EXPECT_EQ(rig.call(method, json(empty))["error"].asString(), countError)
                << method << " " << empty;
        EXPECT_EQ(rig.call(method, json(R"(["A=B"])"))["error"].asString(), "Invalid config param name")
            << method;
        EXPECT_EQ(rig.callThrows(method, json(R"(["x", "Unit_Cfg"])")), "Unknown config source provided")
            << method;
        EXPECT_EQ(rig.callThrows(method, json("[1]")), "Type is not convertible to string") << method;
    }
}

TEST_F(ConfigMgrBackedTest, TooLongANameEndsInTheFailureTexts) {
    Json::Value list(Json::arrayValue);
    list.append(std::string(300, 'n'));
    EXPECT_EQ(rig.call("config_param.clear_config_param", list)["error"].asString(),
              "Failed to delete config param from sources.");
    EXPECT_EQ(rig.call("config_param.is_config_param_set", list)["error"].asString(),
              "Failed to check for config param from sources.");
    EXPECT_TRUE(rig.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                L"Failed to delete config param from sources. Err: -204"));
    EXPECT_TRUE(rig.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                L"Failed to check for config param from sources. Err: -204"));
}

} // namespace
