// The tools that start the host's modules, and the host, on a data root seeded as ./run.sh seeds
// it whose start-up fails: each says the cause once, in its fullest form, on its error stream.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using testsupport::RunResult;

namespace {

class ToolStartFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::useHeadlessTerminal();
        ASSERT_EQ(data.seedAsRunShDoes(SYNC_DATA_SCRIPT, SOURCE_DATA_DIR, BUILD_DATA_DIR), "");
    }

    // Each program, the name its lines start with, and a command that starts the modules.
    struct Program {
        std::string name;
        std::vector<std::string> argv;
    };
    std::vector<Program> programs() const {
        return {{"bvsay", {BVSAY_PROGRAM, "hello"}},
                {"bvtask", {BVTASK_PROGRAM, "load", root + "TaskSamples/Greeting.zip"}},
                {"bvbt", {BVBT_PROGRAM, "search"}},
                {"bvheadset", {BVHEADSET_PROGRAM, "status"}},
                {"vxdemo", {VXDEMO_PROGRAM}},
                {"BrontheimVoice", {HOST_PROGRAM}}};
    }

    // How many times the text stands in the output.
    static size_t count(const std::string& output, const std::string& text) {
        size_t found = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++found;
        return found;
    }

    testsupport::TestDataRoot data{{.stem = "startfailure"}};
    const std::string root = data.folder();
};

// A module list naming a module that is not installed (the exception's text and the start-up's
// FATAL text are the same), and no module list (the FATAL text names the file the exception does
// not): every program ends with 1 and says the cause on one line.
TEST_F(ToolStartFailureTest, EachProgramSaysTheCauseOnce) {
    const std::string list = root + "Bin/module.conf";
    const std::string shipped = testsupport::readFile(list);
    const struct {
        const char* name;
        std::string moduleList; // empty: none
        std::string cause;      // said once, to the end of its line
        std::string shortForm;  // the exception's own shorter text, never a line of its own
    } cases[] = {
        {"ModuleNotInstalled", shipped + "\nNUVOM_NotInstalled\n",
         "Failed to open module archive file '" + root +
             "Common/Modules/NUVOM_NotInstalled/NUVOM_NotInstalled.module'\n",
         ""},
        {"NoModuleList", "", "failed to open module configuration file " + list + "\n",
         "failed to open module configuration file\n"},
    };
    for (const auto& c : cases) {
        if (c.moduleList.empty())
            std::filesystem::remove(list);
        else
            testsupport::writeFile(list, c.moduleList);
        for (const Program& program : programs()) {
            SCOPED_TRACE(std::string(c.name) + ", " + program.name);
            const RunResult run = testsupport::run(program.argv);
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_EQ(count(run.output, c.cause), 1u) << run.output;
            if (!c.shortForm.empty())
                EXPECT_EQ(count(run.output, ": " + c.shortForm), 0u) << run.output;
        }
    }
}

} // namespace
