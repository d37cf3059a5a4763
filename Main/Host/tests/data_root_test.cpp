// The data root as the host takes it, seeded as ./run.sh seeds it: one host at a time on it,
// whatever the run-time folder (a second start brings the running one to the front where it
// reaches it, else is refused naming the root and the running host's pid, and touches nothing of
// the running one's), a killed host blocks no later start, and a $BRONTHEIM_HOME that names a
// file is said with the setting and the OS's reason.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::RunResult;

namespace {

constexpr const char* HOST_LOG = "Log/BrontheimVoice.log";
constexpr const char* HOST_ERRORS = "Log/BrontheimVoice_stderr.txt";

class HostDataRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::useHeadlessTerminal();
        ASSERT_EQ(data.seedAsRunShDoes(SYNC_DATA_SCRIPT, SOURCE_DATA_DIR, BUILD_DATA_DIR), "");
    }

    // $XDG_RUNTIME_DIR is unset here: the host's run-time folder is the data root's run/.
    testsupport::TestDataRoot data{{.stem = "hostroot"}};
    const std::string root = data.folder();
};

// The run-time folder of the host the rig runs: the data root's run/, or with the parameter a
// private $XDG_RUNTIME_DIR, as a login shell has it (set in this process, for the rig's event).
class SecondStartTest : public HostDataRootTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
};

// A host runs. A second start from its run-time folder brings it to the front; one from the other
// (with $XDG_RUNTIME_DIR beside one without, or the other way round) cannot reach it and is
// refused, naming the root and the host's pid, before it makes its own run-time folder. Neither
// rolls the running host's log, backs up its console error file or takes its ports; the host
// then stops cleanly.
TEST_P(SecondStartTest, RefocusesTheRunningHostOrIsRefusedTouchingNothing) {
    testsupport::TempDir runtime{"hostroot-xdg"};
    const bool loginShell = GetParam();
    if (loginShell)
        ::setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
    const std::string running = loginShell ? runtime.str() + "/brontheim" : root + "run";
    const std::string other = loginShell ? root + "run" : runtime.str() + "/brontheim";
    testsupport::HostProcessRig host(HOST_PROGRAM, root);
    host.start();
    const ino_t log = testsupport::inodeOf(root + HOST_LOG);
    const ino_t errors = testsupport::inodeOf(root + HOST_ERRORS);
    ASSERT_NE(log, 0u);
    ASSERT_NE(errors, 0u);
    const std::string errorsBefore = readFile(root + HOST_ERRORS);

    const struct {
        const char* name;
        std::vector<std::string> argv;
        int exitCode;
        std::string output;
    } cases[] = {
        {"SameRunTimeFolder", {HOST_PROGRAM}, 0, "Another instance is running; signaled it to refocus.\n"},
        {"OtherRunTimeFolder",
         loginShell ? std::vector<std::string>{"env", "-u", "XDG_RUNTIME_DIR", HOST_PROGRAM}
                    : std::vector<std::string>{"env", "XDG_RUNTIME_DIR=" + runtime.str(), HOST_PROGRAM},
         2,
         "Host start-up refused: the data root " + data.path() + " is in use by BrontheimVoice with pid " +
             std::to_string(host.pid()) + ", whose run-time folder is " + running + " (this start's is " +
             other + "), so this start cannot bring it to the front: stop it first\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult second = testsupport::run(c.argv, {}, testsupport::HOST_BOUND);
        EXPECT_EQ(second.exitCode, c.exitCode);
        EXPECT_EQ(second.output, c.output);
        EXPECT_EQ(testsupport::inodeOf(root + HOST_LOG), log) << "the running host's log was rolled";
        EXPECT_FALSE(fs::exists(root + HOST_LOG + ".1"));
        EXPECT_EQ(testsupport::inodeOf(root + HOST_ERRORS), errors)
            << "the running host's error file was replaced";
        EXPECT_FALSE(fs::exists(root + HOST_ERRORS + ".backup"));
        EXPECT_FALSE(fs::exists(other)) << "the refused start made its run-time folder";
    }
    EXPECT_EQ(readFile(root + HOST_ERRORS).substr(0, errorsBefore.size()), errorsBefore);
    EXPECT_EQ(host.log().find("failed, error 10048"), std::string::npos) << "a second host bound the ports";
    ASSERT_EQ(host.shutDown(), 0) << host.consoleErrors();
}

INSTANTIATE_TEST_SUITE_P(RunTimeFolders, SecondStartTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "RunningWithXdgRuntimeDir" : "RunningWithRunInTheDataRoot";
                         });

// A host killed with SIGKILL leaves its lock of the data root to nobody: the next start comes up
// and the lock file records its pid.
TEST_F(HostDataRootTest, AKilledHostBlocksNoLaterStart) {
    testsupport::HostProcessRig host(HOST_PROGRAM, root);
    host.start();
    const pid_t killed = host.pid();
    ASSERT_TRUE(readFile(root + "terminal.lock").starts_with(std::to_string(killed) + " "))
        << readFile(root + "terminal.lock");
    EXPECT_TRUE(readFile(root + "terminal.lock").ends_with(" BrontheimVoice " + root + "run\n"))
        << readFile(root + "terminal.lock");
    host.process().kill();
    ASSERT_EQ(host.process().exitCode(testsupport::HOST_BOUND), 128 + SIGKILL);

    host.start();
    EXPECT_NE(host.pid(), killed);
    EXPECT_TRUE(readFile(root + "terminal.lock").starts_with(std::to_string(host.pid()) + " "))
        << readFile(root + "terminal.lock");
    EXPECT_EQ(host.shutDown(), 0) << host.consoleErrors();
}

// $BRONTHEIM_HOME naming a file, or a folder below one, with and without $XDG_RUNTIME_DIR: one
// line names the log folder that cannot be made with the OS's reason, the setting the data root
// comes from and the file in its way; exit code 3 (the log folder could not be set up), and the
// file is left as it was.
TEST_F(HostDataRootTest, ABrontheimHomeThatNamesAFileIsNamedWithTheOsReason) {
    const std::string file = root + "not-a-folder";
    testsupport::writeFile(file, "a file\n");
    testsupport::TempDir runtime{"hostroot-xdg"};
    const struct {
        std::string home;
        std::string said;
    } cases[] = {
        {file, "Host start-up failed: cannot make the log folder " + file + "/Log/ (" + file +
                   "/Log: Not a directory): the data root " + file + " ($BRONTHEIM_HOME) is not a folder\n"},
        {file + "/below", "Host start-up failed: cannot make the log folder " + file + "/below/Log/ (" +
                              file + "/below: Not a directory): the data root " + file +
                              "/below ($BRONTHEIM_HOME) cannot be made: " + file + " is not a folder\n"},
    };
    for (const auto& c : cases) {
        for (const std::string& xdg : {std::string(), "XDG_RUNTIME_DIR=" + runtime.str()}) {
            SCOPED_TRACE(c.home + (xdg.empty() ? ", no $XDG_RUNTIME_DIR" : ", " + xdg));
            std::vector<std::string> environment{"BRONTHEIM_HOME=" + c.home};
            if (!xdg.empty())
                environment.push_back(xdg);
            const RunResult start =
                testsupport::run({HOST_PROGRAM}, {.environment = environment}, testsupport::HOST_BOUND);
            EXPECT_EQ(start.exitCode, 3);
            EXPECT_EQ(start.output, c.said);
            EXPECT_EQ(readFile(file), "a file\n");
        }
    }
}

} // namespace
