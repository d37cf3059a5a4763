// The task runner in the real host on a private data root: started with "-f" and the Greeting
// sample it loads that package, and started again without "-f", the sample file gone, it loads the
// stored one. The probe module NUVOM_TaskProbe has the runner load and logs what it then holds.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "tools/bvtask/tests/SampleDataRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace DidaruzuDovodoro;

namespace {

constexpr auto EXIT_BOUND = std::chrono::seconds(60);
constexpr uint32_t START_BOUND_MS = 60000;

class HostProbeTest : public ::testing::Test {
protected:
    bvtasktest::SampleDataRoot data{"taskprobetest",
                                    "PSUtils\nVoiceModule_null_1\nNUVOM_TaskRunner\nNUVOM_TaskProbe\n"};
    const std::string root = data.folder();
    const std::string package = root + "Greeting.zip";
    OSIL::EventHandle startSuccessful;

    void SetUp() override { fs::copy_file(root + "TaskSamples/Greeting.zip", package); }

    // Runs the host until its start-up is complete, stops it with SIGTERM and answers the probe's
    // lines of that run.
    std::vector<std::string> runHost(const std::vector<std::string>& arguments) {
        const std::string log = root + "Log/BrontheimVoice.log";
        std::error_code ignored;
        fs::remove(log, ignored);
        // Held from before the start, so that the host's report cannot vanish with its handle; made
        // anew for each run (the last run's report goes with the last handle).
        startSuccessful.reset();
        startSuccessful = OSIL::createStartSuccessfulEvent();
        EXPECT_NE(startSuccessful, nullptr);
        std::vector<std::string> argv{HOST_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        testsupport::ChildProcess host =
            testsupport::ChildProcess::start(argv, {.output = testsupport::Redirect::file(root + "host.out"),
                                                    .error = testsupport::Redirect::file(root + "host.err")});
        EXPECT_TRUE(host.started());
        OSIL::OSHandle process = OSIL::openProcess(static_cast<uint32_t>(host.pid()));
        OSIL::ProcessControlTimeouts timeouts = OSIL::getProcessControlTimeouts();
        timeouts.startupWindowMs = START_BOUND_MS;
        OSIL::setProcessControlTimeouts(timeouts);
        EXPECT_TRUE(process && OSIL::waitForProcessStartup(process))
            << testsupport::readFile(root + "host.err");
        ::kill(host.pid(), SIGTERM);
        EXPECT_EQ(host.exitCode(EXIT_BOUND), 0) << testsupport::readFile(root + "host.err");

        std::vector<std::string> lines;
        const std::string text = testsupport::readFile(log);
        for (size_t at = text.find("Task probe: "); at != std::string::npos;
             at = text.find("Task probe: ", at)) {
            const size_t end = text.find_first_of("\r\n", at);
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
        return lines;
    }
};

} // namespace

TEST_F(HostProbeTest, CommandLinePackageLoadsAndARestartReloadsItFromStorage) {
    const std::vector<std::string> loaded{
        "Task probe: loadPersistedTaskPackage answered 0",
        "Task probe: package 'Greeting.zip' from the command line: yes",
        "Task probe: Task.Name='Greeting'",
        "Task probe: Task.SpokenName='Greeting'",
        "Task probe: Task.TaskFileName=''",
        "Task probe: vocabulary: done ready repeat",
    };
    EXPECT_EQ(runHost({"-f", package}), loaded);

    // The stored copy is what loads now.
    fs::remove(package);
    std::vector<std::string> reloaded = loaded;
    reloaded[1] = "Task probe: package 'Greeting.zip' from the command line: no";
    EXPECT_EQ(runHost({}), reloaded);
}

// No package stored and none named: the runner stays without a task (the refused vocabulary
// request leaves the set empty).
TEST_F(HostProbeTest, WithoutAStoredPackageNothingLoads) {
    EXPECT_EQ(runHost({}), (std::vector<std::string>{
                               "Task probe: loadPersistedTaskPackage answered 0",
                               "Task probe: package '' from the command line: no",
                               "Task probe: vocabulary:",
                           }));
}
