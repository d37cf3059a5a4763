// ./run.sh's own behaviour. On the shipped data root and this build, with the real host: a stop
// of its process group (SIGTERM as a service manager, timeout or kill -- -PGID sends it, SIGHUP as
// a closed terminal's shell sends it, SIGTERM again while the terminal stops) and a SIGTERM of the
// script alone end it with 0 and every module shut down. On a copy of the script beside a setup
// script of the test's own: the stop reaches a stand-in host as one stop request, no second
// signal; and --help, -h and --version answer without installing, building or seeding anything.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "Main/Host/tests/ShippedRootTest.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace OSIL = DidaruzuDovodoro::OSIL;
using testsupport::ChildProcess;

// run.sh checks the packages and builds the target "terminal" first (up to date: this test
// depends on it).
constexpr auto SCRIPT_BOUND = std::chrono::seconds(180);
constexpr auto STOP_BOUND = std::chrono::seconds(60);
// The copy's runs: the seeding, and a stand-in host that stops at once.
constexpr auto COPY_BOUND = std::chrono::seconds(20);

// The modules of the shipped list, in its order.
std::vector<std::string> shippedModules(const std::string& root) {
    std::vector<std::string> modules;
    for (const std::string& line : OSIL::splitLines(hosttest::readFile(root + "Bin/module.conf")))
        if (!line.empty() && line[0] != '#')
            modules.push_back(line);
    return modules;
}

class RunScriptTest : public hosttest::ShippedRootTest {};

// The pid the host's single-instance lock file records (its first word).
pid_t hostPid() {
    const std::string record =
        hosttest::readFile(DidaruzuDovodoro::SingleInstanceGuard::lockFilePath(L"Vextrel"));
    return static_cast<pid_t>(std::atol(record.c_str()));
}

TEST_F(RunScriptTest, AStopOfItsProcessGroupOrOfTheScriptEndsTheTerminalCleanly) {
    if (packagesMissing())
        GTEST_SKIP() << "run.sh would install packages first";
    struct Case {
        const char* name;
        std::function<void(ChildProcess& script, OSIL::EventObject& stopping)> stop;
    };
    const Case cases[] = {
        {"SIGTERM to the process group",
         [](ChildProcess& script, OSIL::EventObject&) { ASSERT_EQ(::kill(-script.pid(), SIGTERM), 0); }},
        {"SIGHUP to the process group",
         [](ChildProcess& script, OSIL::EventObject&) { ASSERT_EQ(::kill(-script.pid(), SIGHUP), 0); }},
        {"SIGTERM to the process group, and twice more while the terminal stops",
         [](ChildProcess& script, OSIL::EventObject& stopping) {
             ASSERT_EQ(::kill(-script.pid(), SIGTERM), 0);
             ASSERT_TRUE(stopping.waitFor(30000));
             ASSERT_EQ(::kill(-script.pid(), SIGTERM), 0);
             ASSERT_EQ(::kill(-script.pid(), SIGTERM), 0);
         }},
        {"SIGTERM to the script alone",
         [](ChildProcess& script, OSIL::EventObject&) { ASSERT_TRUE(script.signal(SIGTERM)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root + "Log");
        ChildProcess script = startScript({}, {});
        ASSERT_TRUE(script.started());
        ASSERT_TRUE(script.waitForOutput("Ctrl-C stops the terminal.\n", SCRIPT_BOUND)) << script.output();
        // The host's shutdown event: set once it takes the stop.
        const OSIL::EventHandle stopping =
            OSIL::openExistingNamedEventObject(OSIL::shutdownEventName(hostPid()));
        ASSERT_TRUE(stopping) << script.output();
        c.stop(script, *stopping);
        EXPECT_EQ(script.exitCode(STOP_BOUND), 0) << script.output();

        const std::string out = hosttest::readFile(m_root + "Log/BrontheimVoice_stdout.txt");
        EXPECT_NE(out.find("uberShutdown complete.\n... shutdown complete!\n"), std::string::npos) << out;
        const std::string log = hosttest::readFile(m_root + "Log/BrontheimVoice.log");
        for (const std::string& module : shippedModules(m_root))
            EXPECT_NE(log.find("shutting down module '" + module + "'"), std::string::npos) << module;
        EXPECT_NE(log.find("SHUTDOWN - " + std::string(160, '*')), std::string::npos);
    }
}

// A copy of run.sh with the scripts beside it, the project's CMakeLists.txt (its version) and the
// data it seeds from, and a setup script the test writes; build/bin holds the stand-in host and
// bvevent. The data root and the registry are the copy's own.
class RunScriptCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(RUN_SCRIPT, at("run.sh"));
        fs::copy(SCRIPTS_DIR, at("scripts"), fs::copy_options::recursive);
        fs::copy_file(PROJECT_CMAKE_LISTS, at("CMakeLists.txt"));
        fs::create_directory_symlink(SOURCE_DATA_DIR, at("data"));
        fs::create_directories(at("build/bin"));
        fs::create_directory_symlink(BUILD_DATA_DIR, at("build/data"));
        fs::copy_file(STAND_IN_HOST, at("build/bin/BrontheimVoice"));
        fs::create_symlink(BVEVENT_PROGRAM, at("build/bin/bvevent"));
    }

    std::string at(const std::string& name) const { return m_sandbox / name; }
    std::string home() const { return at("home"); }

    void writeSetup(const std::string& text) { testsupport::writeFile(at("scripts/setup.sh"), text); }

    std::vector<std::string> environment(std::vector<std::string> more = {}) const {
        more.insert(more.end(), {"BUILD_DIR=" + at("build"), "BRONTHEIM_HOME=" + home(),
                                 "BRONTHEIM_REGISTRY=" + at("registry.db"),
                                 "BRONTHEIM_IPC_NS=runshcopy" + std::to_string(::getpid())});
        return more;
    }

    testsupport::TempDir m_sandbox{"run-sh-copy"};
};

