// Private temporary folders: made in $TMPDIR, removed at the end, and those of dead runs swept.
#include "DidaruzuDovodoro/SystemInterfaceLayer/PrivateTempFolder.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace DidaruzuDovodoro::OSIL;
namespace fs = std::filesystem;

namespace {

// A process id that no process holds: a child that has ended and been reaped.
pid_t endedProcessId() {
    testsupport::ChildProcess child = testsupport::ChildProcess::fork([] { return 0; });
    const pid_t pid = child.pid();
    EXPECT_EQ(child.exitCode(), 0);
    return pid;
}

// TMPDIR set to a folder of the test, the old value put back afterwards.
class PrivateTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv("TMPDIR"))
            saved = value;
        ::setenv("TMPDIR", (scratch.str() + "/").c_str(), 1);
    }
    void TearDown() override {
        if (saved)
            ::setenv("TMPDIR", saved->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // A folder as a run of that process would leave it, with content.
    std::string leftover(const std::string& name) {
        const std::string folder = scratch / name;
        testsupport::writeFile(folder + "/registry.db", "x");
        testsupport::writeFile(folder + "/run/sub/file", "y");
        fs::permissions(folder, fs::perms::owner_all);
        return folder;
    }
    testsupport::TempDir scratch{"private-temp"};
    std::optional<std::string> saved;
};

TEST_F(PrivateTempFolderTest, IsMadeOwnerOnlyInTmpdirAndRemovedWithItsContent) {
    std::string path;
    {
        PrivateTempFolder folder("bvtool");
        path = folder.path();
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(scratch.str()));
        EXPECT_EQ(fs::path(path).filename().string().rfind("bvtool-" + std::to_string(::getpid()) + "-", 0),
                  0u)
            << path;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        testsupport::writeFile(path + "/a/b/c", "content");
    }
    EXPECT_FALSE(fs::exists(path));

    ::setenv("TMPDIR", "relative/folder", 1); // not absolute: /tmp
    EXPECT_EQ(privateTempRoot(), "/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(privateTempRoot(), "/tmp");
    EXPECT_THROW(PrivateTempFolder("a/b"), std::invalid_argument);
}

TEST_F(PrivateTempFolderTest, OnlyTheFoldersOfEndedRunsOfThePrefixAreSwept) {
    const std::string dead = std::to_string(endedProcessId());
    const std::string outside = scratch / "outside";
    testsupport::writeFile(outside + "/keep", "kept");
    const std::string deadFolder = leftover("bvtool-" + dead + "-a1B2c3");
    fs::create_directory_symlink(outside, deadFolder + "/link"); // removed, never followed
    // (name, removed by a new folder of "bvtool")
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"bvtool-" + dead + "-a1B2c3", true},
        {"bvtool-" + dead + "-Zz09aa", true},
        {"bvtool-" + std::to_string(::getpid()) + "-a1B2c3", false},  // this process
        {"bvtool-" + std::to_string(::getppid()) + "-a1B2c3", false}, // a running one
        {"bvtool-1-a1B2c3", false},                                   // running (EPERM unless root)
        {"other-" + dead + "-a1B2c3", false},                         // another program's
        {"bvtool-demo-" + dead + "-a1B2c3", false},                   // another prefix
        {"bvtool-" + dead + "-a1B2c", false},                         // not a folder name it makes
        {"bvtool-" + dead + "-a1B2c3d", false},
        {"bvtool--a1B2c3", false},
    };
    for (const auto& c : cases)
        if (!fs::exists(scratch / c.name))
            leftover(c.name);
    // A link and a folder others may write to, named as a dead run's: neither is swept.
    const std::string openFolder = leftover("bvtool-" + dead + "-open00");
    fs::permissions(openFolder, fs::perms::all);
    fs::create_directory_symlink(outside, scratch / ("bvtool-" + dead + "-link00"));

    {
        PrivateTempFolder folder("bvtool");
        for (const auto& c : cases)
            EXPECT_EQ(fs::exists(scratch / c.name), !c.removed) << c.name;
        EXPECT_TRUE(fs::exists(folder.path()));
    }
    EXPECT_EQ(testsupport::readFile(outside + "/keep"), "kept");
    EXPECT_TRUE(fs::exists(openFolder));
    EXPECT_TRUE(fs::is_symlink(scratch / ("bvtool-" + dead + "-link00")));
    EXPECT_EQ(removeAbandonedTempFolders(scratch.str(), "bvtool"), 0u) << "the survivors stay";
}

} // namespace
