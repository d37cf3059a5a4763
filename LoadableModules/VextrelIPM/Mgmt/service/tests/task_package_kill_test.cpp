// A power cut while a task package arrives over an earlier one: bvmgmt, which downloads through the
// server-backed management service, killed at each change of the package's folder in turn. A
// package that passes its digest leaves the earlier package or the new one whole; one refused by
// its digest leaves the earlier package byte for byte at every kill point and when not killed. The
// file a killed download was receiving into is removed by the next run of the tool, and by the
// next start of the host when the download was in the voice client's folder.
#include "testing/mgmt-server/FakeMgmtServer.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/KillOnChange.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The scenario of a server whose getTaskPackage answers with package 7, Demo.vad, and its digest
// ("md5") or a wrong one ("badmd5").
// paths: more entries of the scenario's "paths" object, e.g. a package whose body stops part-way.
std::string taskPackageScenario(const std::string& folder, const std::string& digest,
                                const std::string& paths = "") {
    const std::string scenario = folder + "/scenario.json";
    testsupport::writeFile(
        scenario,
        std::string(R"({"commands": {"getTaskPackage": {"body": "<r commandID='{commandID}'><actionQueue>)"
                    R"(<item id='1' type='loadTaskPackage'><status>new</status><loadTaskPackage pk='7'>)"
                    R"(<taskPackage url='{url:/resources/Demo.vad}' size='4096' md5='{)") +
            digest + R"(:/resources/Demo.vad}'/></loadTaskPackage></item></actionQueue></r>"}}, "paths": {)" +
            paths + "}}");
    return scenario;
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TaskPackageKillTest, AKilledDownloadLeavesTheEarlierPackageOrTheNewOne) {
    const struct {
        const char* name;
        const char* digest; // the fake server's placeholder for the package's MD5
        bool newAllowed;
        int exitCode;
        const char* completion;
    } cases[] = {
        {"right digest", "md5", true, 0, "taskPackageComplete status=0\n"},
        {"wrong digest", "badmd5", false, 1, "taskPackageComplete status=4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir{"task-package-kill"};
        testsupport::FakeMgmtServer server(
            {.folder = dir.str(), .scenario = taskPackageScenario(dir.str(), c.digest), .more = {"--demo"}});
        ASSERT_TRUE(server.ready());
        const std::string served = dir / "served.vad";
        ASSERT_EQ(testsupport::run({"curl", "-sS", "-o", served, server.url("/resources/Demo.vad")}).exitCode,
                  0);
        const std::string fresh = testsupport::readFile(served);
        const std::string earlier(5000, 'e');
        ASSERT_NE(fresh, earlier);
        const std::filesystem::path tasks = dir / "tasks";
        std::filesystem::create_directories(tasks);
        const std::string package = tasks / "pick.vad";
        testsupport::writeFile(package, earlier);
        testsupport::ChildOptions options;
        options.output = testsupport::Redirect::capture();
        options.error = testsupport::Redirect::sameAsOutput();
        bool completed = false;
        unsigned killed = 0;
        for (unsigned change = 1; change <= 40 && !completed; ++change) {
            SCOPED_TRACE("killed at change " + std::to_string(change));
            const auto result = testsupport::runAndKillOnChange(
                {BVMGMT_PROGRAM, "--server", server.url("/Harborstaple/Tmgr"), "get-task", "7", package},
                options, {{tasks, true}}, change);
            ASSERT_TRUE(result.started);
            completed = !result.killed;
            killed += result.killed ? 1 : 0;
            const std::string now = testsupport::readFile(package);
            if (c.newAllowed) {
                EXPECT_TRUE(now == earlier || now == fresh) << now.size() << " bytes";
            } else {
                EXPECT_TRUE(now == earlier) << now.size() << " bytes, after " << result.changedName;
            }
            if (completed) {
                EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
                EXPECT_NE(result.output.find(c.completion), std::string::npos) << result.output;
                EXPECT_EQ(now, c.newAllowed ? fresh : earlier);
                // What the killed runs were receiving into went with the next runs.
                EXPECT_EQ(entries(tasks), std::vector<std::string>{"pick.vad"});
            }
        }
        EXPECT_TRUE(completed);
        EXPECT_GE(killed, 3u) << "the download changes the folder while it writes";
    }
}

// The voice client's folder of the host's data root: bvmgmt's download of "task.zip" into it is
// killed as soon as the file it receives into appears; the host's next start (its configuration
// unchanged, so the folder is not cleared) removes that file and keeps the earlier package.
TEST(TaskPackageKillTest, TheFileOfAKilledDownloadGoesAtTheHostsNextStart) {
    testsupport::TestDataRoot dataRoot{{.stem = "task-kill-host"}};
    const std::string root = dataRoot.folder();
    testsupport::TempDir dir{"task-kill-server"};
    // The package's body pauses part-way, so that the download is killed while its file is open.
    testsupport::FakeMgmtServer server(
        {.folder = dir.str(),
         .scenario = taskPackageScenario(
             dir.str(), "md5", R"("/resources/Demo.vad": {"size": 4096, "stallAfter": 1024, "pause": 60})"),
         .more = {"--demo"}});
    ASSERT_TRUE(server.ready());
    testsupport::writeFile(root + "Bin/module.conf", "PSUtils\nNUVOM_VextrelIPM\n");
    std::filesystem::create_directories(root + "Common");
    for (const std::string data : {SOURCE_DATA_DIR, BUILD_DATA_DIR})
        std::filesystem::copy(data + "/Common/Modules", root + "Common/Modules",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    testsupport::writeFile(root + "Common/config.vrg",
                           "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                           "\"LoggingThreshold\"=\"DEBUG\"\n");
    testsupport::HostProcessRig host(HOST_PROGRAM, root);
    // The first start imports the configuration, which clears the module's folders.
    host.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    host.shutDown();
    const std::filesystem::path flash = root + "Common/Modules/NUVOM_VextrelIPM/Data";
    ASSERT_TRUE(std::filesystem::is_directory(flash));
    const std::string package = flash / "task.zip";
    testsupport::writeFile(package, "the earlier package");

    testsupport::ChildOptions options;
    options.output = testsupport::Redirect::capture();
    options.error = testsupport::Redirect::sameAsOutput();
    const auto cut = testsupport::runAndKillOnChange(
        {BVMGMT_PROGRAM, "--server", server.url("/Harborstaple/Tmgr"), "get-task", "7", package}, options,
        {{flash, true}}, 1);
    ASSERT_TRUE(cut.killed) << cut.output;
    ASSERT_NE(cut.changedName, "task.zip");
    ASSERT_TRUE(std::filesystem::exists(flash / cut.changedName)) << cut.changedName;

    host.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    host.shutDown();
    EXPECT_FALSE(std::filesystem::exists(flash / cut.changedName)) << cut.changedName;
    EXPECT_EQ(testsupport::readFile(package), "the earlier package");
}

} // namespace
