// ZIP archives as files: what create stores (read back by unzip), open's statuses, and unpacking
// archives made by the zip tool and by Python, whole or entry by entry, always inside the folder.
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipFile.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using DidaruzuDovodoro::ZipFile;
using DidaruzuDovodoro::OSIL::widen;

namespace {

// The entry names unzip reads from the archive, one a line.
std::string storedNames(const std::string& archive) {
    const auto result = testsupport::run({"unzip", "-Z1", archive});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

// An archive made by the zip tool from files below dir/src (relative names); extra options first.
std::string zipTool(const testsupport::TempDir& dir, const std::string& name,
                    std::vector<std::string> options, const std::vector<std::string>& members) {
    const std::string archive = dir / name;
    std::vector<std::string> argv{"zip", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(archive);
    argv.insert(argv.end(), members.begin(), members.end());
    testsupport::ChildOptions child;
    child.directory = dir / "src";
    const auto result = testsupport::run(argv, child);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return archive;
}

void writeSources(const testsupport::TempDir& dir) {
    testsupport::writeFile(dir / "src/x/a.txt", "alpha\n");
    testsupport::writeFile(dir / "src/b.txt", std::string(10000, 'b'));
    testsupport::writeFile(dir / "src/y/z/c.txt", "gamma\n");
}

} // namespace

TEST(ZipFileCreate, StoresFileNamesOrWholePathsAndTheContentReadsBack) {
    testsupport::TempDir dir("zip-file");
    writeSources(dir);
    const std::vector<std::wstring> files{widen(dir / "src/x/a.txt"), widen(dir / "src/b.txt")};

    const std::string plain = dir / "plain.zip";
    EXPECT_NE(ZipFile::create(files, plain, false), nullptr);
    EXPECT_EQ(storedNames(plain), "a.txt\nb.txt\n");
    const auto printed = testsupport::run({"unzip", "-p", plain, "b.txt"});
    EXPECT_EQ(printed.output, std::string(10000, 'b'));

    const std::string full = dir / "full.zip";
    ZipFile::create(files, full, true);
    EXPECT_EQ(storedNames(full), (dir / "src/x/a.txt") + "\n" + (dir / "src/b.txt") + "\n");

    // A backslash separates the file name as well.
    const std::string windowsStyle = dir / "backslash.zip";
    std::filesystem::copy_file(dir / "src/b.txt", dir / "src\\b.txt");
    ZipFile::create({widen(dir / "src\\b.txt")}, windowsStyle, false);
    EXPECT_EQ(storedNames(windowsStyle), "b.txt\n");
}

TEST(ZipFileCreate, NothingToStoreOrAMissingFileLeavesNoArchive) {
    testsupport::TempDir dir("zip-file");
    writeSources(dir);
    const std::string archive = dir / "out.zip";
    try {
        ZipFile::create({}, archive, false);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "DidaruzuDovodoro::ZipFile::create: cannot create empty ZIP");
    }
    const std::wstring missing = widen(dir / "src/none.txt");
    try {
        ZipFile::create({widen(dir / "src/b.txt"), missing}, archive, false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "DidaruzuDovodoro::ZipFile::create: could not add " +
                                                 std::string(dir / "src/none.txt") + " to " + archive);
    }
    EXPECT_FALSE(testsupport::fileExists(archive));
    EXPECT_THROW(ZipFile::create({widen(dir / "src/b.txt")}, dir / "no/folder/out.zip", false),
                 std::invalid_argument);
}

TEST(ZipFileOpen, StatusesAndTheListOfEntries) {
    testsupport::TempDir dir("zip-file");
    writeSources(dir);
    testsupport::writeFile(dir / "text.zip", "not an archive");
    const std::string archive = zipTool(dir, "tool.zip", {"-D"}, {"x/a.txt", "b.txt", "y/z/c.txt"});

    EXPECT_EQ(ZipFile("", 65001).open(), 1);
    EXPECT_EQ(ZipFile(dir / "missing.zip", 65001).open(), 1);
    EXPECT_EQ(ZipFile(dir / "text.zip", 65001).open(), 2);
    ZipFile zip(archive, 65001);
    EXPECT_TRUE(zip.getFileList().empty()) << "not open";
    EXPECT_EQ(zip.unzip(widen(dir / "out"), true), 1);
    EXPECT_EQ(zip.open(), 0);
    EXPECT_EQ(zip.open(), 0);
    EXPECT_EQ(zip.getFileList(), (std::vector<std::wstring>{L"x/a.txt", L"b.txt", L"y/z/c.txt"}));
    EXPECT_EQ(zip.close(), 0);
    EXPECT_TRUE(zip.getFileList().empty());
}

TEST(ZipFileUnzip, WithAndWithoutTheFoldersOfTheNames) {
    testsupport::TempDir dir("zip-file");
    writeSources(dir);
    const std::string noFolderEntries = zipTool(dir, "flat.zip", {"-D"}, {"x/a.txt", "b.txt", "y/z/c.txt"});
    const std::string withFolderEntries = zipTool(dir, "tree.zip", {"-r"}, {"x", "b.txt", "y"});

    ZipFile flat(noFolderEntries, 65001);
    ASSERT_EQ(flat.open(), 0);
    EXPECT_EQ(flat.unzip(widen(dir / "dropped"), true), 0);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_TRUE(testsupport::fileExists(dir / ("dropped/" + std::string(name)))) << name;
    EXPECT_EQ(flat.unzip(widen(dir / "kept/"), false), 0);
    EXPECT_EQ(testsupport::readFile(dir / "kept/y/z/c.txt"), "gamma\n");
    EXPECT_EQ(testsupport::readFile(dir / "kept/b.txt"), std::string(10000, 'b'));

    ZipFile tree(withFolderEntries, 65001);
    ASSERT_EQ(tree.open(), 0);
    EXPECT_EQ(tree.unzip(widen(dir / "tree-dropped"), true), 0) << "folder entries hold nothing to write";
    EXPECT_EQ(testsupport::readFile(dir / "tree-dropped/c.txt"), "gamma\n");
    try {
        tree.unzip(widen(dir / "tree-kept"), false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "DidaruzuDovodoro::ZipFile::unzip: could not create x/");
    }
}

TEST(ZipFileExtract, ExactNamesOnlyAndNeverOutsideTheFolder) {
    testsupport::TempDir dir("zip-file");
    testsupport::writeFile(dir / "src/resources/x.vaf", "resource");
    const std::string archive = zipTool(dir, "res.zip", {"-D"}, {"resources/x.vaf"});
    ZipFile zip(archive, 65001);
    ASSERT_EQ(zip.open(), 0);
    EXPECT_EQ(zip.extractFile(L"resources/x.vaf", widen(dir / "out")), 0);
    EXPECT_EQ(testsupport::readFile(dir / "out/resources/x.vaf"), "resource");
    try {
        zip.extractFile(L"Resources/x.vaf", widen(dir / "out"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "DidaruzuDovodoro::ZipFile::extractFile: could not find Resources/x.vaf");
    }

    for (const char* name : {"../evil.txt", "/tmp/evil.txt", "sub/../../evil.txt"}) {
        const std::string hostile = dir / "hostile.zip";
        ASSERT_EQ(testsupport::run({"python3", ZIP_MAKER, hostile, "member", name}).exitCode, 0);
        ZipFile bad(hostile, 65001);
        ASSERT_EQ(bad.open(), 0);
        EXPECT_THROW(bad.unzip(widen(dir / "inside"), false), std::runtime_error) << name;
        EXPECT_THROW(bad.extractFile(widen(name), widen(dir / "inside")), std::runtime_error) << name;
        EXPECT_FALSE(testsupport::fileExists(dir / "evil.txt")) << name;
    }
}
