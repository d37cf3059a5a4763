// The task runner in the real host on a private data root: started with "-f" and the Greeting
// sample it loads that package, and started again without "-f", the sample file gone, it loads the
// stored one. The probe module NUVOM_TaskProbe has the runner load and logs what it then holds.
#include "tools/bvtask/tests/ProbeHost.h"
#include "tools/bvtask/tests/SampleDataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class HostProbeTest : public ::testing::Test {
protected:
    bvtasktest::SampleDataRoot data{"taskprobetest", bvtasktest::ProbeHost::MODULES};
    const std::string root = data.folder();
    const std::string package = root + "Greeting.zip";
    bvtasktest::ProbeHost host{data};

    void SetUp() override { fs::copy_file(root + "TaskSamples/Greeting.zip", package); }

    std::vector<std::string> runHost(const std::vector<std::string>& arguments) {
        return host.run(arguments);
    }
};

} // namespace

TEST_F(HostProbeTest, CommandLinePackageLoadsAndARestartReloadsItFromStorage) {
    const std::vector<std::string> loaded{
        "Task probe: loadPersistedTaskPackage answered 0",
        "Task probe: package 'Greeting.zip' from the command line: yes",
        "Task probe: Task.Name='Greeting'",
        "Task probe: Task.SpokenName='Greeting'",
        "Task probe: Task.TaskFileName='Greeting.vad'",
        // The dialog's words and the command words.
        "Task probe: vocabulary: Vextrel battery status continue done help louder noise sample ready repeat "
        "report problem say again sleep softer wakeup",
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
