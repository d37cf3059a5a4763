// Tests of the writer of arriving files: the earlier file stays whole until the new one is.
#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using DidaruzuDovodoro::OSIL::IncomingFile;
namespace fs = std::filesystem;

namespace {

class IncomingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::canonical(m_temp.path()).string();
        target = folder + "/take.wav";
        testsupport::writeFile(target, "earlier");
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    testsupport::TempDir m_temp;
    std::string folder;
    std::string target;
};

// Each way a receive can end, for both temporary forms: only a commit changes the target; an
// abandoned kept name holds what arrived, and nothing else is left beside the target.
TEST_F(IncomingFileTest, OnlyACommitReplacesTheEarlierFile) {
    enum class End { Commit, Discard, Abandon, Destroy };
    struct Case {
        End end;
        std::string keptName;
        std::string expectedTarget;
        std::vector<std::string> expectedNames;
    };
    const std::vector<Case> cases{
        {End::Commit, "", "new bytes", {"take.wav"}},
        {End::Discard, "", "earlier", {"take.wav"}},
        {End::Abandon, "", "earlier", {"take.wav"}},
        {End::Destroy, "", "earlier", {"take.wav"}},
        {End::Commit, "take.wav.part", "new bytes", {"take.wav"}},
        {End::Discard, "take.wav.part", "earlier", {"take.wav"}},
        {End::Abandon, "take.wav.part", "earlier", {"take.wav", "take.wav.part"}},
        {End::Destroy, "take.wav.part", "earlier", {"take.wav", "take.wav.part"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        SCOPED_TRACE(c.keptName);
        testsupport::writeFile(target, "earlier");
        fs::remove(folder + "/take.wav.part");
        {
            IncomingFile file = IncomingFile::create(target, {0644, c.keptName});
            ASSERT_TRUE(file);
            EXPECT_EQ(file.targetPath(), target);
            ASSERT_TRUE(file.write("new ", 4));
            ASSERT_TRUE(file.write("bytes", 5));
            EXPECT_EQ(testsupport::readFile(target), "earlier") << "not before the commit";
            EXPECT_EQ(testsupport::readFile(file.receivingPath()), "new bytes");
            switch (c.end) {
            case End::Commit:
                EXPECT_TRUE(file.commit());
                EXPECT_FALSE(file);
                break;
            case End::Discard:
                file.discard();
                break;
            case End::Abandon:
                file.abandon();
                break;
            case End::Destroy:
                break;
            }
        }
        EXPECT_EQ(testsupport::readFile(target), c.expectedTarget);
        EXPECT_EQ(names(), c.expectedNames);
        if (c.expectedNames.size() == 2) {
            EXPECT_EQ(testsupport::readFile(folder + "/take.wav.part"), "new bytes");
        }
    }
}

// A writer killed in the middle leaves the earlier file whole; the next writer into the folder
// removes the dead one's temporary file.
TEST_F(IncomingFileTest, AKilledWriterLeavesTheEarlierFileAndItsTemporaryIsSwept) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    testsupport::ChildProcess writer = testsupport::ChildProcess::fork([&] {
        IncomingFile file = IncomingFile::create(target);
        if (!file || !file.write("torn", 4))
            return 1;
        ::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    });
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    writer.kill();

    EXPECT_EQ(testsupport::readFile(target), "earlier");
    EXPECT_EQ(names().size(), 2u) << "the killed writer's temporary file is still there";

    // The swept form of a later process: this test's first file in the folder sweeps it.
    IncomingFile next = IncomingFile::create(target);
    ASSERT_TRUE(next);
    next.abandon();
    EXPECT_EQ(names(), std::vector<std::string>{"take.wav"});
}

// A folder reached by the caller's own walk: the file goes in that folder, whatever its path
// names later.
TEST_F(IncomingFileTest, CreateInWritesIntoTheGivenFolder) {
    fs::create_directory(folder + "/day1");
    const int day = ::open((folder + "/day1").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(day, 0);
    IncomingFile file = IncomingFile::createIn(day, "take.wav", {0600, ""});
    ::close(day);
    ASSERT_TRUE(file);
    fs::rename(folder + "/day1", folder + "/moved");
    ASSERT_TRUE(file.write("samples", 7));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(testsupport::readFile(folder + "/moved/take.wav"), "samples");
    struct stat status {};
    ASSERT_EQ(::stat((folder + "/moved/take.wav").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Bad names and folders fail the open with the OS's reason on the path; a kept name that is a
// symbolic link is not followed.
TEST_F(IncomingFileTest, OpenFailuresNameTheirCause) {
    EXPECT_FALSE(IncomingFile::create(folder + "/missing/take.wav"));
    EXPECT_EQ(DidaruzuDovodoro::OSIL::getLastOsReason().err, ENOENT);
    EXPECT_EQ(DidaruzuDovodoro::OSIL::getLastOsReason().path, folder + "/missing");

    EXPECT_FALSE(IncomingFile::create(folder + "/"));
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* name : {"", ".", "..", "a/b"})
        EXPECT_FALSE(IncomingFile::createIn(dir, name, {})) << name;
    ::close(dir);

    testsupport::writeFile(folder + "/elsewhere", "untouched");
    fs::create_symlink(folder + "/elsewhere", folder + "/take.wav.part");
    EXPECT_FALSE(IncomingFile::create(target, {0644, "take.wav.part"}));
    EXPECT_EQ(DidaruzuDovodoro::OSIL::getLastOsReason().err, ELOOP);
    EXPECT_EQ(testsupport::readFile(folder + "/elsewhere"), "untouched");
}

// A commit to a new name takes only a free one: a taken name (a file or a link to nothing) is
// left as it was, with EEXIST, and the file stays whole for the next name tried.
TEST_F(IncomingFileTest, CommitAsNewTakesOnlyAFreeName) {
    fs::create_symlink(folder + "/nowhere", folder + "/2.log");
    IncomingFile file = IncomingFile::create(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file.write("whole", 5));
    for (const char* taken : {"take.wav", "2.log"}) {
        EXPECT_FALSE(file.commitAsNew(taken)) << taken;
        EXPECT_EQ(DidaruzuDovodoro::OSIL::getLastOsReason().err, EEXIST) << taken;
        EXPECT_EQ(DidaruzuDovodoro::OSIL::getLastOsReason().path, folder + "/" + taken);
        EXPECT_TRUE(file) << taken;
    }
    EXPECT_FALSE(file.commitAsNew("a/b"));
    EXPECT_EQ(DidaruzuDovodoro::OSIL::getLastOsReason().err, EINVAL);
    ASSERT_TRUE(file.commitAsNew("3.log"));
    EXPECT_FALSE(file);
    EXPECT_EQ(testsupport::readFile(folder + "/3.log"), "whole");
    EXPECT_EQ(testsupport::readFile(target), "earlier");
    EXPECT_FALSE(fs::exists(folder + "/nowhere"));
    EXPECT_EQ(names(), (std::vector<std::string>{"2.log", "3.log", "take.wav"}));
}

// A commit that cannot rename (the target became a folder) reports the reason and leaves nothing.
TEST_F(IncomingFileTest, AFailedCommitKeepsItsReasonAndRemovesTheWrittenFile) {
    const std::string other = folder + "/busy";
    fs::create_directories(other + "/inside");
    IncomingFile file = IncomingFile::create(other);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file.write("x", 1));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(DidaruzuDovodoro::OSIL::getLastOsReason().path, other);
    EXPECT_NE(DidaruzuDovodoro::OSIL::getLastOsReason().err, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"busy", "take.wav"}));
}

} // namespace
