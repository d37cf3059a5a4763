// Tests of the file and folder functions on temporary trees.
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace DidaruzuDovodoro::OSIL;
namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own and two ways to name things in it: w() for the wide
// functions and p() for the narrow ones and for expected messages.
class TempTree : public ::testing::Test {
protected:
    void SetUp() override {
        // Resolves links in the temporary folder's path, since some checks compare paths as text,
        // among them the one that a started program reports for itself.
        root = fs::canonical(m_temp.path());
        // wroot ends with a slash and root does not: w() appends to it directly, while p() lets
        // the path operator add the separator.
        wroot = widen(root.string()) + L"/";
    }
    void TearDown() override {
        std::error_code ec;
        // Gives the owner's rights back in case a test took them from the folder, as its entries
        // could not be removed otherwise. The error_code form keeps a failure here from throwing.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    std::wstring w(const std::string& relative) const { return wroot + widen(relative); }
    std::string p(const std::string& relative) const { return (root / relative).string(); }
    // Makes missing parent folders first. The temporary stream closes at the end of the statement,
    // so the content is on disk when the function returns.
    void write(const std::string& relative, const std::string& content) const {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << content;
    }
    // A missing file reads as an empty string, so comparing with non-empty content proves
    // existence as well.
    std::string read(const std::string& relative) const {
        std::ifstream in(root / relative, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Lists names of files and folders alike, dot files included, which lets a test notice a
    // temporary file left behind.
    std::vector<std::string> entries(const std::string& relative = "") const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root / relative)) {
            names.push_back(e.path().filename().string());
        }
        // The order of directory_iterator is unspecified, so lists are sorted before being
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Returns the message of a runtime_error, or a fixed text if nothing was thrown, so that a
    // plain comparison covers both. Exceptions of other kinds pass through and fail the test.
    template <typename F> std::string errorOf(F&& f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no exception)";
    }

    // Lives as long as the fixture, so the folder is still there when TearDown runs.
    testsupport::TempDir m_temp{"fstest"};
    fs::path root;
    std::wstring wroot;
};

