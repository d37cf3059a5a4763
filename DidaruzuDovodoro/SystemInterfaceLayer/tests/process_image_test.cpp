// Process images: a running copy of a program is matched by its file, through a link, after the
// file was replaced, and not by another file; ended and foreign processes are told apart.
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessImage.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/tests/process_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DidaruzuDovodoro::OSIL;
using processtest::spawnProgram;
using processtest::tempPath;
using processtest::uniqueName;
using processtest::waitChild;
namespace fs = std::filesystem;

namespace {

const char* name(ProcessImageMatch match) {
    switch (match) {
    case ProcessImageMatch::Program:
        return "Program";
    case ProcessImageMatch::OtherProgram:
        return "OtherProgram";
    case ProcessImageMatch::Gone:
        return "Gone";
    case ProcessImageMatch::Unreadable:
        return "Unreadable";
    }
    return "?";
}

class ProcessImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = tempPath(uniqueName("image"));
        fs::create_directories(folder);
        program = folder + "/prog";
        fs::copy_file("/bin/sleep", program);
        fs::permissions(program, fs::perms(0755));
    }
    void TearDown() override {
        for (pid_t pid : children)
            waitChild(pid, 0);
        fs::remove_all(folder);
    }
    pid_t start(const std::string& path) {
        const pid_t pid = spawnProgram(path, {path, "60"});
        children.push_back(pid);
        return pid;
    }
    // Both forms, which must agree on a running process.
    void expectMatch(pid_t pid, const std::string& path, ProcessImageMatch expected) {
        SCOPED_TRACE(path);
        EXPECT_STREQ(name(matchProcessImage(static_cast<uint32_t>(pid), path)), name(expected));
        EXPECT_STREQ(name(matchProcessImage(openProcess(static_cast<uint32_t>(pid)), path)), name(expected));
    }

    std::string folder;
    std::string program;
    std::vector<pid_t> children;
};

TEST_F(ProcessImageTest, MatchesTheFileTheProcessRunsAndNoOther) {
    const std::string link = folder + "/link";
    fs::create_symlink(program, link);
    const pid_t pid = start(program);
    const pid_t viaLink = start(link);
    struct Case {
        std::string path;
        ProcessImageMatch expected;
    };
    const std::vector<Case> cases = {
        {program, ProcessImageMatch::Program},
        {link, ProcessImageMatch::Program},
        {folder + "/../" + fs::path(folder).filename().string() + "/prog", ProcessImageMatch::Program},
        {"/bin/sleep", ProcessImageMatch::OtherProgram}, // the same bytes in another file
        {folder + "/missing", ProcessImageMatch::OtherProgram},
        {folder, ProcessImageMatch::OtherProgram},
        {"", ProcessImageMatch::OtherProgram},
    };
    for (const Case& c : cases) {
        expectMatch(pid, c.path, c.expected);
        expectMatch(viaLink, c.path, c.expected);
    }
}

TEST_F(ProcessImageTest, AReplacedProgramStillMatchesAtItsPlace) {
    const pid_t pid = start(program);
    fs::remove(program);
    expectMatch(pid, program, ProcessImageMatch::OtherProgram); // nothing there now

    // Installed again (a new file): the old process is still the program of that place.
    fs::copy_file("/bin/sleep", program);
    const std::string elsewhere = folder + "/elsewhere";
    fs::copy_file("/bin/sleep", elsewhere);
    expectMatch(pid, program, ProcessImageMatch::Program);
    expectMatch(pid, elsewhere, ProcessImageMatch::OtherProgram);

    // A file whose name ends like the kernel's mark of a removed image is no match either.
    const std::string marked = program + " (deleted)";
    fs::copy_file("/bin/sleep", marked);
    expectMatch(pid, marked, ProcessImageMatch::OtherProgram);
}

TEST_F(ProcessImageTest, EndedProcessesAreGone) {
    const pid_t pid = start(program);
    const OSHandle handle = openProcess(static_cast<uint32_t>(pid));
    ASSERT_TRUE(handle);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(handle->waitFor(5000));
    // Ended but not reaped (a zombie), then reaped; the handle outlives both.
    EXPECT_STREQ(name(matchProcessImage(static_cast<uint32_t>(pid), program)), "Gone");
    EXPECT_STREQ(name(matchProcessImage(handle, program)), "Gone");
    waitChild(pid, 5000);
    children.clear();
    EXPECT_STREQ(name(matchProcessImage(static_cast<uint32_t>(pid), program)), "Gone");
    EXPECT_STREQ(name(matchProcessImage(handle, program)), "Gone");
    for (uint32_t id : {0u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_STREQ(name(matchProcessImage(id, program)), "Gone") << id;
    EXPECT_STREQ(name(matchProcessImage(OSHandle(), program)), "Gone");
}

TEST_F(ProcessImageTest, AnotherUsersProcessIsUnreadable) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a user to switch to";
    const pid_t pid = start(program);
    // A child that drops to the unprivileged user looks at root's process.
    testsupport::ChildProcess looker = testsupport::ChildProcess::fork([&] {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return 100;
        return static_cast<int>(matchProcessImage(static_cast<uint32_t>(pid), program));
    });
    ASSERT_TRUE(looker.started());
    EXPECT_EQ(looker.exitCode(std::chrono::seconds(5)), static_cast<int>(ProcessImageMatch::Unreadable));
}

} // namespace
