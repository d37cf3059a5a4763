// bvmgmt over a copy of the shipped management folder tree, and with --server against the fake
// management server's demonstration data: each request prints its completion.
#include "testing/mgmt-server/FakeMgmtServer.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace {

class BvmgmtTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tree : {SHIPPED_MGMT_FILES, BUILT_MGMT_FILES})
            std::filesystem::copy(tree, root,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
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
        {{"tasks"}, 0, "taskListComplete status=0\ndemo.zip\tdemo\t\n"},
        {{"get-task", "missing.vad", dir / "out.vad"}, 1, "taskPackageComplete status=4\n"},
        {{"frobnicate"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto result = bvmgmt(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << "\n" << result.output;
        if (c.exitCode != 2) {
            EXPECT_EQ(result.output, c.output) << c.args[0];
        }
    }
}

// The same requests answered by a management server: the completions carry what its XML replies
// held, and the task package arrives whole after its MD5 was checked.
class BvmgmtServerTest : public ::testing::Test {
protected:
    testsupport::RunResult bvmgmt(const testsupport::FakeMgmtServer& server, std::vector<std::string> args) {
        args.insert(args.begin(), {BVMGMT_PROGRAM, "--server", server.url("/Harborstaple/Tmgr")});
        return testsupport::run(args);
    }
    // The command elements of the POSTs the server recorded (each parsed as XML there).
    static std::vector<std::string> commands(const testsupport::FakeMgmtServer& server) {
        std::vector<std::string> names;
        for (const std::string& line : server.requests()) {
            const auto at = line.find("\"command\": \"");
            if (at != std::string::npos)
                names.push_back(line.substr(at + 12, line.find('"', at + 12) - at - 12));
        }
        return names;
    }
    testsupport::TempDir dir{"bvmgmt-server"};
};

TEST_F(BvmgmtServerTest, RequestsGoToTheServerAndItsAnswersArePrinted) {
    testsupport::FakeMgmtServer server({.folder = dir.str(), .more = {"--demo"}});
    ASSERT_TRUE(server.ready());
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string output; // the beginning of what is printed
        const char* command;
    } cases[] = {
        {{"teams"}, 0, "operTeamsComplete status=0\n1\tAlpha\t\n2\tBravo\t\n", "getTeamList"},
        {{"operators", "1"},
         0,
         "operListComplete status=0\n101\tAnn\t1234\n102\tBob\t5678\n",
         "getOperatorList"},
        {{"tasks"}, 0, "taskListComplete status=0\n7\tDemo\t\n", "getTaskPackageList"},
        {{"config", "101"}, 0, "getOperConfigComplete status=0\n", "getOperatorConfiguration"},
    };
    for (const auto& c : cases) {
        const auto result = bvmgmt(server, c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << "\n" << result.output;
        EXPECT_EQ(result.output.substr(0, c.output.size()), c.output) << c.args[0];
        const auto sent = commands(server);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), c.command), 1) << c.command;
    }
    // Every command carries the serial number the host sends: the machine's device id.
    char host[65] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string serial = "serialNumber=\\\"" + std::string(host).substr(0, 31) + "\\\"";
    for (const std::string& line : server.requests()) {
        if (line.find("\"command\": \"") != std::string::npos) {
            EXPECT_NE(line.find(serial), std::string::npos) << serial << "\n" << line;
        }
    }
    // The server lists one team's operators: without a TEAM it is a usage error, and nothing is sent.
    const size_t sentBefore = commands(server).size();
    const auto noTeam = bvmgmt(server, {"operators"});
    EXPECT_EQ(noTeam.exitCode, 2) << noTeam.output;
    EXPECT_EQ(commands(server).size(), sentBefore);

    const auto config = bvmgmt(server, {"config", "101"}).output;
    for (const char* line : {"\nOperName=Ann\n", "\nOperatorId=ann\n", "\nVolume=5\n", "\nSpeechRate=3\n",
                             "\nOperPath=vextrel\\oper\\101\n"})
        EXPECT_NE(config.find(line), std::string::npos) << line << "\n" << config;

    const std::string package = dir / "tasks/pick.vad";
    const auto result = bvmgmt(server, {"get-task", "7", package});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "taskPackageComplete status=0\n");
    const std::string served = dir / "served.vad";
    ASSERT_EQ(testsupport::run({"curl", "-sS", "-o", served, server.url("/resources/Demo.vad")}).exitCode, 0);
    EXPECT_EQ(std::filesystem::file_size(served), 4096u);
    EXPECT_EQ(testsupport::run({"cmp", served, package}).exitCode, 0);
}