// Works on a copy, leaving the caller's list in the order it was delivered.
std::vector<std::wstring> sorted(std::vector<std::wstring> v) {
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST_F(TempTree, FileExists) {
    write("f.txt", "x");
    fs::create_directory(root / "d");
    EXPECT_TRUE(fileExists(w("f.txt")));
    // Folders count as existing, with or without a trailing separator of either kind.
    EXPECT_TRUE(fileExists(w("d")));
    EXPECT_TRUE(fileExists(w("d/")));
    EXPECT_TRUE(fileExists(w("d\\")));
    // Backslashes are turned into slashes before the lookup, so d\..\f.txt leads through d back to
    // f.txt.
    EXPECT_TRUE(fileExists(wroot + L"d\\..\\f.txt"));
    EXPECT_FALSE(fileExists(w("missing")));
    EXPECT_FALSE(fileExists(w("missing/f.txt")));
    // An empty path is answered with true, so a true result does not prove that a path was given.
    EXPECT_TRUE(fileExists(L""));
}

TEST_F(TempTree, CreateDirectoryAlongPath) {
    // The trailing slash marks c as a folder. Without one, the last name is taken for a file and
    // not created, as the next case shows.
    EXPECT_TRUE(createDirectory(w("a/b/c/")));
    EXPECT_TRUE(fs::is_directory(root / "a/b/c"));

    // A file path: only its folders are made.
    EXPECT_TRUE(createDirectory(w("x\\y\\file.txt")));
    EXPECT_TRUE(fs::is_directory(root / "x/y"));
    EXPECT_FALSE(fs::exists(root / "x/y/file.txt"));

    // Doubled separators make no empty names.
    EXPECT_TRUE(createDirectory(w("p//q/")));
    EXPECT_TRUE(fs::is_directory(root / "p/q"));

    // Folders that are already there count as success, so the call can be repeated.
    EXPECT_TRUE(createDirectory(w("a/b/c/")));
}

TEST_F(TempTree, CreateDirectoryReportsNamesTakenAndOtherFailures) {
    // A dangling link holds the name: the walk goes on but the result is false.
    fs::create_symlink(root / "nowhere", root / "link");
    // mkdir finds the name taken, yet there is no folder behind the link, so the result cannot be
    // true.
    EXPECT_FALSE(createDirectory(w("link/")));
    EXPECT_TRUE(createDirectory(w("other/")));

    write("file", "x");
    // A regular file stands where a parent folder is needed. Unlike the taken name above, this
    // throws, and the message names the folder being made when the walk stopped.
    const std::string message = errorOf([&] { createDirectory(w("file/sub/")); });
    EXPECT_EQ(message,
              "Cannot create dir '" + p("file/sub") + "'; error 3 (" + p("file/sub") + ": Not a directory)");
}

TEST_F(TempTree, CopyFile) {
    write("src.txt", "new content");
    write("dst.txt", "old");
    // A read-only target could not be opened for writing by an ordinary user, so the copy has to
    // replace it instead.
    fs::permissions(root / "dst.txt", fs::perms::owner_read);
    // A fixed time, unlike the moment of copying, so equal times below prove that the source's
    // time was carried over.
    fs::last_write_time(root / "src.txt", fs::file_time_type(std::chrono::seconds(1'000'000'000)));

    copyFile(w("src.txt"), w("dst.txt"));
    EXPECT_EQ(read("dst.txt"), "new content");
    EXPECT_EQ(fs::last_write_time(root / "dst.txt"), fs::last_write_time(root / "src.txt"));

    // Missing folders of the target are created on the way.
    copyFile(w("src.txt"), w("deep/er/copy.txt"));
    EXPECT_EQ(read("deep/er/copy.txt"), "new content");

    // Copying a file onto itself must keep its content. Opening the target with truncation first
    // would empty the source.
    copyFile(w("src.txt"), w("src.txt"));
    EXPECT_EQ(read("src.txt"), "new content");

    // Separators from outside may be backslashes.
    copyFile(wroot + L"src.txt", wroot + L"win\\style.txt");
    EXPECT_EQ(read("win/style.txt"), "new content");

    // No temporary files stay behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"deep", "dst.txt", "src.txt", "win"}));
}

TEST_F(TempTree, CopyFileFailures) {
    EXPECT_EQ(errorOf([&] { copyFile(w("none.txt"), w("x.txt")); }),
              "Source file " + p("none.txt") + " doesn't exist. Last error = 2 (" + p("none.txt") +
                  ": No such file or directory)");
    fs::create_directory(root / "dir");
    // The source exists but is a folder, so the error is about copying and differs from that of a
    // missing source.
    EXPECT_EQ(errorOf([&] { copyFile(w("dir"), w("x.txt")); }),
              "Error in copying \"" + p("dir") + "\" to \"" + p("x.txt") + "\". Last error = 5 (" + p("dir") +
                  ": Is a directory)");
    // A failed copy leaves no empty or partial target.
    EXPECT_FALSE(fs::exists(root / "x.txt"));
}

TEST_F(TempTree, MoveFile) {
    write("a.txt", "A");
    write("b.txt", "B");
    // The move replaces an existing target even when that is read-only.
    fs::permissions(root / "b.txt", fs::perms::owner_read);
    moveFile(w("a.txt"), w("b.txt"));
    EXPECT_FALSE(fs::exists(root / "a.txt"));
    EXPECT_EQ(read("b.txt"), "A");

    moveFile(w("b.txt"), w("new/folder/c.txt"));
    EXPECT_EQ(read("new/folder/c.txt"), "A");

    // A missing source gives the same wording as copyFile does.
    EXPECT_EQ(errorOf([&] { moveFile(w("gone.txt"), w("c.txt")); }),
              "Source file " + p("gone.txt") + " doesn't exist. Last error = 2 (" + p("gone.txt") +
                  ": No such file or directory)");
}

TEST_F(TempTree, DeleteFile) {
    write("ro.txt", "x");
    // On POSIX, removing a name needs write permission on the folder, not on the file, so a
    // read-only file can go.
    fs::permissions(root / "ro.txt", fs::perms::owner_read);
    deleteFile(w("ro.txt"));
    EXPECT_FALSE(fs::exists(root / "ro.txt"));

    // A file that is already gone is no error, and neither is a missing folder above it.
    EXPECT_NO_THROW(deleteFile(w("ro.txt")));
    EXPECT_NO_THROW(deleteFile(w("no/such/folder/f.txt")));

    fs::create_directory(root / "dir");
    // A folder is refused with an exception instead of being removed.
    EXPECT_EQ(errorOf([&] { deleteFile(w("dir")); }),
              "Cannot delete file " + p("dir") + ". Last error = 5 (" + p("dir") + ": Is a directory)");
}

TEST_F(TempTree, CopyDirectoryTreeKeepsExistingFiles) {
    write("src/top.txt", "top");
    write("src/sub/inner.txt", "inner");
    write("src/sub/changed.txt", "original");
    // Already present with other content: the copy fills in missing files and must leave this
    // edited one alone.
    write("dst/sub/changed.txt", "edited copy");

    copyDirectoryTree(w("src"), w("dst"));
    EXPECT_EQ(read("dst/top.txt"), "top");
    EXPECT_EQ(read("dst/sub/inner.txt"), "inner");
    EXPECT_EQ(read("dst/sub/changed.txt"), "edited copy");

    // Trailing separators of either kind are accepted on both arguments.
    copyDirectoryTree(w("src/"), w("fresh\\"));
    EXPECT_EQ(read("fresh/sub/changed.txt"), "original");

    // The message shows the source with a trailing slash though none was passed, because the path
    // is completed before it is checked.
    EXPECT_EQ(errorOf([&] { copyDirectoryTree(w("nosrc"), w("d2")); }),
              "Source directory " + p("nosrc") + "/ doesn't exist. Last error = 2 (" + p("nosrc") +
                  "/: No such file or directory)");
}

TEST_F(TempTree, DeleteDirectoryContents) {
    write("t/a.txt", "a");
    write("t/s1/b.txt", "b");
    write("t/s1/s2/c.txt", "c");

    // With the flag off, files go at all depths while the folders stay, even empty ones such as
    // t/s1/s2.
    EXPECT_TRUE(deleteDirectoryContents(w("t"), false));
    EXPECT_TRUE(fs::is_directory(root / "t/s1/s2"));
    EXPECT_TRUE(fs::is_empty(root / "t/s1/s2"));
    EXPECT_FALSE(fs::exists(root / "t/a.txt"));
    EXPECT_FALSE(fs::exists(root / "t/s1/b.txt"));

    write("t/s1/d.txt", "d");
    // With the flag on, the named folder itself goes too, not just what it holds.
    EXPECT_TRUE(deleteDirectoryContents(w("t"), true));
    EXPECT_FALSE(fs::exists(root / "t"));

    // On a missing folder the flag decides the result: false when the folder was to be removed,
    // true when just its files were.
    EXPECT_FALSE(deleteDirectoryContents(w("t"), true));
    EXPECT_TRUE(deleteDirectoryContents(w("t"), false));
    EXPECT_FALSE(deleteDirectoryContents(L"", true));
}

TEST_F(TempTree, DeleteDirectoryTreeNeverFollowsLinks) {
    write("keep/precious.txt", "p");
    write("t/f.txt", "f");
    // The link lies inside the tree but leads outside it. Removing the tree must delete the link
    // and leave its target alone.
    fs::create_directory_symlink(root / "keep", root / "t/link");
    EXPECT_TRUE(deleteDirectoryTree(w("t/")));
    EXPECT_FALSE(fs::exists(root / "t"));
    EXPECT_EQ(read("keep/precious.txt"), "p");
}

TEST_F(TempTree, DeleteDirectoryTreeForms) {
    // A file path names the file's folder.
    write("t/f.txt", "f");
    EXPECT_TRUE(deleteDirectoryTree(w("t/f.txt")));
    EXPECT_FALSE(fs::exists(root / "t"));
    // Nothing is left to delete, which is reported as false and not thrown.
    EXPECT_FALSE(deleteDirectoryTree(w("t")));

    // With the flag off, files and sub-folders go and the folder stays.
    write("u/f.txt", "f");
    write("u/s/g.txt", "g");
    // Here the sub-folders go as well, unlike deleteDirectoryContents with the flag off, which
    // keeps them.
    EXPECT_TRUE(deleteDirectoryTree(w("u"), false));
    EXPECT_EQ(entries("u"), std::vector<std::string>{});
    EXPECT_TRUE(deleteDirectoryTree(w("u"), true));
    EXPECT_FALSE(fs::exists(root / "u"));

    write("v/s/f.txt", "f");
    // Works like deleteDirectoryContents with the flag off: files are removed and the folder
    // skeleton stays.
    deleteDirectoryFiles(w("v/"));
    EXPECT_TRUE(fs::is_directory(root / "v/s"));
    EXPECT_FALSE(fs::exists(root / "v/s/f.txt"));
}

TEST_F(TempTree, GetDirectoryOf) {
    write("d/f.txt", "x");
    // The result has no trailing separator, and an existing folder is its own directory.
    EXPECT_EQ(getDirectoryOf(w("d/")), w("d"));
    EXPECT_EQ(getDirectoryOf(w("d")), w("d"));
    EXPECT_EQ(getDirectoryOf(w("d/f.txt")), w("d"));
    EXPECT_EQ(getDirectoryOf(wroot + L"d\\f.txt"), wroot + L"d");
    // Nothing on disk shows that x is a file, so the path comes back whole instead of being cut to
    // missing.
    EXPECT_EQ(getDirectoryOf(w("missing/x")), w("missing/x"));
}

TEST_F(TempTree, GetDirectoryListing) {
    write("l/one.tas", "1");
    write("l/TWO.TAS", "2");
    write("l/three.txt", "3");
    write("l/noext", "4");
    fs::create_directory(root / "l/dir.tas");

    // The old entry must be gone afterwards: the function replaces the list and does not append to
    // it.
    std::vector<std::wstring> names{L"stale"};
    // Matching ignores case, so TWO.TAS is found, and dir.tas is left out because it is a folder.
    getDirectoryListing(w("l"), names, L"*.tas");
    EXPECT_EQ(sorted(names), (std::vector<std::wstring>{L"TWO.TAS", L"one.tas"}));

    // As on Windows, *.* also matches a name without a dot, such as noext.
    getDirectoryListing(w("l/"), names, L"*.*");
    EXPECT_EQ(sorted(names), (std::vector<std::wstring>{L"TWO.TAS", L"noext", L"one.tas", L"three.txt"}));

    // The question mark stands for exactly one character: t?o fits TWO but not three.
    getDirectoryListing(w("l"), names, L"t?o.*");
    EXPECT_EQ(names, std::vector<std::wstring>{L"TWO.TAS"});

    getDirectoryListing(w("missing"), names, L"*");
    // A missing folder empties the list without throwing.
    EXPECT_TRUE(names.empty());
}

TEST(FilePaths, GetFileName) {
    struct Case {
        std::wstring path;
        bool strip;
        std::wstring expected;
    };
    // Stripping removes just the last extension, so archive.tar.gz becomes archive.tar.
    // Backslashes separate names when the path has no slash, and a path ending in a slash has an
    // empty file name.
    const Case cases[] = {
        {L"/a/b/name.txt", false, L"name.txt"},
        {L"/a/b/name.txt", true, L"name"},
        {L"C:\\x\\y.exe", false, L"y.exe"},
        {L"C:\\x\\archive.tar.gz", true, L"archive.tar"},
        {L"a/b\\c\\d.txt", false, L"b\\c\\d.txt"}, // the last slash wins over later backslashes
        {L"plain", true, L"plain"},
        {L"dir/", false, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getFileName(c.path, c.strip), c.expected) << narrow(c.path);
    }
}

TEST(FilePaths, IsAbsolutePath) {
    // A drive letter needs a separator after it: C:\x is absolute, but C:x depends on the drive's
    // current folder and C: alone names no root.
    const std::pair<std::wstring, bool> cases[] = {
        {L"/etc", true}, {L"\\share", true}, {L"C:\\x", true}, {L"c:/x", true}, {L"C:x", false},
        {L"C:", false},  {L"rel/x", false},  {L"", false},     {L"./x", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(isAbsolutePath(path), expected) << narrow(path);
    }
}

TEST_F(TempTree, GetFileSizeInBytes) {
    write("five", "12345");
    write("empty", "");
    EXPECT_EQ(getFileSizeInBytes(w("five")), 5u);
    // A slash after the name of a regular file is tolerated here, although the OS itself would
    // refuse such a path.
    EXPECT_EQ(getFileSizeInBytes(w("five/")), 5u);
    EXPECT_EQ(getFileSizeInBytes(w("empty")), 0u);
    // An empty path is an error of its own, with no OS reason added because no lookup took place.
    EXPECT_EQ(errorOf([] { getFileSizeInBytes(L""); }), "Specified empty path to getFileSizeInBytes");
    EXPECT_EQ(errorOf([&] { getFileSizeInBytes(w("none")); }),
              "No file found at location " + p("none") + " (" + p("none") + ": No such file or directory)");
    fs::create_directory(root / "dir");
    // A folder has no file size to report and is refused, not answered with 0.
    EXPECT_EQ(errorOf([&] { getFileSizeInBytes(w("dir")); }),
              "File " + p("dir") + " could not be opened via CreateFile. Err: 5 (" + p("dir") +
                  ": Is a directory)");
}

TEST(FilePaths, CurrentDirectory) {
    EXPECT_EQ(getCurrentDirectory(), widen(fs::current_path().string()));
}

TEST_F(TempTree, ReadWholeFileAndFileHoldsBytes) {
    // The length is given because of the zero byte in the middle. Without it the string would end
    // after the a.
    const std::string binary("a\0b\xff", 4);
    write("data.bin", binary);
    write("folder/inside", "x");
    std::string content = "kept:";
    EXPECT_EQ(readWholeFile(p("data.bin"), content), FileReadResult::Ok);
    EXPECT_EQ(content, "kept:" + binary) << "appends to what the caller holds";
    std::string ignored;
    EXPECT_EQ(readWholeFile(p("missing"), ignored), FileReadResult::Missing);
    // A path below a regular file counts as missing, though the OS reports it as a path that is
    // not a directory.
    EXPECT_EQ(readWholeFile(p("data.bin/below"), ignored), FileReadResult::Missing);
    // Something does exist under this name, so the answer must differ from Missing.
    EXPECT_EQ(readWholeFile(p("folder"), ignored), FileReadResult::Unreadable);

    EXPECT_TRUE(fileHoldsBytes(p("data.bin"), binary));
    // The first three of four bytes match, which is not enough: the lengths have to agree too.
    EXPECT_FALSE(fileHoldsBytes(p("data.bin"), binary.substr(0, 3)));
    // A missing file does not pass for an empty one, while the empty file below does match "".
    EXPECT_FALSE(fileHoldsBytes(p("missing"), ""));
    write("empty", "");
    EXPECT_TRUE(fileHoldsBytes(p("empty"), ""));
}

TEST_F(TempTree, WriteFileAtomically) {
    write("cfg.txt", "old");
    // These rights, 0640, must survive two writes. A new file put in the old one's place would
    // otherwise bring its own rights.
    fs::permissions(root / "cfg.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    writeFileAtomically(w("cfg.txt"), "new");
    EXPECT_EQ(read("cfg.txt"), "new");
    // The view carries its length, so the zero byte is written and not taken for the end.
    writeFileAtomically(p("cfg.txt"), std::string_view("a\0b", 3));
    EXPECT_EQ(read("cfg.txt"), std::string("a\0b", 3));
    EXPECT_EQ(fs::status(root / "cfg.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The temporary file that the content passes through is gone after success.
    EXPECT_EQ(entries(), std::vector<std::string>{"cfg.txt"});

    try {
        // Unlike copyFile, an atomic write does not create missing folders.
        writeFileAtomically(w("nofolder/x.txt"), "x");
        FAIL() << "no exception";
    } catch (const FilesystemError& e) {
        EXPECT_EQ(e.getErrorCode(), 2u);
        EXPECT_NE(std::string(e.what()).find("nofolder/x.txt"), std::string::npos);
    }
}

// What killed writers left in a folder goes at a process's first atomic write there: the
// temporary files of processes that no longer run; those of running ones and other names stay.
TEST_F(TempTree, TheFirstAtomicWriteIntoAFolderRemovesWhatKilledWritersLeft) {
    // A writer that has ended: a child run to its end and reaped.
    testsupport::ChildProcess ended = testsupport::ChildProcess::start({"true"});
    ASSERT_TRUE(ended.started());
    const pid_t dead = ended.pid();
    // Waiting for the exit code reaps the child, after which its process id no longer belongs to a
    // running process.
    ASSERT_EQ(ended.exitCode(), 0);
    // A temporary name is a dot, the target's name, the writer's process id, a number and .tmp:
    // for cfg.txt, process 123 and number 0 it is .cfg.txt.123.0.tmp.
    const std::string deadTemp = ".cfg.txt." + std::to_string(dead) + ".0.tmp";
    const std::string deadOther = ".other.bin." + std::to_string(dead) + ".17.tmp";
    // Names the sweep must spare. The last four fail the pattern: x is no process id, the next
    // lacks the leading dot, .notes.tmp has neither id nor number, and cfg.txt is the target
    // itself.
    const std::vector<std::string> kept{
        ".cfg.txt." + std::to_string(::getppid()) + ".3.tmp", // its writer runs
        ".cfg.txt." + std::to_string(::getpid()) + ".9.tmp",  // this process's own
        ".cfg.txt.x.0.tmp",
        "cfg.txt." + std::to_string(dead) + ".0.tmp",
        ".notes.tmp",
        "cfg.txt"};
    for (const std::string& name : kept)
        write("sub/" + name, "kept");
    write("sub/" + deadTemp, "torn");
    write("sub/" + deadOther, "torn");
    write("elsewhere/" + deadTemp, "torn");

    // The sweep covers the whole folder and not just this target, so the leftover of other.bin
    // goes too.
    writeFileAtomically(p("sub/cfg.txt"), "new");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root / "sub"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // cfg.txt is already among the kept names, so replacing it adds no entry to the expected list.
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(read("sub/cfg.txt"), "new");
    EXPECT_TRUE(fs::exists(root / "elsewhere" / deadTemp)) << "only the folder written into";

    // A reader calls the sweep itself.
    removeAtomicWriteLeftovers(p("elsewhere"));
    EXPECT_FALSE(fs::exists(root / "elsewhere" / deadTemp));
}

// A file streamed beside its target is named as the atomic writes' temporary files are, so the same
// sweep removes it once its writer is dead; the first name in a folder removes what killed writers
// left there, and the committed file leaves nothing beside its target.
TEST_F(TempTree, AStreamedFileIsNamedAsTheAtomicWritesTemporaries) {
    testsupport::ChildProcess ended = testsupport::ChildProcess::start({"true"});
    ASSERT_TRUE(ended.started());
    const pid_t dead = ended.pid();
    ASSERT_EQ(ended.exitCode(), 0);
    const std::string killed = ".pkg.zip." + std::to_string(dead) + ".4.tmp";
    write("stream/" + killed, "a killed download");

    // Returns a name for the caller to write to. The file itself is written further down by the
    // test.
    const std::string streamed = tempPathBeside(p("stream/pkg.zip"));
    const std::string prefix = ".pkg.zip." + std::to_string(::getpid()) + ".";
    const std::string name = fs::path(streamed).filename().string();
    EXPECT_EQ(fs::path(streamed).parent_path(), root / "stream");
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
    // Asking for the name was enough to trigger the sweep, before anything was written.
    EXPECT_FALSE(fs::exists(root / "stream" / killed));
    EXPECT_NE(narrow(tempPathBeside(w("stream/pkg.zip"))), streamed) << "a new name each time";

    write("stream/" + name, "body");
    // The commit moves the finished file onto its target, so the temporary name disappears in the
    // same step.
    ASSERT_TRUE(commitWrittenFile(streamed, p("stream/pkg.zip")));
    EXPECT_EQ(entries("stream"), std::vector<std::string>{"pkg.zip"});
    EXPECT_EQ(read("stream/pkg.zip"), "body");
}

// Real failures, as root gets them too: each message keeps its code and ends with the path and the
// OS's own text, which the error and the thread keep as well.
TEST_F(TempTree, FailuresNameThePathAndTheOsReason) {
    write("file", "x");
    write("src.txt", "x");
    // One byte longer than a single file name may be, so creating it fails whoever runs the test.
    const std::string longName(NAME_MAX + 1, 'n');
    // Here err is the plain errno, while the message carries the translated code in hexadecimal.
    // ENAMETOOLONG, for example, appears as ce.
    const struct {
        const char* name;
        std::function<void()> call;
        std::string message;
        int err;
        std::string path;
    } cases[] = {
        {"copy below a file", [&] { copyFile(w("src.txt"), w("file/copy.txt")); },
         "Error in copying \"" + p("src.txt") + "\" to \"" + p("file/copy.txt") + "\". Last error = 3 (" +
             p("file/copy.txt") + ": Not a directory)",
         ENOTDIR, p("file/copy.txt")},
        {"move below a file", [&] { moveFile(w("src.txt"), w("file/moved.txt")); },
         "Error in moving \"" + p("src.txt") + "\" to \"" + p("file/moved.txt") + "\". Last error = 3 (" +
             p("file/moved.txt") + ": Not a directory)",
         ENOTDIR, p("file/moved.txt")},
        {"atomic write of a long name", [&] { writeFileAtomically(p(longName), "x"); },
         "Cannot write file " + p(longName) + " (create). Last error = ce (" + p(longName) +
             ": File name too long)",
         ENAMETOOLONG, p(longName)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier row left, so the thread's reason checked below must come from
        // this call.
        setLastOsReason(OsReason());
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const FilesystemError& e) {
            EXPECT_EQ(e.what(), c.message);
            EXPECT_EQ(e.getOsReason().err, c.err);
            EXPECT_EQ(e.getOsReason().path, c.path);
            EXPECT_EQ(getLastOsReason().err, c.err);
        }
    }
    // The failed copy and the failed move both left their source in place.
    EXPECT_EQ(read("src.txt"), "x");

    // The narrow functions answer false and keep the reason for the caller's message.
    EXPECT_FALSE(makeDirectory(p("file/sub")));
    EXPECT_EQ(osReasonText(getLastOsReason()), p("file/sub") + ": Not a directory");
    std::string ignored;
    // A name that is too long is a real failure, not the absence of a file, so it is not reported
    // as Missing.
    EXPECT_EQ(readWholeFile(p(longName), ignored), FileReadResult::Unreadable);
    EXPECT_EQ(osReasonText(getLastOsReason()), p(longName) + ": File name too long");
}

TEST(OsReasons, KeptPerThreadBesideTheirCode) {
    setLastOsReason(OsReason());
    // Without a reason the text stays as it is, with no empty brackets added.
    EXPECT_EQ(withOsReason(std::string("Last error = 5"), getLastOsReason()), "Last error = 5");

    // Does two things: returns the translated code and records errno with its path as this
    // thread's reason, which the next check reads.
    const uint32_t code = osErrorFromErrno(EROFS, "/data/x");
    EXPECT_EQ(code, OS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(withOsReason(std::wstring(L"Last error = 5"), getLastOsReason()),
              L"Last error = 5 (/data/x: Read-only file system)");
    // With no path there is no leading colon, just the OS's text.
    EXPECT_EQ(osReasonText({ENOSPC, ""}), "No space left on device");
    EXPECT_EQ(osReasonText({99999, "/p"}), "/p: Unknown error 99999");
    // A path chosen by a peer cannot end the line of the message it is shown in.
    EXPECT_EQ(osReasonText({ENOENT, "/Ram/x\r\nERROR forged\x1b[2J"}),
              "/Ram/x\\r\\nERROR forged\\x1B[2J: No such file or directory");

    // A new thread starts without one.
    int seen = -1;
    // seen starts at -1, so the 0 below was really read in the new thread. The join makes reading
    // it here well ordered.
    std::thread([&] { seen = getLastOsReason().err; }).join();
    EXPECT_EQ(seen, 0);

    // A code set with its reason keeps it; one set without drops it.
    setLastError(OS_ERROR_PATH_NOT_FOUND, {ENOENT, "/data/missing"});
    EXPECT_EQ(getLastError(), OS_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(osReasonText(getLastOsReason()), "/data/missing: No such file or directory");
    // A code set without a reason must clear the old one, or a later message would pair it with an
    // unrelated path.
    setLastError(OS_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(getLastOsReason().err, 0);
}

TEST(FilePaths, ConfinedJoins) {
    // Paths are judged name by name: "..." and "a..b" are ordinary names, while a name that is
    // exactly ".." is refused even where it would stay inside, as in a/../b. Paths that name
    // nothing, such as "./", are refused too, as are drive letters and zero bytes.
    const std::pair<std::string, bool> cases[] = {
        {"a/b.txt", true}, {"a\\b\\c", true},      {"./x", true},
        {"x/./y", true},   {"...", true},          {"a..b", true},
        {"", false},       {".", false},           {"./", false},
        {"../x", false},   {"a/../b", false},      {"a\\..\\..\\b", false},
        {"a/..", false},   {"/etc/passwd", false}, {"\\x", false},
        {"C:\\x", false},  {"c:x", false},         {std::string("a\0b", 3), false},
    };
    for (const auto& [relative, safe] : cases) {
        EXPECT_EQ(isSafeRelativePath(std::string_view(relative)), safe) << relative;
        // The widened temporary lives until the end of the full expression, so the view into it
        // stays valid during the call.
        EXPECT_EQ(isSafeRelativePath(std::wstring_view(widen(relative))), safe) << relative;
        if (!safe) {
            // This is invalid_argument, not runtime_error, so a handler for file errors would not
            // catch it.
            EXPECT_THROW(joinConfined(std::string("/base"), relative), std::invalid_argument) << relative;
        }
    }
    // The joined path is normalised: backslashes become slashes and the doubled separator shrinks
    // to one.
    EXPECT_EQ(joinConfined(std::string("/base"), "a\\b//c"), "/base/a/b/c");
    EXPECT_EQ(joinConfined(std::wstring(L"/base/"), L"./x/y"), L"/base/x/y");
    // An empty base adds no leading slash, which would have turned the relative path into an
    // absolute one.
    EXPECT_EQ(joinConfined(std::string(""), "x"), "x");
}

TEST_F(TempTree, NarrowPathFunctions) {
    EXPECT_EQ(joinPath("a", "b"), "a/b");
    EXPECT_EQ(joinPath("a/", "b"), "a/b");
    EXPECT_EQ(joinPath("", "b"), "b");
    // Both kinds of separator split, and empty names from leading, doubled or trailing ones are
    // dropped.
    EXPECT_EQ(splitPath("/a\\b//c/"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(splitPath("//").empty());

    const std::string big(10000, 'z');
    write("big.bin", big);
    EXPECT_TRUE(copyFileBytes(p("big.bin"), p("copy.bin")));
    EXPECT_EQ(read("copy.bin"), big);
    EXPECT_FALSE(copyFileBytes(p("none.bin"), p("never.bin")));
    // The source has to be opened before the target is created, or a failed copy would leave an
    // empty file.
    EXPECT_FALSE(fs::exists(root / "never.bin"));

    EXPECT_TRUE(makeDirectory(p("m")));
    // An existing folder gives false here, unlike createDirectory, and missing parents are not
    // created.
    EXPECT_FALSE(makeDirectory(p("m")));
    EXPECT_FALSE(makeDirectory(p("x/y")));

    FileInfo info;
    EXPECT_TRUE(getFileInfo(p("big.bin"), &info));
    // The name field holds the path as it was passed, not just its last part.
    EXPECT_EQ(info.name, p("big.bin"));
    EXPECT_EQ(info.type, FileInfo::TYPE_FILE);
    EXPECT_EQ(info.size, 10000u);
    EXPECT_TRUE(getFileInfo(p("m"), &info));
    EXPECT_EQ(info.type, FileInfo::TYPE_DIRECTORY);
    EXPECT_EQ(info.size, 0u);
    EXPECT_FALSE(getFileInfo(p("nothing"), &info));
    // A failed lookup resets the type, so the answer for m from the call before does not linger.
    EXPECT_EQ(info.type, FileInfo::TYPE_UNKNOWN);
    // A null pointer turns the call into a plain existence test.
    EXPECT_TRUE(getFileInfo(p("m"), nullptr));

    // The pattern ignores case here too. With an empty pattern below, everything is listed, the
    // folder m included, whereas getDirectoryListing leaves folders out.
    auto listed = listDirectory(root.string(), "*.BIN");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"big.bin", "copy.bin"}));
    listed = listDirectory(root.string(), "");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"big.bin", "copy.bin", "m"}));

    EXPECT_TRUE(removeFile(p("copy.bin")));
    // Removing a missing file gives false, unlike deleteFile, which accepts it silently.
    EXPECT_FALSE(removeFile(p("copy.bin")));

    write("m/n/o.txt", "o");
    fs::create_directory_symlink(root / "m", root / "tree-link");
    write("tree/a.txt", "a");
    fs::create_directory_symlink(root / "m", root / "tree/link");
    EXPECT_TRUE(removeDirectoryTree(p("tree")));
    EXPECT_FALSE(fs::exists(root / "tree"));
    // The link inside the tree was deleted without entering m, so the file behind it is intact.
    EXPECT_EQ(read("m/n/o.txt"), "o");
    EXPECT_FALSE(removeDirectoryTree(p("tree")));
}

// Started as the probe of ExeDirectoryOfACopiedProgram, a copy of this program prints what it sees
// and ends before any test runs.
[[maybe_unused]] const bool g_exeProbe = [] {
    // Runs while the program's globals are being initialised, before main, so the copy prints its
    // answer without starting the test framework.
    if (std::getenv("BRONTHEIM_EXE_PROBE") != nullptr) {
        std::printf("DIR=%s\nNAME=%s\n", narrow(getExeDirectory()).c_str(), narrow(getExeName()).c_str());
        // _Exit does not flush the standard streams, so without this the output could be lost when
        // it goes to a pipe.
        std::fflush(stdout);
        std::_Exit(0);
    }
    // In a normal run the variable is unset, and start-up simply goes on.
    return false;
}();

TEST_F(TempTree, ExeDirectoryOfACopiedProgram) {
    fs::create_directories(root / "x");
    const fs::path copy = root / "x" / "y";
    // On Linux this link leads to the running test program, so the copy holds the same probe code
    // under another name and folder.
    fs::copy_file("/proc/self/exe", copy);
    // The owner needs the execute right to start the copy.
    fs::permissions(copy, fs::perms::owner_all);

    const testsupport::RunResult probe =
        testsupport::run({copy.string()}, {.environment = {"BRONTHEIM_EXE_PROBE=1"}});
    EXPECT_EQ(probe.exitCode, 0);

    const std::string& printed = probe.output;
    // The line break is part of the search, so the folder must end in exactly one slash with
    // nothing after it. It matches because SetUp made root canonical, as the OS reports a
    // program's path with links resolved.
    EXPECT_NE(printed.find("DIR=" + (root / "x").string() + "/\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("NAME=y\n"), std::string::npos) << printed;
}
