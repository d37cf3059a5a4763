// The task store of a data root seeded as run.sh seeds it: a load empties the task data, and
// bvtask load and the host's "-f" say which files that removed; bvtask leaves the store of a
// running terminal alone (its own exit code, the terminal's pid and how to load into it instead).
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::RunResult;

namespace {

constexpr const char* RUNNER_FOLDER = "Common/Modules/NUVOM_TaskRunner/Data/";

class SeededStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::useHeadlessTerminal();
        ASSERT_EQ(data.seedAsRunShDoes(SYNC_DATA_SCRIPT, SOURCE_DATA_DIR, BUILD_DATA_DIR), "");
    }

    std::string sample(const std::string& name) const { return root + "TaskSamples/" + name + ".zip"; }

    // bvtask's results (standard output) alone; what it and the host's modules say besides is in
    // bvtask.err.
    RunResult bvtask(const std::string& command, const std::string& package) {
        return testsupport::run({BVTASK_PROGRAM, command, package},
                                {.error = testsupport::Redirect::file(root + "bvtask.err")});
    }
    std::string bvtaskErrors() const { return readFile(root + "bvtask.err"); }

    // The operator's records of the stored task, as a task writes them into its data folder.
    void writePicks() {
        testsupport::writeFile(taskData + "picks.txt", "aisle=4 slot=12 quantity=3\n");
        fs::create_directories(taskData + "shift");
        testsupport::writeFile(taskData + "shift/log.txt", "started\n");
    }

    testsupport::TestDataRoot data{{.stem = "seededstore"}};
    const std::string root = data.folder();
    const std::string taskData = root + RUNNER_FOLDER + "TaskData/";
};

// The stored package loaded again by bvtask, then another one named with the host's "-f": each
// load empties the task data, and says so: bvtask on a line of its results, the host in a WARN of
// its log naming the package and the files.
TEST_F(SeededStoreTest, ALoadSaysWhichTaskDataItRemoved) {
    RunResult load = bvtask("load", sample("PickingDemo"));
    ASSERT_EQ(load.exitCode, 0) << load.output << bvtaskErrors();
    EXPECT_TRUE(testsupport::textHasLine(load.output, "the task data held no files")) << load.output;

    writePicks();
    load = bvtask("load", sample("PickingDemo"));
    ASSERT_EQ(load.exitCode, 0) << load.output << bvtaskErrors();
    EXPECT_TRUE(
        load.output.starts_with("loaded\nremoved 2 files from the task data: picks.txt, shift/log.txt\n"))
        << load.output;
    EXPECT_TRUE(fs::is_empty(taskData));

    writePicks();
    testsupport::HostProcessRig host(HOST_PROGRAM, root);
    host.start({.arguments = {"-f", sample("Greeting")}});
    const std::string line =
        "-- WARN  NUVOM_TaskRunner - Task package Greeting loaded; removed 2 files from the task data: "
        "picks.txt, shift/log.txt";
    EXPECT_TRUE(host.waitForLog(line)) << host.log();
    EXPECT_EQ(host.shutDown(), 0) << host.consoleErrors();
    EXPECT_TRUE(fs::is_empty(taskData));
}

// bvtask load and run beside a running terminal: refused with exit code 4, naming the data root,
// the terminal's pid and how to load into it; the stored record and the task data stay. Once the
// terminal has ended, the load goes through.
TEST_F(SeededStoreTest, BvtaskLeavesTheStoreOfARunningTerminalAlone) {
    ASSERT_EQ(bvtask("load", sample("PickingDemo")).exitCode, 0) << bvtaskErrors();
    writePicks();
    const std::string record = readFile(root + RUNNER_FOLDER + "__LastTaskInfo__");
    ASSERT_NE(record.find("PickingDemo"), std::string::npos);

    testsupport::HostProcessRig host(HOST_PROGRAM, root);
    host.start();
    const std::string package = sample("Greeting");
    const std::string refusal = "bvtask: the data root " + data.path() +
                                " is in use by BrontheimVoice with pid " + std::to_string(host.pid()) +
                                ": bvtask does not change the task store of a running terminal\n"
                                "bvtask: to load " +
                                package + " into the terminal, stop it and start it with -f " + package +
                                ", or have it load the package through its management service "
                                "(Common/MgmtFiles/task/ or the management server)\n";
    for (const char* command : {"load", "run"}) {
        SCOPED_TRACE(command);
        const RunResult refused = bvtask(command, package);
        EXPECT_EQ(refused.exitCode, 4);
        EXPECT_EQ(refused.output, "");
        EXPECT_EQ(bvtaskErrors(), refusal);
        EXPECT_EQ(readFile(root + RUNNER_FOLDER + "__LastTaskInfo__"), record);
        EXPECT_EQ(readFile(taskData + "picks.txt"), "aisle=4 slot=12 quantity=3\n");
    }
    ASSERT_EQ(host.shutDown(), 0) << host.consoleErrors();

    const RunResult load = bvtask("load", package);
    EXPECT_EQ(load.exitCode, 0) << bvtaskErrors();
    EXPECT_TRUE(
        testsupport::textHasLine(load.output, "removed 2 files from the task data: picks.txt, shift/log.txt"))
        << load.output;
}

} // namespace
