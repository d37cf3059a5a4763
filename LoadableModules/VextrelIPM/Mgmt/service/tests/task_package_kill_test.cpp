// A power cut while a task package arrives over an earlier one: bvmgmt, which downloads through the
// server-backed management service, killed at each change of the package's folder in turn. A
// package that passes its digest leaves the earlier package or the new one whole; one refused by
// its digest leaves the earlier package byte for byte at every kill point and when not killed.
#include "testing/mgmt-server/FakeMgmtServer.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/KillOnChange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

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
        const std::string scenario = dir / "scenario.json";
        testsupport::writeFile(
            scenario,
            std::string(
                R"({"commands": {"getTaskPackage": {"body": "<r commandID='{commandID}'><actionQueue>)"
                R"(<item id='1' type='loadTaskPackage'><status>new</status><loadTaskPackage pk='7'>)"
                R"(<taskPackage url='{url:/resources/Demo.vad}' size='4096' md5='{)") +
                c.digest + R"(:/resources/Demo.vad}'/></loadTaskPackage></item></actionQueue></r>"}}})");
        testsupport::FakeMgmtServer server({.folder = dir.str(), .scenario = scenario, .more = {"--demo"}});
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
                EXPECT_FALSE(std::filesystem::exists(package + ".part"));
            }
        }
        EXPECT_TRUE(completed);
        EXPECT_GE(killed, 3u) << "the download changes the folder while it writes";
    }
}

} // namespace
