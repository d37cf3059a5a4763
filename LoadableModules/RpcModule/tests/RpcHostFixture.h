// The RPC server, data streams and scripting interface in the real host program on a temporary
// data root, with the null voice module and a probe module whose fakes stand in for the services
// the host does not load; the peers are Python programs (pyzmq REQ and SUB, a plain socket
// client) driven by lines. Every test picks free ports and moves the modules onto them.
#pragma once

#include "testing/support/FreePort.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/LinePeer.h"
#include "testing/support/OtherUser.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rpchosttest {

using testsupport::LinePeer;
using testsupport::moduleConfigItem;

// The bound of a peer's line; a peer waits at most half of it for an answer.
inline constexpr std::chrono::milliseconds PEER_BOUND{20000};
// How long a client waits where no answer is the right outcome.
inline constexpr std::chrono::milliseconds SILENCE{2000};

// Items of the modules (their module-desc.xml holds the defaults).
inline constexpr const char* RPC_REQUEST_PORT_ITEM = "RequestPort";
inline constexpr const char* RPC_NOTIFICATION_PORT_ITEM = "NotificationPort";
inline constexpr const char* RPC_BIND_ADDRESS_ITEM = "BindAddress";
inline constexpr const char* RPC_SERVER_PUBLIC_KEY_ITEM = "CurveServerPublicKeyFile";
inline constexpr const char* RPC_SERVER_SECRET_KEY_ITEM = "CurveServerSecretKeyFile";
inline constexpr const char* RPC_CLIENT_KEYS_ITEM = "CurveAuthorizedClientKeysFile";
inline constexpr const char* SCRIPTING_PORT_ITEM = "Port";
// Configuration parameters the scripting interface reads (the probe's parameter service).
inline constexpr const char* SCRIPTING_ENABLED_PARAM = "ScriptingServiceEnabled";
inline constexpr const char* SCRIPTING_BIND_ADDRESS_PARAM = "ScriptingBindAddress";
inline constexpr const char* SCRIPTING_SECRET_PARAM = "ScriptingSecret";

struct HostOptions {
    std::string scripting = "1"; // ScriptingServiceEnabled
    std::string rpcItems{};      // further items of NUVOM_RpcServer
    std::string probeParams{};   // further parameters (probe items)
};

class RpcHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ignored unless the host is built with ThreadSanitizer.
        const char* options = std::getenv("TSAN_OPTIONS");
        const std::string suppressions = std::string("suppressions=") + PEERS_DIR + "/../host_tsan.supp";
        if (!options || std::string(options).find(suppressions) == std::string::npos)
            ::setenv("TSAN_OPTIONS", ((options ? std::string(options) + " " : "") + suppressions).c_str(), 1);
    }
    void TearDown() override {
        if (m_host && m_host->process().running()) {
            EXPECT_EQ(m_host->shutDown(), 0) << log();
        }
    }

    std::string root() const { return m_root.folder(); }
    std::string report() const { return root() + "probe-report.txt"; }
    // The host's log, then what reached its standard error (a library's assertion, a sanitizer).
    std::string log() const {
        return (m_host ? m_host->log() : std::string()) + testsupport::readFile(root() + "host.err") +
               testsupport::readFile(root() + "Log/BrontheimVoice_stderr.txt");
    }
    testsupport::HostProcessRig& host() { return *m_host; }

    // Writes the data root and starts the host; waits for the probe's run phase. Starting again
    // after a shutdown begins with a fresh log.
    void startHost(const HostOptions& options = {}) {
        namespace fs = std::filesystem;
        testsupport::writeFile(root() + "Common/config.vrg",
                               "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                               "\"LoggingThreshold\"=\"DEBUG\"\n");
        fs::remove_all(root() + "Log"); // a test may start the host more than once
        fs::create_directories(root() + "Common/Modules");
        fs::copy(fs::path(BUILD_DATA_DIR) / "Common/Modules/VoiceModule_null_1",
                 root() + "Common/Modules/VoiceModule_null_1",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        testsupport::writeFile(root() + "Bin/module.conf", "RpcHostProbe\nNUVOM_DataStream\n"
                                                           "NUVOM_ScriptingInterface\nNUVOM_RpcServer\n"
                                                           "VoiceModule_null_1\n");
        testsupport::writeModuleArchive(
            root(),
            {.name = "RpcHostProbe",
             .items = moduleConfigItem("report", report()) +
                      moduleConfigItem(SCRIPTING_ENABLED_PARAM, options.scripting) + options.probeParams,
             .library = RPC_HOST_PROBE_MODULE});
        testsupport::writeModuleArchive(root(), {.name = "NUVOM_DataStream"});
        testsupport::writeModuleArchive(
            root(), {.name = "NUVOM_RpcServer",
                     .items = moduleConfigItem(RPC_REQUEST_PORT_ITEM, std::to_string(requestPort)) +
                              moduleConfigItem(RPC_NOTIFICATION_PORT_ITEM, std::to_string(notificationPort)) +
                              options.rpcItems});
        testsupport::writeModuleArchive(
            root(), {.name = "NUVOM_ScriptingInterface",
                     .items = moduleConfigItem(SCRIPTING_PORT_ITEM, std::to_string(scriptingPort))});
        m_host.emplace(HOST_PROGRAM, root());
        m_host->start({}, [&] { return log(); });
        ASSERT_TRUE(m_host->waitForLine("probe-report.txt", "ready"))
            << testsupport::readFile(report()) << log();
    }

    std::string requestEndpoint() const { return "tcp://127.0.0.1:" + std::to_string(requestPort); }
    std::string notificationEndpoint() const { return "tcp://127.0.0.1:" + std::to_string(notificationPort); }

    // Peers; prefix runs them elsewhere (a network namespace) or as another user
    // (testsupport::asOtherUser({})).
    std::unique_ptr<LinePeer> requester(const std::string& endpoint,
                                        const std::vector<std::string>& extra = {},
                                        const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(),
                    {"/usr/bin/python3", testsupport::sharedCopy(std::string(PEERS_DIR) + "/rpc_req.py"),
                     "--endpoint", endpoint, "--timeout-ms", std::to_string(PEER_BOUND.count() / 2)});
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto peer = std::make_unique<LinePeer>(argv, PEER_BOUND);
        EXPECT_EQ(peer->next(), "READY");
        return peer;
    }
    std::unique_ptr<LinePeer> subscriber(const std::vector<std::string>& prefixes,
                                         const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(),
                    {"/usr/bin/python3", testsupport::sharedCopy(std::string(PEERS_DIR) + "/rpc_sub.py"),
                     "--endpoint", notificationEndpoint()});
        for (const std::string& prefix : prefixes)
            argv.insert(argv.end(), {"--prefix", prefix});
        auto peer = std::make_unique<LinePeer>(argv, PEER_BOUND);
        EXPECT_EQ(peer->next(), "READY");
        return peer;
    }
    std::unique_ptr<LinePeer> scriptingClient(const std::string& address = "127.0.0.1",
                                              const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {"/usr/bin/python3",
                                 testsupport::sharedCopy(std::string(PEERS_DIR) + "/scripting_client.py"),
                                 "--host", address, "--port", std::to_string(scriptingPort), "--timeout-ms",
                                 std::to_string(PEER_BOUND.count() / 2)});
        return std::make_unique<LinePeer>(argv, PEER_BOUND);
    }

    // One request through a REQ peer: the reply's bytes, or "<TIMEOUT>" / "<no answer>".
    static std::string call(LinePeer& peer, const std::string& request) {
        peer.send("SEND " + testsupport::toHex(request));
        return answerOf(peer.next());
    }
    // A request that should go unanswered: "<TIMEOUT>" after SILENCE, or what came.
    static std::string callUnanswered(LinePeer& peer, const std::string& request) {
        peer.send("SEND " + testsupport::toHex(request) + " " + std::to_string(SILENCE.count()));
        return answerOf(peer.next());
    }
    static std::string answerOf(const std::optional<std::string>& line) {
        if (!line)
            return "<no answer>";
        if (line->rfind("REPLY ", 0) == 0)
            return testsupport::fromHex(line->substr(6));
        return "<" + *line + ">";
    }
    // One scripting request on the peer's connection: the response's bytes, or "<CLOSED ...>" etc.
    static std::string script(LinePeer& peer, const std::string& request) {
        peer.send("SEND " + testsupport::toHex(request));
        const std::optional<std::string> sent = peer.next();
        if (sent != "SENT")
            return "<" + sent.value_or("no answer") + ">";
        peer.send("RECV");
        return answerOf(peer.next());
    }
    static std::string connect(LinePeer& peer) {
        peer.send("CONNECT");
        return peer.next().value_or("<no answer>");
    }

    // The next notification a SUB peer received within the bound; empty when none came.
    static std::string notification(LinePeer& peer, std::chrono::milliseconds bound = PEER_BOUND) {
        const std::optional<std::string> line = peer.next(bound);
        if (!line || line->rfind("MSG ", 0) != 0)
            return {};
        return testsupport::fromHex(line->substr(4));
    }

    testsupport::TestDataRoot m_root{{.stem = "rpc-host"}};
    std::optional<testsupport::HostProcessRig> m_host;
    const std::vector<uint16_t> m_ports = distinctPorts(3);
    const uint16_t requestPort = m_ports[0];
    const uint16_t notificationPort = m_ports[1];
    const uint16_t scriptingPort = m_ports[2];

private:
    static std::vector<uint16_t> distinctPorts(std::size_t count) {
        std::vector<uint16_t> ports;
        while (ports.size() < count) {
            const uint16_t port = testsupport::freeLoopbackPort();
            if (std::find(ports.begin(), ports.end(), port) == ports.end())
                ports.push_back(port);
        }
        return ports;
    }
};

} // namespace rpchosttest
