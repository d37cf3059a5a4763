// The log folder of a data root seeded as run.sh seeds it: the tools that run the host's services
// (bvtask, bvsay) write logs of their own there and never roll, move or write the host's log, of a
// host that runs or of one whose start failed; a host on a read-only data root says once, plainly,
// that it cannot write its log folder.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::RunResult;

namespace {

constexpr const char* HOST_LOG = "Log/BrontheimVoice.log";
// What the host writes into its log as its shutdown flushes it.
constexpr const char* FLUSH_LINE = "Flushing the appender (BrontheimVoice.log) completed";

class LogFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::useHeadlessTerminal();
        ASSERT_EQ(data.seedAsRunShDoes(SYNC_DATA_SCRIPT, SOURCE_DATA_DIR, BUILD_DATA_DIR), "");
    }

    // Each tool run to its end on the root, three times each; bvtask load is refused (exit code 4)
    // beside a running host.
    void runToolsThreeTimes() {
        for (int i = 0; i < 3; ++i) {
            const RunResult load =
                testsupport::run({BVTASK_PROGRAM, "load", root + "TaskSamples/Greeting.zip"});
            EXPECT_EQ(load.exitCode, 4) << load.output;
            const RunResult say = testsupport::run({BVSAY_PROGRAM, "checking", "the", "log"});
            EXPECT_EQ(say.exitCode, 0) << say.output;
        }
    }

    // The inodes of the files below the log folder named like the host's log that the process holds
    // open (one rolled away reads "<name>.2 (deleted)").
    std::set<ino_t> heldLogFiles(pid_t pid) const {
        std::set<ino_t> held;
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto& entry : fs::directory_iterator(fds)) {
            std::error_code failed;
            const std::string target = fs::read_symlink(entry.path(), failed).string();
            struct stat st {};
            if (!failed && target.starts_with(root + HOST_LOG) && ::stat(entry.path().c_str(), &st) == 0)
                held.insert(st.st_ino);
        }
        return held;
    }

    testsupport::TestDataRoot data{{.stem = "logfolder"}};
    const std::string root = data.folder();
};

// A host runs on the root while bvtask and bvsay run three times each (bvtask refused): the file
// the host writes is still Log/BrontheimVoice.log, nothing rolled it, and what the host writes after
// them (its shutdown) is there, after what it wrote before them.
TEST_F(LogFolderTest, ToolsLeaveTheLogOfARunningHost) {
    testsupport::HostProcessRig host(HOST_PROGRAM, root);
    host.start();
    const std::set<ino_t> heldBefore = heldLogFiles(host.pid());
    ASSERT_EQ(heldBefore, std::set<ino_t>{testsupport::inodeOf(root + HOST_LOG)});
    const std::string before = host.log();

    runToolsThreeTimes();

    EXPECT_EQ(heldLogFiles(host.pid()), heldBefore) << "the host's log was replaced while it ran";
    EXPECT_EQ(testsupport::inodeOf(root + HOST_LOG), *heldBefore.begin());
    EXPECT_FALSE(fs::exists(root + HOST_LOG + ".1"));
    ASSERT_EQ(host.shutDown(), 0) << host.consoleErrors();
    const std::string after = host.log();
    ASSERT_TRUE(after.starts_with(before)) << "Log/BrontheimVoice.log is no longer the host's";
    EXPECT_NE(after.find(FLUSH_LINE, before.size()), std::string::npos);
    // bvsay's log is its own, in the same folder (bvtask's: AFailedStartsLogOutlivesToolRuns).
    for (const char* tool : {"bvsay.log"}) {
        SCOPED_TRACE(tool);
        EXPECT_TRUE(fs::exists(root + "Log/" + tool));
        EXPECT_EQ(readFile(root + "Log/" + tool).find("Flushing the appender (BrontheimVoice.log)"),
                  std::string::npos);
    }
}

// A start that failed (a module list naming a module that is not installed) leaves its log, FATAL
// text and all, where the site looks: two tool runs after it change nothing of it.
TEST_F(LogFolderTest, AFailedStartsLogOutlivesToolRuns) {
    testsupport::writeFile(root + "Bin/module.conf",
                           readFile(root + "Bin/module.conf") + "\nNUVOM_NotInstalled\n");
    const RunResult start = testsupport::run({HOST_PROGRAM}, {}, testsupport::HOST_BOUND);
    ASSERT_EQ(start.exitCode, 1) << start.output;
    const std::string failed = readFile(root + HOST_LOG);
    ASSERT_NE(failed.find("FATAL"), std::string::npos) << failed;
    ASSERT_NE(failed.find("NUVOM_NotInstalled"), std::string::npos) << failed;

    for (int i = 0; i < 2; ++i) {
        const RunResult load = testsupport::run({BVTASK_PROGRAM, "load", root + "TaskSamples/Greeting.zip"});
        EXPECT_EQ(load.exitCode, 1) << load.output;
    }
    EXPECT_TRUE(readFile(root + HOST_LOG) == failed) << "the failed start's log was changed or replaced";
    EXPECT_FALSE(fs::exists(root + HOST_LOG + ".1"));
    EXPECT_TRUE(fs::exists(root + "Log/bvtask.log.1")) << "each tool run rolls the tool's own log";
}

// The data root mounted read-only (a bind mount in a mount namespace of the host's own), with the
// last run's console error file in its log folder, started from a login shell ($XDG_RUNTIME_DIR
// set) and as a service or cron starts it (unset: the run-time folder would be the data root's
// run/): one line on the terminal says which folder cannot be written and why, and what that
// costs, with exit code 3 (the log folder could not be set up).
TEST_F(LogFolderTest, AReadOnlyDataRootIsSaidPlainlyOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a read-only bind mount needs root";
    testsupport::writeFile(root + "Log/BrontheimVoice_stderr.txt", "the last run's errors\n");
    testsupport::TempDir runtime{"logfolder-run"};
    const std::string folder = data.path();
    const RunResult mounted = testsupport::run({"unshare", "-m", "true"});
    if (mounted.exitCode != 0)
        GTEST_SKIP() << "no mount namespace: " << mounted.output;
    const std::string script = "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" && exec \"$1\"";
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.str()}, std::vector<std::string>{}}) {
        SCOPED_TRACE(environment.empty() ? "no $XDG_RUNTIME_DIR" : environment.front());
        const RunResult start = testsupport::run({"unshare", "-m", "sh", "-c", script, folder, HOST_PROGRAM},
                                                 {.environment = environment}, testsupport::HOST_BOUND);
        EXPECT_EQ(start.exitCode, 3);
        EXPECT_EQ(start.output,
                  "Host start-up failed: cannot write the log folder " + root +
                      "Log/ (Read-only file system), so the last run's BrontheimVoice_stderr.txt "
                      "cannot be backed up nor this run's console output kept there\n");
        EXPECT_EQ(readFile(root + "Log/BrontheimVoice_stderr.txt"), "the last run's errors\n");
    }
}

} // namespace
