// Starts that fail, on the shipped data root (the repository's data/ and the build's data/) as
// ./run.sh seeds it: an audio device that cannot be opened and a module whose run fails end the
// host with exit code 1 and a line on its terminal naming the cause; and ./run.sh itself says that
// the terminal did not start, or once it is up, shows what the start logged as refused, each
// error line once.
#include "Main/Host/tests/ShippedRootTest.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::ChildOptions;
using testsupport::ChildProcess;
using testsupport::Redirect;
using testsupport::RunResult;

constexpr auto HOST_BOUND = std::chrono::seconds(60);
// run.sh checks the packages and builds the target "terminal" first (up to date: this test
// depends on it).
constexpr auto SCRIPT_BOUND = std::chrono::seconds(180);

// A display no X server serves.
const char* const NO_DISPLAY = "DISPLAY=:97";

using hosttest::CONFIG_KEY;

class StartFailureTest : public hosttest::ShippedRootTest {
protected:
    RunResult runHost(const std::vector<std::string>& environment) {
        return testsupport::run({HOST_PROGRAM}, {.environment = environment}, HOST_BOUND);
    }
};

// The device and the operating system's reason are on the terminal; the host used to end by
// SIGSEGV (exit code 139), an exception of the audio module's own type reaching the host's handler
// after the failed start had unloaded that module's library.
TEST_F(StartFailureTest, AnAudioDeviceThatCannotBeOpenedFailsTheStartNamingDeviceAndCause) {
    const std::string missing = m_root + "missing.wav";
    const std::string oneByte = m_root + "one-byte.wav";
    hosttest::writeFile(oneByte, "R");
    // Inputs that are neither a file nor a FIFO (a folder used to start a deaf host).
    const std::string folder = m_root + "Audio";
    const std::string socketPath = m_root + "in.sock";
    std::filesystem::create_directories(folder);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    struct Case {
        std::string device;
        std::string failure; // after "Failed to open analog wave "
        bool whole;          // else a reason that depends on the machine follows
    };
    std::vector<Case> cases = {
        {"alsa:hw:7", "input device alsa:hw:7: ", false},
        {"file:in=" + missing,
         "input device file:in=" + missing + ": cannot open input " + missing + ": No such file or directory",
         true},
        {"file:in=" + oneByte, "input device file:in=" + oneByte + ": " + oneByte + " is not a WAV file",
         true},
        {"file:in=" + folder,
         "input device file:in=" + folder + ": cannot open input " + folder + ": Is a directory", true},
        {"file:in=" + socketPath,
         "input device file:in=" + socketPath + ": cannot open input " + socketPath +
             ": No such device or address",
         true},
        {"file:in=/dev/null",
         "input device file:in=/dev/null: cannot open input /dev/null: not a regular file or FIFO", true},
        {"file:out=/nonexistent/dir/out.wav",
         "output device file:out=/nonexistent/dir/out.wav: cannot open output /nonexistent/dir/out.wav: No "
         "such file or directory",
         true},
    };
    // Only where it cannot be opened: on a machine without a sound card.
    if (!std::filesystem::exists("/proc/asound/card0"))
        cases.push_back({"alsa:default", "input device alsa:default: ", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const RunResult host = runHost({"BRONTHEIM_WAVE_DEVICE=" + c.device});
        EXPECT_EQ(host.exitCode, 1) << host.output;
        const std::string line =
            "BrontheimVoice: start-up failed: module 'NUVOM_ZeDov32' failed in configure: "
            "Failed to open analog wave " +
            c.failure + (c.whole ? "\n" : "");
        const size_t at = host.output.find(line);
        ASSERT_NE(at, std::string::npos) << host.output;
        if (!c.whole) {
            EXPECT_GT(host.output.find('\n', at), at + line.size()) << host.output;
        }
    }
    ::close(listener);
}

// A display backend that cannot be used is known when the display module is configured: the start
// fails (the host used to exit 0 once the module's run had failed).
TEST_F(StartFailureTest, ADisplayBackendThatCannotBeUsedFailsTheStart) {
    const struct {
        const char* backend;
        const char* failure;
    } cases[] = {
        {"fancy", "unknown display backend \"fancy\""},
        {"gtk", "the display backend \"gtk\" needs a display: neither $DISPLAY nor $WAYLAND_DISPLAY is set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend);
        const RunResult host = runHost({std::string("BRONTHEIM_DISPLAY_BACKEND=") + c.backend});
        EXPECT_EQ(host.exitCode, 1) << host.output;
        EXPECT_NE(
            host.output.find(std::string("BrontheimVoice: start-up failed: module 'NUVOM_NuvoGui' failed in "
                                         "configure: ") +
                             c.failure + "\n"),
            std::string::npos)
            << host.output;
    }
}

// A display named but not there fails in the display module's run: that shuts the host down,
// which is a failure (the host used to exit 0).
TEST_F(StartFailureTest, AModuleWhoseRunFailsEndsTheHostWithExitCodeOne) {
    const RunResult host = runHost({"BRONTHEIM_DISPLAY_BACKEND=gtk", NO_DISPLAY});
    EXPECT_EQ(host.exitCode, 1) << host.output;
    EXPECT_NE(host.output.find("module 'NUVOM_NuvoGui' failed in run: "), std::string::npos) << host.output;
}

TEST_F(StartFailureTest, RunScriptReportsAFailedStartWithTheReasonFromTheLog) {
    if (packagesMissing())
        GTEST_SKIP() << "run.sh would install packages first";
    const std::string missing = m_root + "missing.wav";
    ChildProcess script = startScript({}, {"BRONTHEIM_WAVE_DEVICE=file:in=" + missing});
    ASSERT_TRUE(script.started());
    EXPECT_EQ(script.exitCode(SCRIPT_BOUND), 1) << script.output();
    const std::string output = script.output();
    EXPECT_NE(output.find("The terminal did not start (exit code 1).\n"), std::string::npos) << output;
    EXPECT_NE(output.find("FATAL DidaruzuDovodoro::InProcessModuleLoader - module 'NUVOM_ZeDov32' failed in "
                          "configure: Failed to open analog wave input device file:in=" +
                          missing + ": cannot open input " + missing + ": No such file or directory"),
              std::string::npos)
        << output;

    // A module whose run fails: the reason from the log, whether it came before or after the
    // host said it was up, once (after the ready line it was shown as it came, and again at the
    // end).
    ChildProcess failing = startScript({}, {"BRONTHEIM_DISPLAY_BACKEND=gtk", NO_DISPLAY});
    ASSERT_TRUE(failing.started());
    EXPECT_EQ(failing.exitCode(SCRIPT_BOUND), 1) << failing.output();
    const std::string failed = failing.output();
    EXPECT_TRUE(failed.find("The terminal did not start (exit code 1).\n") != std::string::npos ||
                failed.find("The terminal stopped (exit code 1).\n") != std::string::npos)
        << failed;
    const std::string reason =
        "FATAL DidaruzuDovodoro::InProcessModuleLoader.NUVOM_NuvoGui - Triggering shutdown "
        "because run method of module  'NUVOM_NuvoGui' had a fatal error";
    const size_t at = failed.find(reason);
    EXPECT_NE(at, std::string::npos) << failed;
    EXPECT_EQ(failed.find(reason, at + 1), std::string::npos) << failed;
}

// A configuration file cut inside a value and a task package that is no archive are refused, and
// the terminal comes up all the same: run.sh shows the ERROR lines after its ready line. With no
// configuration before (a new data root) logging stays off and the refusal comes from the host's
// error file; the package's, logged after the start-up, then reaches no file.
TEST_F(StartFailureTest, RunScriptShowsWhatTheStartRefusedAfterTheReadyLine) {
    if (packagesMissing())
        GTEST_SKIP() << "run.sh would install packages first";
    const std::string shipped = hosttest::readFile(m_root + "Common/config.vrg");
    const size_t value = shipped.find("\"LoggingThreshold\"=\"IN");
    ASSERT_NE(value, std::string::npos);
    const std::string cut = m_root + "cut.vrg";
    hosttest::writeFile(cut, shipped.substr(0, value + 21));
    const std::string package = m_root + "NotAnArchive.zip";
    hosttest::writeFile(package, "not an archive");
    const std::string configError = "ERROR IMPORT_REG - Config file <" + cut + "> refused: line ";
    const std::string packageError = "ERROR NUVOM_TaskRunner - Task load error while loading persisted task: "
                                     "unable to open task package (" +
                                     package;

    for (const bool logging : {true, false}) {
        SCOPED_TRACE(logging ? "a configuration with the log on" : "no configuration before");
        // No configuration: neither the store nor the file the host restores it from.
        std::filesystem::remove(m_root + "registry.db");
        std::filesystem::remove(m_root + "Common/BrontheimVoice/Configuration.txt");
        // The configuration the refused file leaves in place: the ports free, the log on or not.
        std::vector<std::vector<std::string>> values = {
            {"GreyFalcon_CommandPort", "dword", std::to_string(m_commandPort)},
            {"WebServerPort", "sz", std::to_string(m_webPort)}};
        if (logging)
            values.push_back({"LoggingThreshold", "sz", "INFO"});
        for (const std::vector<std::string>& value : values) {
            const RunResult set =
                testsupport::run({BVREG_PROGRAM, "set", CONFIG_KEY, value[0], value[1], value[2]});
            ASSERT_EQ(set.exitCode, 0) << set.output;
        }

        ChildProcess script = startScript({"-c", cut, "-f", package}, {});
        ASSERT_TRUE(script.started());
        if (logging) {
            ASSERT_TRUE(script.waitForOutput(packageError, SCRIPT_BOUND)) << script.output();
        }
        ASSERT_TRUE(script.waitForOutput(configError, logging ? std::chrono::seconds(5) : SCRIPT_BOUND))
            << script.output();
        const std::string output = script.output();
        const size_t ready = output.find("The terminal is ready.");
        ASSERT_NE(ready, std::string::npos) << output;
        EXPECT_GT(output.find(configError), ready) << output;
        if (logging) {
            EXPECT_GT(output.find(packageError), ready) << output;
        }

        EXPECT_TRUE(script.signal(SIGTERM));
        EXPECT_EQ(script.exitCode(HOST_BOUND), 0) << script.output();
    }
}

} // namespace
