// NUVOM_WebServer in the real host program on a temporary data root, with the archive the build
// makes: it listens on a free loopback port, says which, registers the service, serves, and
// stops at shutdown.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "Platform/WebServer/tests/WebServerTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

namespace {

using namespace webservertest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds each wait on the host: its startup, its log lines and its exit.
constexpr uint32_t BOUND_MS = 30000;

class WebServerHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The closing slash lets the paths below be joined by plain concatenation. The process id
        // in BRONTHEIM_IPC_NS gives test processes running side by side different values.
        m_root = m_folder.str() + "/";
        ::setenv("BRONTHEIM_HOME", m_root.c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (m_root + "registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_IPC_NS", ("webhost" + std::to_string(::getpid())).c_str(), 1);
        testsupport::writeFile(m_root + "Bin/module.conf", "NUVOM_WebServer\n");
        testsupport::writeFile(m_root + "Common/config.vrg",
                               "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                               "\"LoggingThreshold\"=\"INFO\"\n");
        const std::string archive = "Common/Modules/NUVOM_WebServer/NUVOM_WebServer.module";
        // copy_file does not create missing parent folders, so they have to exist first.
        fs::create_directories(fs::path(m_root + archive).parent_path());
        fs::copy_file(std::string(BUILD_DATA_DIR) + "/" + archive, m_root + archive);
        // Created before the test starts the host, and held by the fixture until the test is over.
        m_startSuccessful = DidaruzuDovodoro::OSIL::createStartSuccessfulEvent();
        ASSERT_NE(m_startSuccessful, nullptr);
    }

    std::string log() const { return testsupport::readFile(m_root + "Log/BrontheimVoice.log"); }

    // Waits (bounded) for the log to hold a match of the pattern; its first group.
    std::string waitForLog(const std::string& pattern) {
        const std::regex expression(pattern);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            std::smatch match;
            // A named copy is needed: the match keeps iterators into this string, so it must
            // outlive the reads below.
            const std::string text = log();
            // A pattern without a group returns its whole match, since an empty result has to keep
            // meaning "not found in time".
            if (std::regex_search(text, match, expression))
                return match.size() > 1 ? match[1].str() : match[0].str();
            std::this_thread::sleep_for(10ms); // the file appender writes on its own thread
        }
        return "";
    }

    testsupport::TempDir m_folder{"webserver-host"};
    std::string m_root;
    DidaruzuDovodoro::OSIL::EventHandle m_startSuccessful;
};

TEST_F(WebServerHostTest, TheModuleServesOnAFreeLoopbackPortUntilShutdown) {
    // Output goes to files, so no pipe needs draining while the host runs and the error text can
    // be read if startup fails.
    const std::string out = m_root + "host.out";
    auto host = testsupport::ChildProcess::start(
        {HOST_PROGRAM},
        {.output = testsupport::Redirect::file(out), .error = testsupport::Redirect::file(out + ".err")});
    ASSERT_TRUE(host.started());
    auto process = DidaruzuDovodoro::OSIL::openProcess(static_cast<uint32_t>(host.pid()));
    ASSERT_TRUE(process);
    // Reads the current timeouts and changes one field, so the others keep their values; this must
    // precede the wait it bounds.
    auto timeouts = DidaruzuDovodoro::OSIL::getProcessControlTimeouts();
    timeouts.startupWindowMs = BOUND_MS;
    DidaruzuDovodoro::OSIL::setProcessControlTimeouts(timeouts);
    ASSERT_TRUE(DidaruzuDovodoro::OSIL::waitForProcessStartup(process))
        << testsupport::readFile(out + ".err");

    // The port is chosen at start, so the log line is how this process learns it; the group
    // captures the digits.
    const std::string port = waitForLog("Web server listening on 127\\.0\\.0\\.1:([0-9]+)");
    ASSERT_FALSE(port.empty()) << log();
    // A logged 0 would be the requested port, not the one actually bound.
    EXPECT_NE(port, "0");
    EXPECT_FALSE(waitForLog("Web server registered as DidaruzuDovodoro::WebServer::ProxyServiceV1").empty());
    const Reply reply = fetch("http://127.0.0.1:" + port + "/displaydialog/");
    EXPECT_EQ(reply.status, 404) << "up, with nothing registered in this host";

    // Exit code 0 shows that the host handles SIGINT and ends in order, as the signal's default
    // action would kill it.
    ASSERT_TRUE(host.signal(SIGINT));
    EXPECT_EQ(host.exitCode(std::chrono::milliseconds(BOUND_MS)), 0);
    // One read without polling is enough here, because the host has already exited and writes
    // nothing more.
    EXPECT_NE(log().find("Web server stopped"), std::string::npos) << log();
    EXPECT_EQ(fetch("http://127.0.0.1:" + port + "/").status, 0) << "no longer listening";
}

} // namespace
