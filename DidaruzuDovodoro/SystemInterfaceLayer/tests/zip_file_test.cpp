// ZIP archives as files: what create stores (read back by unzip), open's statuses, and unpacking
// archives made by the zip tool and by Python, whole or entry by entry, always inside the folder.
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipFile.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

using DidaruzuDovodoro::ZipFile;
using DidaruzuDovodoro::OSIL::widen;

namespace {

// The entry names unzip reads from the archive, one a line.
std::string storedNames(const std::string& archive) {
    // The -Z1 listing holds the bare names in archive order, so comparing it with a fixed string
    // checks the order as well.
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
    // The tool runs inside src, so members given as relative names are stored under just those
    // names.
    child.directory = dir / "src";
    const auto result = testsupport::run(argv, child);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return archive;
}

// Three depths: no folder, one folder and two. The long run of one letter in b.txt gives a content
// of known size that is easy to compare whole.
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
    // Without whole paths just the part after the last separator is stored, in the order of the
    // list.
    EXPECT_EQ(storedNames(plain), "a.txt\nb.txt\n");
    const auto printed = testsupport::run({"unzip", "-p", plain, "b.txt"});
    EXPECT_EQ(printed.output, std::string(10000, 'b'));

    const std::string full = dir / "full.zip";
    ZipFile::create(files, full, true);
    // With whole paths the names are stored as they were passed, leading folders included.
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
        // The good file comes first, so the archive has already been started when the missing one
        // is met. The failure must take the started archive away again, which the check after the
        // catch proves.
        ZipFile::create({widen(dir / "src/b.txt"), missing}, archive, false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "DidaruzuDovodoro::ZipFile::create: could not add " +
                                                 std::string(dir / "src/none.txt") + " to " + archive);
    }
    EXPECT_FALSE(testsupport::fileExists(archive));
    // A target in a folder that doesn't exist gives invalid_argument, while a source that can't be
    // added gives runtime_error; callers can tell the two apart.
    EXPECT_THROW(ZipFile::create({widen(dir / "src/b.txt")}, dir / "no/folder/out.zip", false),
                 std::invalid_argument);
}

TEST(ZipFileOpen, StatusesAndTheListOfEntries) {
    testsupport::TempDir dir("zip-file");
    writeSources(dir);
    testsupport::writeFile(dir / "text.zip", "not an archive");
    const std::string archive = zipTool(dir, "tool.zip", {"-D"}, {"x/a.txt", "b.txt", "y/z/c.txt"});

    // Status 1 stands for a path that can't be opened, whether empty or missing; 2 for a file that
    // is there but is no archive; 0 for success.
    EXPECT_EQ(ZipFile("", 65001).open(), 1);
    EXPECT_EQ(ZipFile(dir / "missing.zip", 65001).open(), 1);
    EXPECT_EQ(ZipFile(dir / "text.zip", 65001).open(), 2);
    ZipFile zip(archive, 65001);
    EXPECT_TRUE(zip.getFileList().empty()) << "not open";
    // Unzipping before open() is reported by a status and not by an exception, unlike failures on
    // an open archive.
    EXPECT_EQ(zip.unzip(widen(dir / "out"), true), 1);
    EXPECT_EQ(zip.open(), 0);
    // Opening an open archive again succeeds and leaves the list below complete, without doubled
    // entries.
    EXPECT_EQ(zip.open(), 0);
    EXPECT_EQ(zip.getFileList(), (std::vector<std::wstring>{L"x/a.txt", L"b.txt", L"y/z/c.txt"}));
    EXPECT_EQ(zip.close(), 0);
    EXPECT_TRUE(zip.getFileList().empty());
}

