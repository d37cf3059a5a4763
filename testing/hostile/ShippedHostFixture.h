// The real host on a data root made from the shipped one with every remote surface enabled (RPC
// requests and notifications, the scripting socket, the remote-control port, the web server, the
// UI driver socket), each on a free port of its own and with known secrets; the remote-control
// client, the host's log with its backups and a clean stop on SIGTERM. Shared by the hostile run
// and the load run; users link shipped_host_fixture (testing/hostile/CMakeLists.txt).
#pragma once

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "LoadableModules/RpcModule/tests/RpcHostFixture.h"
#include "testing/hostile/HostilePeer.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hostiletest {

struct Secret {
    const char* name;
    const char* value;
};
// The secrets of the surfaces that have one; no reply and no log line may hold one of these.
inline constexpr Secret SECRETS[] = {
    {"RemoteControlSecret", "rc-Hq7vT2pLx9"},
    {"ScriptingSecret", "sc-Wm4zR8nKd3"},
    {"WebServerSecret", "web-Jb6yF1sQe5"},
};

// What peer texts meant to start a line of their own in the log start with. Lower case: the speech
// output spells words in capitals letter by letter ("F O R G E D"), lower case passes unchanged.
inline constexpr const char* FORGED = "forged";

// The lines of the host's log file text (lines end in CR LF) that are no single log call's: a CR,
// LF or ESC within, or no time of day at their start (a line that outside text began).
inline std::vector<std::string> brokenLogLines(const std::string& text) {
    std::vector<std::string> broken;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("\r\n", start);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, end - start);
        const bool stamped = line.size() > 8 && line[2] == ':' && line[5] == ':';
        if (line.find_first_of("\r\n\x1b") != std::string::npos || !stamped)
            broken.push_back(line);
        start = end + 2;
    }
    return broken;
}

// Fails the test for each broken line (the first few shown escaped).
inline void expectLogLinesWhole(const std::string& text) {
    const std::vector<std::string> broken = brokenLogLines(text);
    for (std::size_t i = 0; i < broken.size() && i < 5; ++i)
        ADD_FAILURE() << "not one log call's line: "
                      << DidaruzuDovodoro::loggablePeerTextUtf8(broken[i], 300);
    EXPECT_EQ(broken.size(), 0u);
}

// The modules the shipped list carries commented out.
inline constexpr const char* REMOTE_MODULES[] = {"NUVOM_DataStream", "NUVOM_ScriptingInterface",
                                                 "NUVOM_RpcServer"};

// The scripting server serves one client at a time, each connection bounded: the idle bound is
// set short (the default of a minute would make a queue of held peers minutes long), the others
// stay at their defaults.
inline constexpr int SCRIPTING_IDLE_MS = 3000;
// An answer of a surface that serves its clients side by side.
inline constexpr std::chrono::seconds ANSWER_BOUND{5};
inline constexpr std::chrono::seconds HEARTBEAT_PERIOD{1};
// The end of the host after SIGTERM.
inline constexpr std::chrono::seconds STOP_BOUND{30};

// A reply or notification parsed as JSON; nothing when it is none.
inline std::optional<Json::Value> parsedJson(const std::string& text) {
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        return std::nullopt;
    return value;
}

class ShippedHostTest : public rpchosttest::RpcHostTest {
protected:
    void SetUp() override {
        RpcHostTest::SetUp();
        // The shipped audio and display paths: the file backend at real pace, no screen.
        testsupport::useHeadlessTerminal();
        ::setenv("BRONTHEIM_UI_DRIVER", uiSocket().c_str(), 1);
    }

    std::string uiSocket() const { return root() + "ui.sock"; }
    static bool isOwn(const User& user) { return user.empty(); }
    static std::string nameOf(const User& user) { return isOwn(user) ? "own user" : testsupport::OTHER_USER; }

