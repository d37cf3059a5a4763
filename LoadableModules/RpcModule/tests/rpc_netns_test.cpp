// The RPC server and the scripting interface opened wider than loopback, reached from a network
// namespace over a veth pair: the RPC endpoint answers only a CURVE client whose key is
// authorized, and the scripting socket serves only a client that gives the secret first.
#include "LoadableModules/RpcModule/tests/RpcHostFixture.h"
#include "testing/support/NetNamespace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace rpchosttest {
namespace {

const std::string LOG_MSG = R"({"id":1,"method":"log_msg","params":["from the namespace"]})";
const std::string ANSWERED = "{\"error\":null,\"id\":1,\"result\":true}\n";

class RpcHostNetns : public RpcHostTest {
protected:
    void SetUp() override {
        RpcHostTest::SetUp();
        if (!m_namespace.ready())
            GTEST_SKIP() << "no network namespace can be made here (needs CAP_NET_ADMIN): "
                         << m_namespace.error();
    }
    std::string keys() const { return root() + "keys/"; }
    std::vector<std::string> curveClient(const std::string& name) const {
        return {"--server-key", keys() + "server.public", "--public", keys() + name + ".public",
                "--secret",     keys() + name + ".secret"};
    }

    testsupport::NetNamespace m_namespace;
};

TEST_F(RpcHostNetns, TheWiderRpcEndpointAnswersOnlyAnAuthorizedCurveKey) {
    std::filesystem::create_directories(keys());
    const testsupport::RunResult made = testsupport::run(
        {"/usr/bin/python3", std::string(PEERS_DIR) + "/rpc_req.py", "--make-keys", keys()}, {}, PEER_BOUND);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    testsupport::writeFile(keys() + "authorized", testsupport::readFile(keys() + "client.public") + "\n");
    ASSERT_NO_FATAL_FAILURE(
        startHost({.rpcItems = moduleConfigItem(RPC_BIND_ADDRESS_ITEM, m_namespace.hostAddress()) +
                               moduleConfigItem(RPC_SERVER_PUBLIC_KEY_ITEM, keys() + "server.public") +
                               moduleConfigItem(RPC_SERVER_SECRET_KEY_ITEM, keys() + "server.secret") +
                               moduleConfigItem(RPC_CLIENT_KEYS_ITEM, keys() + "authorized")}));
    const std::string wider = "tcp://" + m_namespace.hostAddress() + ":" + std::to_string(requestPort);

    struct Case {
        std::string name;
        std::vector<std::string> curve;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"plain", {}, "<TIMEOUT>"},
        {"unauthorized key", curveClient("stranger"), "<TIMEOUT>"},
        {"authorized key", curveClient("client"), ANSWERED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto client = requester(wider, c.curve, m_namespace.prefix());
        EXPECT_EQ(c.answer == ANSWERED ? call(*client, LOG_MSG) : callUnanswered(*client, LOG_MSG), c.answer)
            << log();
    }
    // Loopback stays plain, and nothing listens on the namespace's side of the link.
    const auto local = requester(requestEndpoint());
    EXPECT_EQ(call(*local, LOG_MSG), ANSWERED);
    const auto loopbackInside = requester(requestEndpoint(), curveClient("client"), m_namespace.prefix());
    EXPECT_EQ(callUnanswered(*loopbackInside, LOG_MSG), "<TIMEOUT>");
}

TEST_F(RpcHostNetns, TheWiderScriptingAddressServesOnlyAfterTheSecret) {
    ASSERT_NO_FATAL_FAILURE(
        startHost({.probeParams = moduleConfigItem(SCRIPTING_BIND_ADDRESS_PARAM, m_namespace.hostAddress()) +
                                  moduleConfigItem(SCRIPTING_SECRET_PARAM, "open sesame")}));
    const std::string add = R"({"method":"addNumbers","id":1,"params":[2,3]})";
    const std::string sum = R"({"error":null,"id":1,"result":5})";

    const auto client = scriptingClient(m_namespace.hostAddress(), m_namespace.prefix());
    // Without the secret only "authenticate" is known, and the connection is closed after the answer.
    ASSERT_EQ(connect(*client), "CONNECTED") << log();
    EXPECT_EQ(script(*client, add), R"({"error":"method name not found","id":1,"result":null})");
    client->send("RECV");
    EXPECT_EQ(client->next(), "CLOSED ");
    // A wrong secret: refused and closed.
    ASSERT_EQ(connect(*client), "CONNECTED");
    EXPECT_EQ(script(*client, R"({"method":"authenticate","id":1,"params":["open sesam"]})"),
              R"({"error":"authentication failed","id":1,"result":null})");
    client->send("RECV");
    EXPECT_EQ(client->next(), "CLOSED ");
    // The secret: served on that connection.
    ASSERT_EQ(connect(*client), "CONNECTED");
    EXPECT_EQ(script(*client, R"({"method":"authenticate","id":2,"params":["open sesame"]})"),
              R"({"error":null,"id":2,"result":1})");
    EXPECT_EQ(script(*client, add), sum);
    // Only the wider address listens.
    const auto local = scriptingClient();
    EXPECT_EQ(connect(*local), "REFUSED ECONNREFUSED");
    EXPECT_FALSE(host().logHas("open sesame")) << "the secret reached the log";
}

} // namespace
} // namespace rpchosttest
