// The RPC handlers in the real host against a pyzmq client: secrets stay unread and unchanged,
// large client texts leave the rolling log's history in place, and every reply is JSON a strict
// parser reads.
#include "LoadableModules/RpcModule/RpcLogText.h"
#include "LoadableModules/RpcModule/tests/RpcHostFixture.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/LinePeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rpchosttest {
namespace {

const char* const UNIT_CFG_KEY = "HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_CFG";
const char* const SECRET_REFUSED = "Secret config params cannot be read or changed over RPC";

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string request(int id, const std::string& method, const std::string& params) {
    return "{\"id\":" + std::to_string(id) + ",\"method\":" + quoted(method) + ",\"params\":" + params + "}";
}

// The registry value as the host's configuration manager stores it ("name"="value", as bvreg
// prints it), or the tool's failure.
std::string registryValue(const std::string& key, const std::string& name) {
    const testsupport::RunResult result = testsupport::run({BVREG_TOOL, "get", key, name}, {}, PEER_BOUND);
    return result.exitCode == 0 ? result.output : "<bvreg failed: " + result.output + ">";
}

class RpcHandlersHost : public RpcHostTest {};

TEST_F(RpcHandlersHost, SecretsAreNeitherReadNorChangedOverRpc) {
    // In the parameter service the handler reads, and in the configuration manager's store.
    ASSERT_NO_FATAL_FAILURE(
        startHost({.probeParams = moduleConfigItem("RemoteControlSecret", "r3m0te-param") +
                                  moduleConfigItem(SCRIPTING_SECRET_PARAM, "scr1pt-param") +
                                  moduleConfigItem("UsePingForHostReachable", "1")}));
    ASSERT_EQ(
        testsupport::run({BVREG_TOOL, "set", UNIT_CFG_KEY, "RemoteControlSecret", "sz", "r3m0te-stored"}, {},
                         PEER_BOUND)
            .exitCode,
        0);
    const auto client = requester(requestEndpoint());
    const std::string refused = "{\"error\":\"" + std::string(SECRET_REFUSED) + "\",";
    int id = 0;
    for (const char* name : {"RemoteControlSecret", SCRIPTING_SECRET_PARAM}) {
        SCOPED_TRACE(name);
        for (const std::string& text :
             {request(++id, "config_param.get_string_config_param", "[" + quoted(name) + "]"),
              request(++id, "config_param.set_string_config_param",
                      "[" + quoted(name) + ",\"changed-by-rpc\"]"),
              request(++id, "config_param.set_string_config_param",
                      "[" + quoted(name) + ",\"changed-by-rpc\",\"unit_cfg\"]"),
              request(++id, "config_param.clear_config_param", "[" + quoted(name) + "]")}) {
            const std::string reply = call(*client, text);
            EXPECT_EQ(reply.rfind(refused, 0), 0u) << text << " answered " << reply;
            EXPECT_EQ(reply.find("-param"), std::string::npos) << reply;
        }
    }
    // Whether one is set may be asked; an ordinary name holding "Ping" is read.
    EXPECT_EQ(call(*client, request(1, "config_param.is_config_param_set", R"(["RemoteControlSecret"])")),
              "{\"error\":null,\"id\":1,\"result\":true}\n");
    EXPECT_EQ(
        call(*client, request(2, "config_param.get_string_config_param", R"(["UsePingForHostReachable"])")),
        "{\"error\":null,\"id\":2,\"result\":\"1\"}\n");

    // Nothing reached the parameter service's set, and the store still holds its value.
    EXPECT_EQ(registryValue(UNIT_CFG_KEY, "RemoteControlSecret"),
              "\"RemoteControlSecret\"=\"r3m0te-stored\"\n");
    EXPECT_EQ(call(*client, R"({"id":0,"method":"log_msg","params":["secrets done"]})"),
              "{\"error\":null,\"id\":0,\"result\":true}\n");
    ASSERT_TRUE(host().waitForLog("RPC injected: secrets done")) << log();
    const std::string probe = testsupport::readFile(report());
    EXPECT_EQ(probe.find("config setParams"), std::string::npos) << probe;
    EXPECT_TRUE(host().logHas("Refused set of secret config param ScriptingSecret")) << log();
    for (const char* secret : {"r3m0te-stored", "r3m0te-param", "scr1pt-param", "changed-by-rpc"})
        EXPECT_FALSE(host().logHas(secret)) << secret;
}

// Three 1 MB messages of each kind once pushed every earlier line out of BrontheimVoice.log and
// its backup; bounded, they leave a few kilobytes each.
TEST_F(RpcHandlersHost, LargeClientTextsLeaveTheLogHistoryInPlace) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    const auto client = requester(requestEndpoint());
    const std::string answered = "{\"error\":null,\"id\":1,\"result\":true}\n";
    ASSERT_EQ(call(*client, R"({"id":1,"method":"log_msg","params":["before the flood"]})"), answered);
    const std::string big(1000 * 1000, 'f');
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call(*client, "{\"id\":1,\"method\":\"log_msg\",\"params\":[\"" + big + "\"]}"), answered);
        EXPECT_EQ(call(*client, "{\"id\":1,\"method\":\"dcm.dcm_log\",\"params\":[\"DCM_INFO\",\"t\",1,\"" +
                                    big + "\"]}"),
                  answered);
    }
    ASSERT_EQ(call(*client, R"({"id":1,"method":"log_msg","params":["after the flood"]})"), answered);
    ASSERT_TRUE(host().waitForLog("RPC injected: after the flood")) << log();

    const std::string files = testsupport::readFile(root() + "Log/BrontheimVoice.log.1") + host().log();
    EXPECT_NE(files.find("RPC injected: before the flood"), std::string::npos);
    EXPECT_NE(files.find("[... 1000000 characters]"), std::string::npos);
    std::size_t longest = 0;
    for (std::size_t start = 0; start < files.size();) {
        const std::size_t end = std::min(files.find('\n', start), files.size());
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    EXPECT_LT(longest, RpcModule::RPC_LOG_TEXT_LIMIT + 512);
}

// Replies to requests carrying bytes that are no UTF-8 are read by the strict peer: Python's json
// over a strict UTF-8 decoding, refusing NaN and Infinity as well.
TEST_F(RpcHandlersHost, RepliesAreValidJsonForAStrictParser) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    const auto client = requester(requestEndpoint());
    const std::vector<std::string> requests = {
        "{\"id\":\"\xff\xfe\",\"method\":\"log_msg\"}",
        "{\"id\":1,\"method\":\"n\xc3\"}",
        "{\"id\":[\"\xed\xa0\x80\"],\"method\":\"log_msg\",\"params\":[5]}",
        "{\"id\":2,\"method\":\"env.get_value\",\"params\":[\"\xc0\xaf\"]}",
        "{\"id\":3,\"method\":\"config_param.get_string_config_param\",\"params\":[\"\xf8\x88\x80\x80\x80\"]"
        "}",
        R"({"id":1e308,"method":"log_msg"})",
    };
    LinePeer strict({"/usr/bin/python3", std::string(HOSTILE_PEERS_DIR) + "/strict_json.py"}, PEER_BOUND);
    for (const std::string& text : requests) {
        const std::string reply = call(*client, text);
        ASSERT_EQ(reply.rfind("{\"error\":", 0), 0u) << reply;
        strict.send(testsupport::toHex(reply));
        EXPECT_EQ(strict.next(), "OK") << reply;
    }
}

} // namespace
} // namespace rpchosttest