TEST(ZipFileUnzip, WithAndWithoutTheFoldersOfTheNames) {
    testsupport::TempDir dir("zip-file");
    writeSources(dir);
    // The -D option leaves out entries for the folders themselves, so this archive holds files
    // alone. The one made with -r also holds entries such as x/, which the two modes of unzip
    // treat differently.
    const std::string noFolderEntries = zipTool(dir, "flat.zip", {"-D"}, {"x/a.txt", "b.txt", "y/z/c.txt"});
    const std::string withFolderEntries = zipTool(dir, "tree.zip", {"-r"}, {"x", "b.txt", "y"});

    ZipFile flat(noFolderEntries, 65001);
    ASSERT_EQ(flat.open(), 0);
    // With the folders dropped all files land directly in the target, which unzip creates. Two
    // entries with the same last name would share one path there.
    EXPECT_EQ(flat.unzip(widen(dir / "dropped"), true), 0);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_TRUE(testsupport::fileExists(dir / ("dropped/" + std::string(name)))) << name;
    // A trailing slash on the target is accepted, and the folders x and y/z are created below it.
    EXPECT_EQ(flat.unzip(widen(dir / "kept/"), false), 0);
    EXPECT_EQ(testsupport::readFile(dir / "kept/y/z/c.txt"), "gamma\n");
    EXPECT_EQ(testsupport::readFile(dir / "kept/b.txt"), std::string(10000, 'b'));

    ZipFile tree(withFolderEntries, 65001);
    ASSERT_EQ(tree.open(), 0);
    EXPECT_EQ(tree.unzip(widen(dir / "tree-dropped"), true), 0) << "folder entries hold nothing to write";
    EXPECT_EQ(testsupport::readFile(dir / "tree-dropped/c.txt"), "gamma\n");
    try {
        // Keeping folders makes the entry x/ itself something to write, and that is refused with
        // an exception naming it. The same archive unpacks when folders are dropped.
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
    // The folder part of the entry's name is recreated below the target, so the file ends up in
    // out/resources.
    EXPECT_EQ(zip.extractFile(L"resources/x.vaf", widen(dir / "out")), 0);
    EXPECT_EQ(testsupport::readFile(dir / "out/resources/x.vaf"), "resource");
    try {
        // Names are matched with case: one capital letter is enough for the entry not to be found,
        // which is reported by an exception and not by a status.
        zip.extractFile(L"Resources/x.vaf", widen(dir / "out"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "DidaruzuDovodoro::ZipFile::extractFile: could not find Resources/x.vaf");
    }

    // Three ways out of the target: a leading parent step, an absolute path, and a name that first
    // goes down one folder and then up two.
    for (const char* name : {"../evil.txt", "/tmp/evil.txt", "sub/../../evil.txt"}) {
        const std::string hostile = dir / "hostile.zip";
        ASSERT_EQ(testsupport::run({"python3", ZIP_MAKER, hostile, "member", name}).exitCode, 0);
        ZipFile bad(hostile, 65001);
        ASSERT_EQ(bad.open(), 0);
        EXPECT_THROW(bad.unzip(widen(dir / "inside"), false), std::runtime_error) << name;
        // Asking for the entry by its exact stored name doesn't get round the refusal.
        EXPECT_THROW(bad.extractFile(widen(name), widen(dir / "inside")), std::runtime_error) << name;
        // This is where both names with parent steps would land when resolved from inside.
        EXPECT_FALSE(testsupport::fileExists(dir / "evil.txt")) << name;
    }
}

namespace {

// Archives made by python's zipfile, one per case, each an "ok.txt" followed by the case's entry:
// out/<case>.zip. Names are bytes so that some can be no UTF-8.
const char* const HOSTILE_MAKER = R"PY(
import struct, sys, zipfile
out = sys.argv[1]
cases = {
    "parent": b"../evil.txt", "absolute": b"/tmp/evil.txt", "inner": b"sub/../../evil.txt",
    "backslash": b"sub\\..\\..\\evil.txt", "drive": b"C:evil.txt", "dot": b"./evil.txt",
    "empty-part": b"sub//evil.txt", "not-utf8": b"evil\xff.txt", "nul": b"evil\x00.txt",
}
for case, name in cases.items():
    path = "%s/%s.zip" % (out, case)
    placeholder = "N" * len(name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("ok.txt", "kept")
        z.writestr(zipfile.ZipInfo(placeholder), "payload")
    data = open(path, "rb").read()
    open(path, "wb").write(data.replace(placeholder.encode(), name))
with zipfile.ZipFile(out + "/link.zip", "w") as z:
    z.writestr("ok.txt", "kept")
    link = zipfile.ZipInfo("res/evil.txt")
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, "../../outside.txt")
with zipfile.ZipFile(out + "/crc.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("ok.txt", "kept")
    z.writestr("res/evil.txt", "original")
data = open(out + "/crc.zip", "rb").read()
open(out + "/crc.zip", "wb").write(data.replace(b"original", b"changed!"))
with zipfile.ZipFile(out + "/windows.zip", "w") as z:
    z.writestr("w\\x\\y.txt", "from windows")
with zipfile.ZipFile(out + "/sizes.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.bin", bytes(3000))
    z.writestr("b.bin", bytes(3000))
)PY";

// Gives the outcome as text, so refusals and successes can be compared in one table. It catches
// runtime_error alone; another exception type fails the test that called it.
std::string unzipError(ZipFile& zip, const std::string& folder, bool dropFolders) {
    try {
        zip.unzip(widen(folder), dropFolders);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no exception";
}

// The files and folders below folder, relative, sorted; symbolic links are listed, not entered.
std::vector<std::string> treeOf(const std::string& folder) {
    std::vector<std::string> found;
    // A folder that doesn't exist counts as empty, so callers need not care whether a refused
    // unzip had already created its target.
    if (!std::filesystem::exists(folder))
        return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found.push_back(std::filesystem::relative(entry.path(), folder).string());
    // Directory iteration has no fixed order; sorting makes the result comparable with a literal
    // list.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(ZipFileUnzip, HostileArchivesWriteNothingAnywhere) {
    testsupport::TempDir dir("zip-file");
    // The script writes each archive with a placeholder name and then swaps in the wanted bytes.
    // The placeholder has the same length, so the stored lengths and offsets stay valid, and the
    // replacement reaches both places where a ZIP keeps the name.
    ASSERT_EQ(testsupport::run({"python3", "-c", HOSTILE_MAKER, dir / ""}).exitCode, 0);
    for (const char* name : {"parent", "absolute", "inner", "backslash", "drive", "dot", "empty-part",
                             "not-utf8", "nul", "link", "crc"}) {
        SCOPED_TRACE(name);
        ZipFile zip(dir / (std::string(name) + ".zip"), 65001);
        ASSERT_EQ(zip.open(), 0);
        const std::string inside = dir / ("in-" + std::string(name));
        for (const bool dropFolders : {false, true}) {
            const std::string error = unzipError(zip, inside, dropFolders);
            // rfind with position 0 can match only at the start, so this is a test for the prefix.
            EXPECT_EQ(error.rfind("DidaruzuDovodoro::ZipFile::unzip: ", 0), 0u) << error;
            // Damaged data shows up only while the entry is being read, so ok.txt, which comes
            // first, is already written by then. The other cases are refused by name or kind,
            // before even ok.txt is written.
            if (std::string(name) == "crc") {
                EXPECT_NE(error.find("error extracting"), std::string::npos) << error;
                // Entries before the damaged one stay; of the damaged one no file is left.
                EXPECT_TRUE(testsupport::fileExists(inside + "/ok.txt"));
                EXPECT_EQ(treeOf(inside + "/res"), std::vector<std::string>{});
                // Clears the target between the two passes; otherwise the ok.txt of the first pass
                // would satisfy the check in the second.
                std::filesystem::remove_all(inside);
            } else {
                EXPECT_NE(error.find("could not create"), std::string::npos) << error;
                EXPECT_TRUE(treeOf(inside).empty()) << "nothing written before the refusal";
            }
        }
        // The script puts ok.txt first, so index 1 is the bad entry, asked for under the name the
        // archive itself reports.
        std::vector<std::wstring> names = zip.getFileList();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_THROW(zip.extractFile(names[1], widen(inside)), std::runtime_error);
        EXPECT_FALSE(testsupport::fileExists(dir / "evil.txt"));
        EXPECT_FALSE(testsupport::fileExists("/tmp/evil.txt"));
    }
    // A last sweep over the whole temporary folder finds a stray file wherever it landed,
    // including directly in a target when the folders were dropped. The archives carry the case
    // names, so none of them contains the searched word.
    for (const std::string& path : treeOf(dir / ""))
        EXPECT_EQ(path.find("evil"), std::string::npos) << path;
}

TEST(ZipFileUnzip, EntryNamesWithControlCharactersAreRefusedAndNamedEscaped) {
    const struct {
        const char* name;  // as the zip tool stores it from the file's name
        const char* shown; // in the refusal
        const char* flat;  // in the refusal of an unzip that drops the folders
    } cases[] = {
        {"esc\x1b[31m.txt", "esc\\x1B[31m.txt", "esc\\x1B[31m.txt"},
        {"line\r\nforged.txt", "line\\r\\nforged.txt", "line\\r\\nforged.txt"},
        {"del\x7f.txt", "del\\x7F.txt", "del\\x7F.txt"},
        {"csi\xc2\x9b"
         "31m.txt",
         "csi\\x9B31m.txt", "csi\\x9B31m.txt"},
        {"tab\t.txt", "tab\\x09.txt", "tab\\x09.txt"},
        // A folder dropped from the output name is refused all the same.
        {"sub\x1b/a.txt", "sub\\x1B/a.txt", "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        testsupport::TempDir dir("zip-file");
        testsupport::writeFile(dir / "src/ok.txt", "kept");
        // Linux allows every byte but the slash and the null in a file name, so the control
        // characters can be put into real files and stored by the zip tool itself.
        testsupport::writeFile(dir / (std::string("src/") + c.name), "payload");
        const std::string archive = zipTool(dir, "names.zip", {}, {"ok.txt", c.name});
        ZipFile zip(archive, 65001);
        ASSERT_EQ(zip.open(), 0);
        ASSERT_EQ(zip.getFileList().size(), 2u);
        for (const bool dropFolders : {false, true}) {
            // The message must show the escaped name and never the raw control character. A
            // dropped folder vanishes from the message too: the entry in the sub folder is named
            // just a.txt, though it is that folder which causes the refusal.
            EXPECT_EQ(unzipError(zip, dir / "out", dropFolders),
                      std::string("DidaruzuDovodoro::ZipFile::unzip: could not create ") +
                          (dropFolders ? c.flat : c.shown));
            // ok.txt is the first entry and harmless, so an empty target shows that all names are
            // checked before the first file is written.
            EXPECT_TRUE(treeOf(dir / "out").empty()) << "nothing written before the refusal";
        }
        try {
            // extractFile needs the exact stored name, so it is taken from the list with its
            // control character. The refusal again shows the escaped form, here with the folder.
            zip.extractFile(zip.getFileList()[1], widen(dir / "out"));
            ADD_FAILURE() << "extracted";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("DidaruzuDovodoro::ZipFile::extractFile: could not create ") + c.shown);
        }
        EXPECT_TRUE(treeOf(dir / "out").empty());
    }
}

TEST(ZipFileUnzip, BackslashesSeparateFoldersAsSlashesDo) {
    testsupport::TempDir dir("zip-file");
    ASSERT_EQ(testsupport::run({"python3", "-c", HOSTILE_MAKER, dir / ""}).exitCode, 0);
    ZipFile zip(dir / "windows.zip", 65001);
    ASSERT_EQ(zip.open(), 0);
    // The entry is stored as w\x\y.txt. The backslashes become folder levels here, so y.txt lands
    // in w/x and not in one file with backslashes in its name.
    EXPECT_EQ(zip.unzip(widen(dir / "kept"), false), 0);
    EXPECT_EQ(testsupport::readFile(dir / "kept/w/x/y.txt"), "from windows");
    EXPECT_EQ(zip.unzip(widen(dir / "flat"), true), 0);
    EXPECT_EQ(treeOf(dir / "flat"), std::vector<std::string>{"y.txt"});
    // A folder given with a trailing backslash is the same folder.
    EXPECT_EQ(zip.unzip(widen(dir / "flat\\"), true), 0);
    EXPECT_EQ(treeOf(dir / "flat"), std::vector<std::string>{"y.txt"});
    // The entry is asked for with backslashes, as it is stored, while the path on disk gets real
    // folders.
    EXPECT_EQ(zip.extractFile(L"w\\x\\y.txt", widen(dir / "one")), 0);
    EXPECT_EQ(testsupport::readFile(dir / "one/w/x/y.txt"), "from windows");
}

TEST(ZipFileUnzip, FoldersAreNeverEnteredThroughALink) {
    testsupport::TempDir dir("zip-file");
    testsupport::writeFile(dir / "src/res/x.vaf", "resource");
    const std::string archive = zipTool(dir, "res.zip", {"-D"}, {"res/x.vaf"});
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directories(dir / "task");
    // Inside the target, res is a link to a folder beside it. Simply opening task/res/x.vaf would
    // create the file in outside, so both unzip and extractFile must refuse to pass through the
    // link.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "task/res");
    ZipFile zip(archive, 65001);
    ASSERT_EQ(zip.open(), 0);
    EXPECT_EQ(unzipError(zip, dir / "task", false),
              "DidaruzuDovodoro::ZipFile::unzip: could not create res/x.vaf");
    EXPECT_THROW(zip.extractFile(L"res/x.vaf", widen(dir / "task")), std::runtime_error);
    EXPECT_TRUE(treeOf(dir / "outside").empty());
}

TEST(ZipFileUnzip, ClaimedSizesAreBoundedBeforeAnythingIsWritten) {
    testsupport::TempDir dir("zip-file");
    ASSERT_EQ(testsupport::run({"python3", "-c", HOSTILE_MAKER, dir / ""}).exitCode, 0);
    const std::string huge = dir / "huge.zip";
    ASSERT_EQ(testsupport::run({"python3", ZIP_MAKER, huge, "huge"}).exitCode, 0);

    struct Case {
        std::string archive;
        // Both limits are in bytes and inclusive, and 0 means no limit. sizes.zip holds two
        // entries of 3000: a limit of 2999 refuses the first, 3000 lets each pass, a total of 5999
        // refuses the archive and 6000 is just enough.
        uint64_t maxEntry;
        uint64_t maxTotal;
        // The message names the entry when the entry limit is exceeded, and the archive when the
        // total is.
        std::string error;
    };
    const std::string prefix = "DidaruzuDovodoro::ZipFile::unzip: too large ";
    for (const Case& c : std::vector<Case>{
             {huge, ZipFile::DEFAULT_MAX_ENTRY_BYTES, ZipFile::DEFAULT_MAX_TOTAL_BYTES, prefix + "big.bin"},
             {dir / "sizes.zip", 2999, 0, prefix + "a.bin"},
             {dir / "sizes.zip", 3000, 5999, prefix + dir / "sizes.zip"},
             {dir / "sizes.zip", 3000, 6000, "no exception"},
             {dir / "sizes.zip", 0, 0, "no exception"},
         }) {
        SCOPED_TRACE(c.error);
        // Each case starts without the target, so the file count below belongs to that case alone.
        std::filesystem::remove_all(dir / "out");
        ZipFile zip(c.archive, 65001);
        ASSERT_EQ(zip.open(), 0);
        zip.setSizeLimits(c.maxEntry, c.maxTotal);
        EXPECT_EQ(unzipError(zip, dir / "out", true), c.error);
        // Two files on success and none on refusal. In the 5999 case a.bin alone would fit, so an
        // empty target proves that the total is added up before writing starts.
        EXPECT_EQ(treeOf(dir / "out").size(), c.error == "no exception" ? 2u : 0u);
    }
    ZipFile zip(dir / "sizes.zip", 65001);
    ASSERT_EQ(zip.open(), 0);
    // The entry limit holds for extractFile too: b.bin claims 3000 bytes against 100, with no
    // limit on the total.
    zip.setSizeLimits(100, 0);
    try {
        zip.extractFile(L"b.bin", widen(dir / "one"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "DidaruzuDovodoro::ZipFile::extractFile: too large b.bin");
    }
}

TEST(ZipFileVersions, TheSupportedVersionsAsTheVoiceClientReportsThem) {
    // The old content shows that the function replaces what the string held and doesn't append to
    // it.
    std::string compatibility = "stale", python, voiceApi, format;
    DidaruzuDovodoro::getTaskCompatibilityVersionLists(compatibility, python, voiceApi, format);
    EXPECT_EQ(compatibility, "1.0,1.1,1.2,2.0,3.0");
    // Repeated versions are kept, so each of the four lists has five parts; 3.1 stands four times
    // here before 3.6.
    EXPECT_EQ(python, "3.1,3.1,3.1,3.1,3.6");
    EXPECT_EQ(voiceApi, "1.0,1.1,1.2,2.0,3.0");
    EXPECT_EQ(format, "1.0,1.0,1.0,1.0,1.0");
    std::string taskloom = "stale";
    DidaruzuDovodoro::getTaskloomCompatibilityVersionList(taskloom);
    EXPECT_EQ(taskloom, "4.0,7.1,7.2,7.3,8.2,8.3,8.4,8.5,9.0");
}
