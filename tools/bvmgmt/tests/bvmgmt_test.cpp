// bvmgmt over a copy of the shipped management folder tree: each request prints its completion.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class BvmgmtTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(SHIPPED_MGMT_FILES, root, std::filesystem::copy_options::recursive);
    }
    testsupport::RunResult bvmgmt(std::vector<std::string> args) {
        args.insert(args.begin(), {BVMGMT_PROGRAM, "--root", root});
        return testsupport::run(args);
    }
    testsupport::TempDir dir{"bvmgmt"};
    std::string root = dir / "MgmtFiles";
};

TEST_F(BvmgmtTest, PrintsTheCompletionsOfTheShippedTree) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"teams"},
         0,
         "operTeamsComplete status=0\n-1\tAll operators\t\n-2\tAll unassigned operators\t\n"
         "-3\tOperator load by number\t\nDay shift\tDay shift\t\nNight shift\tNight shift\t\n"},
        {{"operators", "Day shift"}, 0, "operListComplete status=0\n9991922\tAnna\t\n536134479\tBernd\t\n"},
        {{"operators", "-3"},
         0,
         "operListComplete status=0\n9991922\tAnna\t1\n536134479\tBernd\t2\n543429343\tCarla\t3\n"
         "10441574\tDora\t4\n"},
        {{"config", "9991922"},
         0,
         "getOperConfigComplete status=0\nOperName=Anna\nOperPath=vextrel\\oper\\9991922\nOperatorId=Anna\n"
         "opername=Anna\nspeechrate=Normal\n"},
        {{"config", "12345"}, 1, "getOperConfigComplete status=9\n"},
        {{"tasks"}, 0, "taskListComplete status=0\n"},
        {{"get-task", "missing.vad", dir / "out.vad"}, 1, "taskPackageComplete status=4\n"},
        {{"frobnicate"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto result = bvmgmt(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << "\n" << result.output;
        if (c.exitCode != 2)
            EXPECT_EQ(result.output, c.output) << c.args[0];
    }
}

} // namespace
