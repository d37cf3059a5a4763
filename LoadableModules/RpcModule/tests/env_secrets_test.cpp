// The "env" namespace holds to the rule of the configuration parameters: a value under a
// credential's name is never answered over RPC.
#include "LoadableModules/RpcModule/handlers/RpcEnvironmentProcessing.h"
#include "LoadableModules/RpcModule/tests/RpcConfigTestSupport.h"
#include "testing/support/MapEnvironment.h"

#include <gtest/gtest.h>

namespace {

using rpcconfigtest::json;

// Puts one credential, Radio.WpaKey, among three environment values, registers the handler's
// methods in the table and asks through each of them. The credential's value must stay out of the
// answers and the log, while its name may appear in both.
TEST(EnvironmentSecrets, AreAnsweredAsKeysTheEnvironmentLacks) {
    rpcconfigtest::HandlerRig rig;
    const auto environment =
        std::make_shared<testsupport::MapEnvironment>(std::map<std::wstring, std::wstring>{
            {L"Device.Type", L"T5"}, {L"Radio.WpaKey", L"s3cr3t"}, {L"Keypad.Layout", L"qwerty"}});
    rig.directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
    RpcModule::RpcEnvironmentProcessing handler(rig.directory, rig.logger);
    handler.registerMethods(rig.table);

    EXPECT_EQ(rig.call("env.get_value", json(R"(["Radio.WpaKey"])"))["error"],
              "No entry for key: Radio.WpaKey");
    // Keypad.Layout also contains "Key", so a rule that refused each name with that substring
    // would fail here.
    EXPECT_EQ(rig.call("env.get_value", json(R"(["Keypad.Layout"])"))["result"], "qwerty");
    EXPECT_EQ(rig.call("env.get_all_values")["result"],
              json(R"({"Device.Type": "T5", "Keypad.Layout": "qwerty"})"));
    // The names are no secret.
    EXPECT_EQ(rig.call("env.get_keys")["result"],
              json(R"(["Device.Type", "Keypad.Layout", "Radio.WpaKey"])"));
    // The client gets only the missing-entry text, so the log is where a refusal can be told from
    // a key that is absent.
    EXPECT_TRUE(rig.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                L"Refused get of secret environment value Radio.WpaKey"));
    EXPECT_FALSE(rig.logger->contains(L"s3cr3t"));
}

} // namespace