    // The shipped data root (the repository's data/ and the build's data/), the remote modules
    // uncommented in its module list, parameters in its configuration file the way it sets
    // them, the RPC and scripting ports through their module archives; then the host, and a wait
    // for each surface to listen. A second start keeps the data root the first one left (its
    // registry, persisted operator and task) and begins with a fresh log.
    void startShippedHost(const testsupport::HostStart& options = {}) {
        if (m_host) {
            std::filesystem::remove_all(root() + "Log");
            ASSERT_NO_FATAL_FAILURE(startPreparedHost(options));
            return;
        }
        ASSERT_NO_FATAL_FAILURE(prepareShippedRoot());
        ASSERT_NO_FATAL_FAILURE(startPreparedHost(options));
    }

    // The data root of startShippedHost, for a test that changes it before the host starts.
    void prepareShippedRoot() {
        namespace fs = std::filesystem;
        const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(SOURCE_DATA_DIR, root(), options);
        fs::copy(BUILD_DATA_DIR, root(), options);

        std::string list;
        for (std::string line :
             DidaruzuDovodoro::OSIL::splitLines(testsupport::readFile(root() + "Bin/module.conf"))) {
            for (const char* name : REMOTE_MODULES)
                if (line == std::string("#") + name)
                    line.erase(0, 1);
            if (!line.empty() && line[0] != '#')
                m_modules.push_back(line);
            list += line + "\n";
        }
        for (const char* name : REMOTE_MODULES)
            ASSERT_NE(std::find(m_modules.begin(), m_modules.end(), name), m_modules.end())
                << name << " is not in the shipped module list";
        testsupport::writeFile(root() + "Bin/module.conf", list);

        char remotePortValue[16];
        std::snprintf(remotePortValue, sizeof remotePortValue, "dword:%08x", unsigned(remotePort));
        std::string config = testsupport::readFile(root() + "Common/config.vrg");
        config += "\n[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                  "! Every remote surface on, each on a port of its own, with known secrets.\n"
                  "\"ScriptingServiceEnabled\"=\"1\"\n"
                  "\"ScriptingIdleTimeoutMs\"=\"" +
                  std::to_string(SCRIPTING_IDLE_MS) + "\"\n\"WebServerPort\"=\"" + std::to_string(webPort) +
                  "\"\n\"GreyFalcon_CommandPort\"=" + remotePortValue + "\n";
        for (const Secret& secret : SECRETS)
            config += "\"" + std::string(secret.name) + "\"=\"" + secret.value + "\"\n";
        config += moreConfiguration();
        testsupport::writeFile(root() + "Common/config.vrg", config);
        // Its owner's only, as a seeded root holds it: the host warns about a secret others may read.
        std::filesystem::permissions(root() + "Common/config.vrg", std::filesystem::perms::owner_read |
                                                                       std::filesystem::perms::owner_write);

        testsupport::writeModuleArchive(
            root(), {.name = "NUVOM_RpcServer",
                     .items = testsupport::moduleConfigItem(rpchosttest::RPC_REQUEST_PORT_ITEM,
                                                            std::to_string(requestPort)) +
                              testsupport::moduleConfigItem(rpchosttest::RPC_NOTIFICATION_PORT_ITEM,
                                                            std::to_string(notificationPort)) +
                              testsupport::moduleConfigItem("HeartbeatSeconds",
                                                            std::to_string(HEARTBEAT_PERIOD.count()))});
        testsupport::writeModuleArchive(
            root(), {.name = "NUVOM_ScriptingInterface",
                     .items = testsupport::moduleConfigItem(rpchosttest::SCRIPTING_PORT_ITEM,
                                                            std::to_string(scriptingPort))});
    }

    // The host on the prepared root, and a wait for each surface to listen.
    void startPreparedHost(const testsupport::HostStart& options = {}) {
        m_host.emplace(HOST_PROGRAM, root());
        ASSERT_NO_FATAL_FAILURE(m_host->start(options, [&] { return log(); }));
        ASSERT_NO_FATAL_FAILURE(waitForSurfaces());
    }

    void waitForSurfaces() {
        for (const std::string& listening :
             {"Web server listening on 127.0.0.1:" + std::to_string(webPort),
              "RemoteScripting listening for connections on port " + std::to_string(scriptingPort),
              "REMOTE: listening on 127.0.0.1:" + std::to_string(remotePort),
              "UI driver listening at " + uiSocket()})
            ASSERT_TRUE(host().waitForLog(listening)) << listening << "\n" << log();
    }