TEST_F(BvmgmtServerTest, AnHttpsServerIsTrustedThroughTheGivenCertificateOnly) {
    testsupport::FakeMgmtServer server({.folder = dir.str(), .https = true, .more = {"--demo"}});
    ASSERT_TRUE(server.ready());
    auto result = bvmgmt(server, {"teams"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "operTeamsComplete status=3\n") << "an unknown certificate is refused";
    result = bvmgmt(server, {"--ca", server.certificate(), "teams"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "operTeamsComplete status=0\n1\tAlpha\t\n2\tBravo\t\n");
}

TEST_F(BvmgmtServerTest, ATaskPackageWhoseDigestDiffersIsRefusedAndLeavesNoFile) {
    const std::string scenario = dir / "scenario.json";
    std::ofstream(scenario)
        << R"({"commands": {"getTaskPackage": {"body": "<r commandID='{commandID}'><actionQueue>)"
           R"(<item id='1' type='loadTaskPackage'><status>new</status><loadTaskPackage pk='7'>)"
           R"(<taskPackage url='{url:/resources/Demo.vad}' size='4096' md5='{badmd5:/resources/Demo.vad}'/>)"
           R"(</loadTaskPackage></item></actionQueue></r>"}}})";
    testsupport::FakeMgmtServer server({.folder = dir.str(), .scenario = scenario, .more = {"--demo"}});
    ASSERT_TRUE(server.ready());
    const std::string package = dir / "tasks/pick.vad";
    const auto result = bvmgmt(server, {"get-task", "7", package});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "taskPackageComplete status=4\n");
    EXPECT_FALSE(std::filesystem::exists(package));
    EXPECT_EQ(bvmgmt(server, {"--root", dir.str(), "teams"}).exitCode, 2) << "one of --server and --root";
}

// The server form's data root lives in $TMPDIR. A run killed while it holds that folder leaves it;
// the next run removes it, but never the folder of a run that is still going (here one stopped
// while it waits for the server's answer, so that no timeout ends it).
TEST_F(BvmgmtServerTest, TheNextRunRemovesTheDataRootAKilledRunLeftButNotARunningOnes) {
    const std::string scenario = dir / "scenario.json";
    std::ofstream(scenario) << R"({"commands": {"getTeamList": {"delay": 600}}})";
    testsupport::FakeMgmtServer server({.folder = dir.str(), .scenario = scenario, .more = {"--demo"}});
    ASSERT_TRUE(server.ready());
    const std::filesystem::path tmp = dir / "tmp";
    std::filesystem::create_directories(tmp);
    testsupport::ChildOptions options;
    options.environment = {"TMPDIR=" + tmp.string()};
    options.output = testsupport::Redirect::capture();
    options.error = testsupport::Redirect::sameAsOutput();
    const std::vector<std::string> teams = {BVMGMT_PROGRAM, "--server", server.url("/Harborstaple/Tmgr"),
                                            "teams"};
    const auto folders = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tmp))
            names.insert(entry.path().filename().string());
        return names;
    };
    // Starts a run that waits for the answer to its team list: its data root is made by then.
    size_t asked = 0;
    const auto waitingRun = [&] {
        testsupport::ChildProcess child = testsupport::ChildProcess::start(teams, options);
        ++asked;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (size_t lines = server.requests().size() + 1; std::chrono::steady_clock::now() < deadline;
             ++lines) {
            const auto sent = commands(server);
            if (static_cast<size_t>(std::count(sent.begin(), sent.end(), "getTeamList")) >= asked)
                break;
            server.awaitRequests(lines, std::chrono::seconds(30));
        }
        return child;
    };

    testsupport::ChildProcess killed = waitingRun();
    const std::set<std::string> killedOwn = folders();
    ASSERT_EQ(killedOwn.size(), 1u) << "the data root is made in $TMPDIR";
    killed.kill();
    EXPECT_EQ(folders(), killedOwn) << "a killed run leaves its data root";

    testsupport::ChildProcess running = waitingRun();
    ASSERT_TRUE(running.signal(SIGSTOP));
    const std::set<std::string> runningOwn = folders();
    ASSERT_EQ(runningOwn.size(), 1u) << "the killed run's folder is removed, the new one made";
    EXPECT_NE(runningOwn, killedOwn);

    auto result =
        testsupport::run({BVMGMT_PROGRAM, "--server", server.url("/Harborstaple/Tmgr"), "tasks"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(folders(), runningOwn) << "a running run's folder stays; a run that ends removes its own";
    EXPECT_TRUE(running.running());
    running.kill();
    result =
        testsupport::run({BVMGMT_PROGRAM, "--server", server.url("/Harborstaple/Tmgr"), "tasks"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(folders().empty());
}

} // namespace
