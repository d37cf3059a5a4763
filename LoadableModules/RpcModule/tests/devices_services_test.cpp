// The "env", "audio_path" and "dravo" namespaces: what each method hands its service and answers,
// their parameter errors, and the missing service.
#include "LoadableModules/RpcModule/RpcParams.h"
#include "LoadableModules/RpcModule/handlers/RpcAudioPathMgmt.h"
#include "LoadableModules/RpcModule/handlers/RpcDravoMgr.h"
#include "LoadableModules/RpcModule/handlers/RpcEnvironmentProcessing.h"
#include "LoadableModules/RpcModule/tests/RpcFakes_devices.h"
#include "testing/support/MapEnvironment.h"

#include <gtest/gtest.h>

namespace rpcdevicestest {
namespace {

using DidaruzuDovodoro::EnvironmentServiceV1;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::Audio::AudioInterfaceServiceV1;
using DidaruzuDovodoro::Audio::OmbraPairingServiceV1;
using RpcModule::NOT_CONVERTIBLE_TO_STRING;

// Lists keys whose values cannot be had, as an environment lists dynamic values whose object has gone.
class GappyEnvironment : public testsupport::MapEnvironment {
public:
    using MapEnvironment::MapEnvironment;
    void getKeys(std::vector<std::wstring>& keys) override {
        MapEnvironment::getKeys(keys);
        keys.insert(keys.begin(), L"A.Gone");
        keys.push_back(L"Z.Gone");
    }
};

class RpcEnvTest : public HandlerFixture<RpcModule::RpcEnvironmentProcessing> {
protected:
    RpcEnvTest() { provide<EnvironmentServiceV1>(environment); }
    std::shared_ptr<GappyEnvironment> environment =
        std::make_shared<GappyEnvironment>(std::map<std::wstring, std::wstring>{
            {L"Device.Type", L"T5"}, {L"Operator.Name", L"Zoë"}, {L"Empty", L""}});
};

TEST_F(RpcEnvTest, GetValueAnswersTheValueOrNamesTheKeyItLacks) {
    struct Case {
        std::string params;
        std::string result; // the value, or the error text
        bool found;
    };
    const Case cases[] = {
        {R"(["Device.Type"])", "T5", true},
        {R"(["Operator.Name"])", "Zo\xc3\xab", true},
        {R"(["Empty"])", "", true},
        {R"(["device.type"])", "No entry for key: device.type", false},
        {R"(["A.Gone"])", "No entry for key: A.Gone", false},
        {R"(["Zoë.Key"])", "No entry for key: Zo\xc3\xab.Key", false},
        {"", "No entry for key: ", false},
        {"[]", "No entry for key: ", false},
        {R"({"key": "Device.Type"})", "No entry for key: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const Json::Value response = call("env.get_value", json(c.params));
        if (c.found) {
            EXPECT_EQ(response["result"], Json::Value(c.result));
            EXPECT_FALSE(response.isMember("error"));
        } else {
            EXPECT_EQ(response["error"], Json::Value(c.result));
            EXPECT_TRUE(response.get("result", Json::Value()).isNull());
        }
    }
    EXPECT_EQ(thrownBy("env.get_value", json("[5]")), NOT_CONVERTIBLE_TO_STRING);
}

TEST_F(RpcEnvTest, KeysComeInTheServiceOrderAndValuelessOnesAreLeftOut) {
    EXPECT_EQ(call("env.get_keys")["result"],
              json(R"(["A.Gone", "Device.Type", "Empty", "Operator.Name", "Z.Gone"])"));
    EXPECT_EQ(call("env.get_all_values", json("[1]"))["result"],
              json(R"({"Device.Type": "T5", "Empty": "", "Operator.Name": "Zo\u00eb"})"));
}

TEST_F(RpcEnvTest, AnEmptyEnvironmentAnswersTrue) {
    const auto empty = std::make_shared<testsupport::MapEnvironment>();
    provide<EnvironmentServiceV1>(empty);
    EXPECT_TRUE(answeredTrue(call("env.get_keys")));
    EXPECT_TRUE(answeredTrue(call("env.get_all_values")));
}

TEST_F(RpcEnvTest, EveryMethodNeedsTheServiceAtItsCall) {
    EXPECT_EQ(methodNames(),
              (std::vector<std::string>{"env.get_all_values", "env.get_keys", "env.get_value"}));
    withdraw<EnvironmentServiceV1>();
    for (const std::string& method : methodNames())
        EXPECT_EQ(thrownBy(method, json(R"(["Device.Type"])")),
                  "Unable to acquire environment service, cannot get all values")
            << method;
}

class RpcAudioPathTest : public HandlerFixture<RpcModule::RpcAudioPathMgmt> {
protected:
    std::shared_ptr<RecordingAudioInterface> audio = std::make_shared<RecordingAudioInterface>();
};

TEST_F(RpcAudioPathTest, ConnectHandsOverTheIdAndDisconnectTheEmptyOne) {
    provide<AudioInterfaceServiceV1>(audio);
    struct Case {
        std::string method;
        std::string params;
        std::string id;
    };
    const Case cases[] = {
        {"audio_path.simulate_headset_connect", R"(["HS-0042"])", "HS-0042"},
        {"audio_path.simulate_headset_connect", R"(["Zoë", "more"])", "Zo\xc3\xab"},
        {"audio_path.simulate_headset_connect", "[null]", ""},
        {"audio_path.simulate_headset_connect", "[false]", "false"},
        {"audio_path.simulate_headset_disconnect", "", ""},
        {"audio_path.simulate_headset_disconnect", R"(["HS-0042"])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.params);
        audio->ids.clear();
        EXPECT_TRUE(answeredTrue(call(c.method, json(c.params))));
        EXPECT_EQ(audio->ids, std::vector<std::string>{c.id});
    }
    audio->ids.clear();
    EXPECT_EQ(thrownBy("audio_path.simulate_headset_connect", json("[5]")), NOT_CONVERTIBLE_TO_STRING);
    EXPECT_TRUE(audio->ids.empty());
}

TEST_F(RpcAudioPathTest, ConnectWithoutAnIdIsRefusedBeforeTheServiceIsSought) {
    // params, and their styled text in the warn line
    const std::pair<std::string, std::wstring> cases[] = {
        {"", L"null\\n"}, {"[]", L"[]\\n"}, {"{}", L"{}\\n"}, {R"("HS-1")", L"\"HS-1\"\\n"}};
    for (const auto& [params, styled] : cases) {
        SCOPED_TRACE(params);
        logger->clear();
        const Json::Value response = call("audio_path.simulate_headset_connect", json(params));
        EXPECT_EQ(response["error"], Json::Value("No param provided to simulate headset connect"));
        EXPECT_EQ(logger->texts(LOG_LEVEL_WARN),
                  std::vector<std::wstring>{L"No param provided to simulate headset connect: " + styled});
    }
    EXPECT_EQ(thrownBy("audio_path.simulate_headset_connect", json(R"(["HS-1"])")),
              "Could not acquire audio interface service");
    EXPECT_EQ(thrownBy("audio_path.simulate_headset_disconnect"),
              "Could not acquire audio interface service");
}

class RpcDravoTest : public HandlerFixture<RpcModule::RpcDravoMgr> {
protected:
    RpcDravoTest() { provide<OmbraPairingServiceV1>(pairing); }
    std::shared_ptr<RecordingPairing> pairing = std::make_shared<RecordingPairing>();
};

TEST_F(RpcDravoTest, TheReadMethodsAnswerThePairingState) {
    pairing->headsetId = "0011AABBCCDD";
    pairing->headbandId = "HB-7";
    pairing->connected = true;
    pairing->enabled = true;
    EXPECT_EQ(call("dravo.get_bluetooth_address")["result"], Json::Value("0011AABBCCDD"));
    EXPECT_EQ(call("dravo.get_headband_id")["result"], Json::Value("HB-7"));
    EXPECT_EQ(call("dravo.is_connected")["result"], Json::Value(true));
    EXPECT_EQ(call("dravo.is_enabled")["result"], Json::Value(true));
    pairing->headsetId.clear();
    pairing->connected = false;
    pairing->enabled = false;
    EXPECT_EQ(call("dravo.get_bluetooth_address")["result"], Json::Value(""));
    EXPECT_EQ(call("dravo.is_connected")["result"], Json::Value(false));
    EXPECT_EQ(call("dravo.is_enabled")["result"], Json::Value(false));
    EXPECT_TRUE(pairing->calls().empty());
}

TEST_F(RpcDravoTest, SetBluetoothAddressPairsManuallyWithAnUnknownName) {
    EXPECT_TRUE(answeredTrue(call("dravo.set_bluetooth_address", json(R"(["0011AABBCCDD"])"))));
    EXPECT_TRUE(answeredTrue(call("dravo.set_bluetooth_address", json("[null]"))));
    const auto pairings = pairing->pairings();
    ASSERT_EQ(pairings.size(), 2u);
    EXPECT_EQ(pairings[0].address, L"0011AABBCCDD");
    EXPECT_EQ(pairings[0].source, OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL);
    EXPECT_EQ(pairings[0].name, L"unknown");
    EXPECT_EQ(pairings[1].address, L"");

    EXPECT_EQ(thrownBy("dravo.set_bluetooth_address", json("[5]")), NOT_CONVERTIBLE_TO_STRING);
    EXPECT_EQ(pairing->pairings().size(), 2u);
}

TEST_F(RpcDravoTest, TheSettersRefuseMissingParams) {
    for (const char* params : {"", "[]", "{}", "true"}) {
        SCOPED_TRACE(params);
        EXPECT_EQ(call("dravo.set_bluetooth_address", json(params))["error"],
                  Json::Value("No Bluetooth address provided to set"));
        EXPECT_EQ(call("dravo.set_enabled", json(params))["error"],
                  Json::Value("No status provided to setEnabled"));
    }
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No Bluetooth address provided to set: null\\n"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No status provided to setEnabled: []\\n"));
    EXPECT_TRUE(pairing->calls().empty());
}

TEST_F(RpcDravoTest, SetEnabledAndClearPairingReachTheService) {
    for (const char* params : {"[1]", "[0]", "[true]", "[false, 1]"})
        EXPECT_TRUE(answeredTrue(call("dravo.set_enabled", json(params)))) << params;
    EXPECT_EQ(pairing->enabledValues, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(answeredTrue(call("dravo.clear_pairing")));
    EXPECT_EQ(pairing->count("clearPairing"), 1u);
}

TEST_F(RpcDravoTest, EveryMethodNeedsThePairingServiceBeforeItsParams) {
    EXPECT_EQ(methodNames(),
              (std::vector<std::string>{"dravo.clear_pairing", "dravo.get_bluetooth_address",
                                        "dravo.get_headband_id", "dravo.is_connected", "dravo.is_enabled",
                                        "dravo.set_bluetooth_address", "dravo.set_enabled"}));
    withdraw<OmbraPairingServiceV1>();
    for (const std::string& method : methodNames())
        for (const char* params : {"", "[\"0011AABBCCDD\"]"})
            EXPECT_EQ(thrownBy(method, json(params)), "Could not acquire valid Ombra pairing service")
                << method;
    EXPECT_FALSE(logger->contains(L"provided"));
}

} // namespace
} // namespace rpcdevicestest