    // Value lines a test adds to the configuration's DCM_CFG key ("\"Name\"=\"value\"\n").
    virtual std::string moreConfiguration() const { return {}; }

    // The value lines that send the management link to the server at url (both the plain and the
    // secure address), with no file mode and no ping before a request.
    static std::string managementServerConfiguration(const std::string& url) {
        return "\"VoiceClientMgmtServiceFileMode\"=\"0\"\n\"HarborstapleUrl\"=\"" + url +
               "\"\n\"HarborstapleSslUrl\"=\"" + url + "\"\n\"UsePingForHostReachable\"=\"2\"\n";
    }

    // What a peer received, for checks at the end of a run; nothing is kept here.
    virtual void keep(const std::string& what, const std::string& bytes) {
        static_cast<void>(what);
        static_cast<void>(bytes);
    }

    // One remote-control command on a connection of its own, presenting the secret when one is
    // given; what the terminal sent back.
    std::string remote(const User& user, const std::string& command, const std::string& secret = {}) {
        std::vector<std::string> argv = user;
        argv.insert(argv.end(),
                    {"/usr/bin/python3", testsupport::sharedCopy(REMOTE_CLIENT), std::to_string(remotePort)});
        if (!secret.empty())
            argv.insert(argv.end(), {"--secret", secret});
        argv.push_back(command);
        const testsupport::RunResult result = testsupport::run(argv, {}, rpchosttest::PEER_BOUND);
        EXPECT_EQ(result.exitCode, 0) << nameOf(user) << " " << command << ": " << result.output;
        const std::string marker = "reply 0: ";
        const std::size_t at = result.output.find(marker);
        const std::string reply = at == std::string::npos
                                      ? std::string()
                                      : testsupport::fromHex(result.output.substr(at + marker.size()));
        keep("remote control " + command, reply);
        return reply;
    }

    // Writes a line through a trusted command of the remote-control port and waits for it: what
    // the port's earlier connections logged is in the log by then.
    void remoteBarrier(const std::string& text) {
        remote({}, "short:SP:" + text);
        EXPECT_TRUE(host().waitForLog("ProcessSpeakPrompt: " + text, 2 * ANSWER_BOUND)) << log();
    }

    std::string logFiles() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(root() + "Log"))
            text += testsupport::readFile(entry.path().string());
        return text;
    }
    // The host's own log and its backups, the newest last.
    std::string hostLog() {
        std::string text;
        for (int backup = 9; backup >= 1; --backup)
            text += testsupport::readFile(root() + "Log/BrontheimVoice.log." + std::to_string(backup));
        return text + host().log();
    }

    // SIGTERM ends the host within its bound with exit code 0, every module shut down and the
    // log flushed.
    void stopsCleanly() {
        ASSERT_TRUE(host().process().signal(SIGTERM));
        // A host that had to be killed shut nothing down: the log is the whole story.
        ASSERT_EQ(host().process().exitCode(STOP_BOUND), 0) << log();
        const std::string text = hostLog();
        for (const std::string& module : m_modules)
            EXPECT_NE(text.find("shutting down module '" + module + "'"), std::string::npos) << module;
        EXPECT_NE(text.find("Flushing the appender (BrontheimVoice.log) completed"), std::string::npos);
        const std::string errors = testsupport::readFile(root() + "host.err");
        EXPECT_EQ(errors.find("terminate called"), std::string::npos) << errors;
    }

    const std::vector<uint16_t> m_morePorts = morePorts(2);
    const uint16_t webPort = m_morePorts[0];
    const uint16_t remotePort = m_morePorts[1];
    std::vector<std::string> m_modules; // the modules of the list the host loads

private:
    // Free ports besides the RPC host fixture's three.
    std::vector<uint16_t> morePorts(std::size_t count) const {
        std::vector<uint16_t> ports;
        while (ports.size() < count) {
            const uint16_t port = testsupport::freeLoopbackPort();
            if (std::find(m_ports.begin(), m_ports.end(), port) == m_ports.end() &&
                std::find(ports.begin(), ports.end(), port) == ports.end())
                ports.push_back(port);
        }
        return ports;
    }
};

} // namespace hostiletest
