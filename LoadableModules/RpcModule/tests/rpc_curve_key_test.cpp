// NUVOM_RpcServer in the real host with a CURVE server secret key file that others may read: the
// host starts, one ERROR line names the file and the fix, loopback is served and the wider
// address is not opened.
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "LoadableModules/RpcModule/tests/RpcHostFixture.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace rpchosttest {
namespace {

// Creates a key set with a helper script, loosens the mode of the server's secret key, starts the
// host on it and then calls once over loopback and once at the wider address with a listed client
// key. The mode has to be changed before the host starts, and the log is examined after both
// calls, so it covers them.
TEST_F(RpcHostTest, ASecretKeyFileOthersMayReadLeavesTheWiderAddressShutAndLoopbackServed) {
    testsupport::TempDir keyFolder("rpc-curve-keys");
    const std::string keys = keyFolder.str() + "/";
    const testsupport::RunResult made = testsupport::run(
        {"/usr/bin/python3", std::string(PEERS_DIR) + "/rpc_req.py", "--make-keys", keys}, {}, PEER_BOUND);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Lists the client's own public key as authorized, so the missing answer below cannot be put
    // down to an unknown client.
    testsupport::writeFile(keys + "authorized", testsupport::readFile(keys + "client.public") + "\n");
    const std::string secret = keys + "server.secret";
    // 0644 lets group and others read the file. Setting it explicitly makes the test independent
    // of the umask and of the mode the script chose.
    ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
    // A fatal failure inside a helper only returns from that helper; this macro ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(
        startHost({.rpcItems = moduleConfigItem(RPC_BIND_ADDRESS_ITEM, "127.0.0.2") +
                               moduleConfigItem(RPC_SERVER_PUBLIC_KEY_ITEM, keys + "server.public") +
                               moduleConfigItem(RPC_SERVER_SECRET_KEY_ITEM, secret) +
                               moduleConfigItem(RPC_CLIENT_KEYS_ITEM, keys + "authorized")}));

    const auto own = requester(requestEndpoint());
    EXPECT_EQ(call(*own, R"({"id":1,"method":"log_msg","params":["on loopback"]})"),
              "{\"error\":null,\"id\":1,\"result\":true}\n")
        << log();
    const std::vector<std::string> curve = {"--server-key", keys + "server.public",
                                            "--public",     keys + "client.public",
                                            "--secret",     keys + "client.secret"};
    const auto keyed = requester("tcp://127.0.0.2:" + std::to_string(requestPort), curve);
    EXPECT_EQ(callUnanswered(*keyed, R"({"id":2,"method":"log_msg","params":["with a key"]})"), "<TIMEOUT>");

    std::vector<std::string> lines;
    for (const std::string& line : DidaruzuDovodoro::OSIL::splitLines(host().log()))
        if (line.find("secret key file") != std::string::npos)
            lines.push_back(line);
    // Must be an ASSERT, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u) << log();
    EXPECT_NE(lines[0].find(" ERROR "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("CURVE server secret key file " + secret +
                            " can be read by its group and others (mode 0644): refused, nothing is served on "
                            "127.0.0.2; make it readable by its owner only: chmod 600 " +
                            secret),
              std::string::npos)
        << lines[0];
    // A timeout alone could mean a lost reply; the absent log line shows that the request was not
    // carried out either.
    EXPECT_FALSE(host().logHas("RPC injected: with a key")) << log();
}

} // namespace
} // namespace rpchosttest