// SIGTERM or SIGHUP to the whole process group reaches the host directly and through the script:
// the host gets the one signal and its stop request, never a second signal; a stop of the script
// alone reaches it as the stop request; a host that has not made its event yet gets a SIGTERM.
TEST_F(RunScriptCopyTest, AStopReachesTheHostAsOneStop) {
    writeSetup("install_missing_packages() { :; }\nconfigure_tree() { :; }\nbuild_tree() { :; }\n");
    struct Case {
        const char* name;
        bool hostWithoutEvent;
        bool toGroup;
        int signal;
        const char* hostGot;
    };
    const Case cases[] = {
        {"SIGTERM to the process group", false, true, SIGTERM, "TERM\nstopped\n"},
        {"SIGHUP to the process group", false, true, SIGHUP, "HUP\nstopped\n"},
        {"SIGTERM to the script alone", false, false, SIGTERM, "stopped\n"},
        {"SIGHUP to the script alone", false, false, SIGHUP, "stopped\n"},
        {"SIGTERM to the script alone, the host without its event", true, false, SIGTERM, "TERM\nstopped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(home() + "/signals");
        ChildProcess script = ChildProcess::start(
            {"/bin/bash", at("run.sh")},
            {.environment = environment(c.hostWithoutEvent ? std::vector<std::string>{"STAND_IN_NO_EVENT=1"}
                                                           : std::vector<std::string>{}),
             .processGroup = 0,
             .output = testsupport::Redirect::capture(),
             .error = testsupport::Redirect::sameAsOutput()});
        ASSERT_TRUE(script.started());
        ASSERT_TRUE(script.waitForOutput("Ctrl-C stops the terminal.\n", COPY_BOUND)) << script.output();
        if (c.toGroup) {
            ASSERT_EQ(::kill(-script.pid(), c.signal), 0);
        } else {
            ASSERT_TRUE(script.signal(c.signal));
        }
        const int exitCode = script.exitCode(COPY_BOUND);
        ::kill(-script.pid(), SIGKILL); // a stand-in left waiting
        EXPECT_EQ(exitCode, 0) << script.output();
        EXPECT_EQ(testsupport::readFile(home() + "/signals"), c.hostGot);
    }
}

// A request for help, anywhere among the host's options or after --demo, is answered before the
// setup script is sourced: nothing is installed, built or seeded. A switch's value is no request.
TEST_F(RunScriptCopyTest, HelpAndVersionAreAnsweredChangingNothing) {
    constexpr int WENT_ON = 97;
    writeSetup("echo \"went on past the command line\" >&2\nexit " + std::to_string(WENT_ON) + "\n");
    const auto run = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"/bin/bash", at("run.sh")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::string out = at("out.txt");
        const std::string err = at("err.txt");
        ChildProcess script = ChildProcess::start(argv, {.environment = environment(),
                                                         .output = testsupport::Redirect::file(out),
                                                         .error = testsupport::Redirect::file(err)});
        EXPECT_TRUE(script.started());
        const int exitCode = script.exitCode(COPY_BOUND);
        EXPECT_FALSE(fs::exists(home())) << "the data root was seeded";
        return std::vector<std::string>{std::to_string(exitCode), testsupport::readFile(out),
                                        testsupport::readFile(err)};
    };
    const std::vector<std::string> help = run({"--help"});
    EXPECT_EQ(help[0], "0");
    EXPECT_EQ(help[1].rfind("usage: " + at("run.sh") + " [-c FILE]", 0), 0u) << help[1];
    for (const char* listed : {"--demo", "-h, --help", "--version", "SIGHUP"})
        EXPECT_NE(help[1].find(listed), std::string::npos) << listed;
    EXPECT_EQ(help[2], "");
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-h"},
                                                      {"-c", "site.vrg", "--help"},
                                                      {"--demo", "-h"},
                                                      {"-o", "Anna", "-h"}}) {
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(run(arguments), help);
    }
    EXPECT_EQ(run({"--version"}), (std::vector<std::string>{"0", "run.sh " BRONTHEIM_VERSION "\n", ""}));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"-c", "--help"}, {"--demo"}, {"-f", "-h", "-o", "Anna"}}) {
        SCOPED_TRACE(arguments.empty() ? "no argument" : arguments.back());
        EXPECT_EQ(run(arguments),
                  (std::vector<std::string>{std::to_string(WENT_ON), "", "went on past the command line\n"}));
    }
}

} // namespace
