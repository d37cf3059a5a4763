// Platform restart: the request's quoting, a missing PsReviver, and a real PsReviver restarting a
// stand-in host that asked the bridge for it.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Restart.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/TestDataRoot.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

using namespace VextrelApplication::Bridge;
using bridgetest::BridgeTest;

namespace {

// Named events, registry and logs of this process, PsReviver and the stand-in hosts stay private.
const auto& g_root = testsupport::processDataRoot();

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The line of the state file that starts with prefix, waiting up to the bound for it.
std::string awaitLine(const std::string& path, const std::string& prefix, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    do {
        for (const std::string& line : readLines(path)) {
            if (line.rfind(prefix, 0) == 0)
                return line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

} // namespace

TEST(RestartCommandLine, IsQuotedForTheLog) {
    const struct {
        std::wstring in;
        std::wstring out;
    } cases[] = {
        {L"host -x", L"\"host -x\""},
        {L"\"C:\\App\\Host.exe\" -x", L"\"\\\"C:\\App\\Host.exe\\\" -x\""},
        {L"", L"\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, formatRestartCommandLine(c.in));
}

using RestartTest = BridgeTest;

TEST_F(RestartTest, MissingUtilityIsLoggedAndTheCallReturns) {
    // No PsReviver beside the test program.
    ASSERT_FALSE(std::filesystem::exists(
        DidaruzuDovodoro::OSIL::nativePath(DidaruzuDovodoro::OSIL::getExeDirectory() + L"PsReviver")));
    QXLD_RestartTerminal();
    EXPECT_EQ(1u, logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                          L"QXLD could not start PsReviver.exe, Error Code - "))
        << logger->dump();
    EXPECT_EQ(1u, logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Invoking PsReviver: <"));
    const std::wstring pid = std::to_wstring(getpid());
    EXPECT_EQ(1u, logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"-PsProcId " + pid + L">"));
    releaseRecord();
    QXLD_RestartPlatform(0); // silent without a record
}

TEST(RestartThroughReviver, HostIsStoppedAndStartedAgainWithItsCommandLine) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    setenv("BRONTHEIM_REVIVER_STOP_WINDOW_MS", "5000", 1);
    setenv("BRONTHEIM_REVIVER_START_WINDOW_MS", "10000", 1);
    setenv("BRONTHEIM_REVIVER_LOCK_WAIT_MS", "200", 1);
    setenv("BRONTHEIM_REVIVER_SETTLE_MS", "0", 1);

    // An installation folder: the stand-in host with PsReviver beside it.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vextrel-restart-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path host = folder / "StandInHost";
    std::filesystem::copy_file(RESTART_HOST_PROGRAM, host);
    std::filesystem::copy_file(PS_REVIVER_PROGRAM, folder / "PsReviver");
    const std::string state = (folder / "state.txt").string();

    testsupport::ChildProcess first =
        testsupport::ChildProcess::start({host.string(), state, "--opt", "two words"});
    ASSERT_TRUE(first);
    EXPECT_EQ(0, first.exitCode(std::chrono::seconds(20))) << "the first host was not asked to stop";

    const std::string started = awaitLine(state, "started ", std::chrono::seconds(1));
    const std::string restarted = awaitLine(state, "restarted ", std::chrono::seconds(20));
    ASSERT_FALSE(restarted.empty()) << "no host was started again";
    std::istringstream startedWords(started), restartedWords(restarted);
    std::string word, firstCommandLine, secondCommandLine;
    uint32_t firstPid = 0, secondPid = 0;
    startedWords >> word >> firstPid;
    std::getline(startedWords, firstCommandLine);
    restartedWords >> word >> secondPid;
    std::getline(restartedWords, secondCommandLine);
    EXPECT_NE(firstPid, secondPid);
    EXPECT_EQ(firstCommandLine, secondCommandLine);
    EXPECT_NE(std::string::npos, secondCommandLine.find("\"two words\""));
    EXPECT_FALSE(awaitLine(state, "log INFO Invoking PsReviver: <" + (folder / "PsReviver").string(),
                           std::chrono::seconds(1))
                     .empty());

    // The new host is ours (subreaper); stop it.
    DidaruzuDovodoro::OSIL::signalShutdownEvent(secondPid);
    EXPECT_FALSE(awaitLine(state, "stopped " + std::to_string(secondPid), std::chrono::seconds(10)).empty());
    testsupport::waitChild(static_cast<pid_t>(secondPid), 5000);
    std::filesystem::remove_all(folder);
}
