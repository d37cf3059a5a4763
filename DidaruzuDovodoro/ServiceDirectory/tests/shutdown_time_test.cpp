// Tests of the shutdown-time record: write, read once, cache, bad content.
#include "DidaruzuDovodoro/ServiceDirectory/ShutdownTime.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"

#include "DidaruzuDovodoro/ServiceDirectory/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <cstdio>
#include <cstdlib>

namespace DidaruzuDovodoro {
namespace {

namespace fs = std::filesystem;
using DidaruzuDovodoro::servicedirectorytest::TempDir;

// A file that cannot be opened yields an empty string, so comparing the result with non-empty text
// also proves that the file exists.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ShutdownTimeRecordTest : public ::testing::Test {
protected:
    fs::path file() const { return folder.path() / "logShutdownTime.log"; }
    TempDir folder;
};

TEST_F(ShutdownTimeRecordTest, WrittenValueIsReadOnceThenServedFromTheCache) {
    ShutdownTimeRecord writer(folder.folder());
    ASSERT_TRUE(writer.write(1234));
    EXPECT_EQ(contentOf(file()), "1234");

    // A second object has to get 1234 from the file, not from anything the writer still holds in
    // memory.
    ShutdownTimeRecord record(folder.folder());
    unsigned long value = 0;
    EXPECT_TRUE(record.read(value));
    EXPECT_EQ(value, 1234u);
    EXPECT_FALSE(fs::exists(file()));

    // Cleared so that the 1234 left by the first read cannot pass for an answer; with the file
    // gone, the value has to come from the record object.
    value = 0;
    EXPECT_TRUE(record.read(value));
    EXPECT_EQ(value, 1234u);

    // A write does not change what this process has read.
    ASSERT_TRUE(record.write(99));
    EXPECT_TRUE(record.read(value));
    EXPECT_EQ(value, 1234u);
    EXPECT_EQ(contentOf(file()), "99");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST_F(ShutdownTimeRecordTest, MissingFileLeavesTheOutParameterUntouched) {
    ShutdownTimeRecord record(folder.folder());
    // 77 is a marker: a missing file must leave it alone, whereas unusable content in an existing
    // file sets the value to 0.
    unsigned long value = 77;
    EXPECT_FALSE(record.read(value));
    EXPECT_EQ(value, 77u);
}

TEST_F(ShutdownTimeRecordTest, ZeroOrNoNumberReadsAsNothingAndConsumesTheFile) {
    for (const char* content : {"0", "", "abc"}) {
        SCOPED_TRACE(content);
        // The unnamed stream closes at the end of this statement, so the content is on disk before
        // the record reads it.
        std::ofstream(file()) << content;
        ShutdownTimeRecord record(folder.folder());
        unsigned long value = 77;
        EXPECT_FALSE(record.read(value));
        EXPECT_EQ(value, 0u);
        EXPECT_FALSE(fs::exists(file()));
    }
}

TEST_F(ShutdownTimeRecordTest, WriteReplacesWhatIsAtTheNameWithoutWritingThroughALink) {
    // Longer than the next value on purpose: overwriting in place without truncating would leave
    // "423456789" instead of "42".
    std::ofstream(file()) << "123456789";
    ShutdownTimeRecord record(folder.folder());
    ASSERT_TRUE(record.write(42));
    EXPECT_EQ(contentOf(file()), "42");

    const fs::path target = folder.path() / "elsewhere.txt";
    std::ofstream(target) << "keep";
    // The name must be free first, because create_symlink throws when it is taken.
    fs::remove(file());
    fs::create_symlink(target, file());
    ASSERT_TRUE(record.write(7));
    EXPECT_FALSE(fs::is_symlink(file()));
    EXPECT_EQ(contentOf(file()), "7");
    EXPECT_EQ(contentOf(target), "keep");
}

TEST_F(ShutdownTimeRecordTest, WriteIntoAMissingFolderFails) {
    ShutdownTimeRecord record(folder.folder() + L"missing/");
    EXPECT_FALSE(record.write(5));
}

// The process's record and its cache, in a child process so that every run starts uncached.
// Returns what went wrong, empty when nothing did.
std::string exerciseProcessRecord(const fs::path& home) {
    const fs::path logFolder = OSIL::getLogDirectory();
    // A match at position 0 means the log folder's path starts with home. Checked before anything
    // is created or written, so a wrong data root leaves the real log folder untouched.
    if (logFolder.string().rfind(home.string(), 0) != 0)
        return "log folder outside the test's data root: " + logFolder.string();
    fs::create_directories(logFolder);
    const fs::path file = logFolder / "logShutdownTime.log";

    std::uint32_t value = 5;
    if (readShutdownTime(value) || value != 5)
        return "read without a record";
    if (!writeShutdownTime(4321) || contentOf(file) != "4321")
        return "write";
    if (!readShutdownTime(value) || value != 4321 || fs::exists(file))
        return "first read";
    // The first read consumed the file, so this one, through an unsigned long, can only be
    // answered from the process's cache.
    unsigned long again = 0;
    if (!readShutdownTime(again) || again != 4321)
        return "cached read";
    return std::string();
}

TEST(ShutdownTimeDeathTest, ProcessRecordLivesInTheLogFolder) {
    TempDir home;
    // The environment change stays in the child. _Exit runs no destructors there, which leaves
    // home to the parent; the empty pattern accepts any stderr text, so the exit code alone
    // decides.
    EXPECT_EXIT(
        {
            setenv("BRONTHEIM_HOME", home.path().c_str(), 1);
            const std::string failure = exerciseProcessRecord(home.path());
            std::fprintf(stderr, "%s\n", failure.c_str());
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace DidaruzuDovodoro
