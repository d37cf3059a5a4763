// Installing task packages: the task directory against the tree Debian's unzip makes of the same
// package, which ".vad" entry becomes "task.vad", hostile or broken packages that must write
// nothing outside the storage and leave the installed package, its record and the task data as
// they were, and replacements that end, or are killed, before or after their commit.
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"

#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

namespace {

// Writes a ZIP from a JSON list of entries, in order: {"name", "data"} a file, {"name", "dir": 1}
// a folder entry, {"name", "link"} a symbolic link, {"name", "zip": [...]} a nested archive, with
// "stored": 1 to store rather than deflate and "corrupt": 1 to flip a data byte after writing (the
// entry's checksum then fails).
const char* const ZIP_BUILDER = R"PY(
import io, json, sys, zipfile

def build(entries):
    out = io.BytesIO()
    corrupt = []
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for entry in entries:
            info = zipfile.ZipInfo(entry["name"])
            info.compress_type = zipfile.ZIP_STORED if entry.get("stored") else zipfile.ZIP_DEFLATED
            if entry.get("dir"):
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
                continue
            if "link" in entry:
                info.create_system = 3
                info.external_attr = 0o120777 << 16
                archive.writestr(info, entry["link"])
                continue
            data = build(entry["zip"]) if "zip" in entry else entry.get("data", "").encode()
            if entry.get("corrupt"):
                corrupt.append(data)
            archive.writestr(info, data)
    raw = bytearray(out.getvalue())
    for data in corrupt:
        at = raw.find(data)
        raw[at] ^= 0xFF
    return bytes(raw)

open(sys.argv[1], "wb").write(build(json.loads(sys.argv[2])))
)PY";

void makeZip(const std::string& path, const std::string& entriesJson) {
    const auto result = run({"python3", "-c", ZIP_BUILDER, path, entriesJson});
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// Every file and folder below root by its relative path: a file's bytes, "<dir>" for a folder and
// "<link>" for anything else.
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(root))
        return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_symlink())
            tree[relative] = "<link>";
        else if (entry.is_directory())
            tree[relative] = "<dir>";
        else
            tree[relative] = readFile(entry.path().string());
    }
    return tree;
}

TaskPackage packageAt(const std::string& path) {
    TaskPackage package;
    package.primaryKey = L"key";
    package.name = L"name";
    package.spokenName = L"spoken";
    package.packageFilePath = fs::path(path).wstring();
    return package;
}

class StorageInstallTest : public ::testing::Test {
protected:
    std::string narrowOf(const std::wstring& path) const { return fs::path(path).string(); }
    std::string taskDirectory() const { return narrowOf(m_storage.getTaskDirectory(TaskPackage())); }
    std::string dataDirectory() const { return narrowOf(m_storage.getTaskDataDirectory()); }
    std::string lastTaskInfo() const { return readFile(narrowOf(m_storage.getLastTaskInfoPath())); }

    // A whole replacement, committed; false when the package file does not exist.
    bool replace(const TaskPackage& package) {
        const auto replacement = m_storage.replaceTaskPackage(package, false, TaskStorage::TaskData::Reset);
        if (!replacement)
            return false;
        replacement->commit();
        return true;
    }
    // The bytes of the record of a package.
    static std::string recordOf(const TaskPackage& package, bool fromCommandLine) {
        std::string bytes;
        EXPECT_TRUE(TaskStorage::formatLastTaskInfo(package, fromCommandLine, bytes));
        return bytes;
    }

    testsupport::TempDir m_temp{"taskstorage"};
    std::string m_work = testsupport::makeFreshFolder(m_temp.str() + "/", "work");
    TaskStorage m_storage{fs::path(m_temp / "root").wstring()};
};

TEST_F(StorageInstallTest, GivesTheTreeUnzipMakesOfThePackage) {
    // The voice-application archive, made by zip with its folder entries: resources in a folder
    // of their own and further down a path, and a folder with a capital R that is not extracted.
    const std::string vadSource = testsupport::makeFreshFolder(m_work, "vad");
    writeFile(vadSource + "application.xml", "<application/>");
    writeFile(vadSource + "resources/a.vaf", "first resource");
    writeFile(vadSource + "resources/sub/b.vaf", "second resource");
    writeFile(vadSource + "data/resources/c.vaf", "resource further down");
    writeFile(vadSource + "Resources/d.vaf", "not a resource");
    fs::create_directories(vadSource + "resources/empty");
    const std::string packageSource = testsupport::makeFreshFolder(m_work, "package");
    fs::create_directories(packageSource + "nested");
    testsupport::ChildOptions inVad;
    inVad.directory = vadSource;
    ASSERT_EQ(run({"zip", "-q", "-r", "-X", packageSource + "nested/App.VAD", "application.xml", "resources",
                   "data", "Resources"},
                  inVad)
                  .exitCode,
              0);
    writeFile(packageSource + "config.xml", "<vad-descriptor/>");
    writeFile(packageSource + "x.vad.bak", "an old archive, not the task's");
    writeFile(packageSource + "docs/readme.txt", "folder parts are dropped");
    const std::string package = m_work + "package.zip";
    testsupport::ChildOptions inPackage;
    inPackage.directory = packageSource;
    ASSERT_EQ(run({"zip", "-q", "-r", "-X", package, "config.xml", "x.vad.bak", "nested", "docs"}, inPackage)
                  .exitCode,
              0);

    // unzip's tree: every file by its name alone, the archive renamed, then its resources.
    const std::string expected = testsupport::makeFreshFolder(m_work, "expected");
    ASSERT_EQ(run({"unzip", "-q", "-o", "-j", package, "-d", expected}).exitCode, 0);
    fs::rename(expected + "App.VAD", expected + "task.vad");
    ASSERT_EQ(run({"unzip", "-q", "-o", expected + "task.vad", "*resources/*", "-d", expected}).exitCode, 0);

    m_storage.installTaskPackage(packageAt(package));

    const auto installed = treeOf(taskDirectory());
    EXPECT_EQ(installed, treeOf(expected));
    // What the comparison stands on, said plainly.
    EXPECT_EQ(installed.count("task.vad"), 1u);
    EXPECT_EQ(installed.count("App.VAD"), 0u);
    EXPECT_EQ(installed.count("x.vad.bak"), 1u);
    EXPECT_EQ(installed.count("readme.txt"), 1u);
    EXPECT_EQ(installed.count("resources/sub/b.vaf"), 1u);
    EXPECT_EQ(installed.count("resources/empty"), 1u);
    EXPECT_EQ(installed.count("data/resources/c.vaf"), 1u);
    EXPECT_EQ(installed.count("Resources"), 0u);
    EXPECT_EQ(m_storage.findVadEntryName(fs::path(package).wstring()), L"nested/App.VAD");
}

TEST_F(StorageInstallTest, TheLastVadEntryInArchiveOrderBecomesTaskVad) {
    struct Case {
        std::string entries;
        const char* taskVad; // the marker of the archive that became it
        const wchar_t* firstVadEntry;
    };
    auto vad = [](const char* name, const char* marker) {
        return std::string(R"({"name":")") + name + R"(","zip":[{"name":"resources/which.vaf","data":")" +
               marker + R"("}]})";
    };
    const Case cases[] = {
        {"[" + vad("a.vad", "A") + "," + vad("b.Vad", "B") + "]", "B", L"a.vad"},
        {"[" + vad("a.vad", "A") + "," + vad("task.vad", "T") + "]", "T", L"a.vad"},
        {"[" + vad("task.vad", "T") + "," + vad("a.VAD", "A") + "]", "A", L"task.vad"},
        {"[" + vad("x/a.vad", "X") + "," + vad("y/a.vad", "Y") + "," + vad("z.vad.bak", "Z") + "]", "Y",
         L"x/a.vad"},
        {R"([{"name":"a.vad/","dir":1},{"name":"a.vad/inner.txt","data":"I"}])", "", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        const std::string package = m_work + "several.zip";
        makeZip(package, c.entries);
        m_storage.installTaskPackage(packageAt(package));
        const auto installed = treeOf(taskDirectory());
        if (*c.taskVad == '\0') {
            EXPECT_EQ(installed.count("task.vad"), 0u);
        } else {
            EXPECT_EQ(installed.count("task.vad"), 1u);
            EXPECT_EQ(installed.count("resources/which.vaf") ? installed.at("resources/which.vaf")
                                                             : "<missing>",
                      c.taskVad);
        }
        for (const auto& [name, content] : installed) {
            std::string extension = fs::path(name).extension().string();
            for (char& ch : extension)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_TRUE(name == "task.vad" || extension != ".vad") << name << " left behind";
        }
        EXPECT_EQ(m_storage.findVadEntryName(fs::path(package).wstring()), c.firstVadEntry);
    }
}

TEST_F(StorageInstallTest, AReplacementPutsTheNewPackageInPlaceAndItsCommitTheRecordInOneStep) {
    const std::string first = m_work + "first.zip";
    makeZip(
        first,
        R"([{"name":"old.txt","data":"old"},{"name":"a.vad","zip":[{"name":"resources/r.vaf","data":"R1"}]}])");
    ASSERT_TRUE(replace(packageAt(first)));
    EXPECT_EQ(lastTaskInfo(), recordOf(packageAt(first), false));
    writeFile(dataDirectory() + "/kept.dat", "task data");

    const std::string second = m_work + "second.zip";
    makeZip(
        second,
        R"([{"name":"new.txt","data":"new"},{"name":"b.vad","zip":[{"name":"resources/r.vaf","data":"R2"}]}])");
    TaskPackage secondRecord = packageAt(second);
    secondRecord.primaryKey = L"second";
    auto replacement = m_storage.replaceTaskPackage(secondRecord, true, TaskStorage::TaskData::Reset);
    ASSERT_NE(replacement, nullptr);

    // Before the commit the new task can be built: its folder and an empty data folder are in
    // place, while the record still names the old one.
    const auto installed = treeOf(taskDirectory());
    EXPECT_EQ(installed.count("old.txt"), 0u);
    EXPECT_EQ(installed.count("new.txt"), 1u);
    EXPECT_EQ(installed.count("resources/r.vaf") ? installed.at("resources/r.vaf") : "", "R2");
    EXPECT_TRUE(fs::is_directory(dataDirectory()));
    EXPECT_TRUE(fs::is_empty(dataDirectory()));
    EXPECT_EQ(lastTaskInfo(), recordOf(packageAt(first), false));

    replacement->commit();
    EXPECT_EQ(lastTaskInfo(), recordOf(secondRecord, true));
    EXPECT_EQ(treeOf(taskDirectory()), installed);
    EXPECT_TRUE(fs::is_empty(dataDirectory()));
    // The storage holds the record, the data folder and the task directory alone: nothing staged,
    // pending or set aside stays.
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(m_temp / "root")) {
        if (entry.path().parent_path() != fs::path(taskDirectory()) &&
            !entry.path().string().starts_with(taskDirectory() + "/"))
            entries.push_back(fs::relative(entry.path(), m_temp / "root").string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"TaskData", "TaskPackages", "TaskPackages/TaskDirectory",
                                                 "__LastTaskInfo__"}));
    replacement.reset();
    EXPECT_EQ(treeOf(taskDirectory()), installed) << "a committed replacement's end changes nothing";

    // Installing again (the service's install) keeps the record and the data.
    writeFile(dataDirectory() + "/kept.dat", "task data");
    m_storage.installTaskPackage(secondRecord);
    EXPECT_EQ(treeOf(taskDirectory()), installed);
    EXPECT_EQ(lastTaskInfo(), recordOf(secondRecord, true));
    EXPECT_EQ(readFile(dataDirectory() + "/kept.dat"), "task data");
}

// A replacement that ends without its commit, because the task did not build (its end) or the
// process was killed (the next storage object on the root), leaves the old task: record, folder
// and data exactly as they were. One killed after the commit leaves the new one.
TEST_F(StorageInstallTest, AReplacementCutBeforeItsCommitLeavesTheOldTaskAndAfterItTheNewOne) {
    const std::string first = m_work + "first.zip";
    makeZip(
        first,
        R"([{"name":"old.txt","data":"old"},{"name":"a.vad","zip":[{"name":"application.xml","data":"<a/>"}]}])");
    const std::string second = m_work + "second.zip";
    makeZip(second, R"([{"name":"new.txt","data":"new"}])");
    const std::string root = m_temp / "root";

    for (const auto data : {TaskStorage::TaskData::Reset, TaskStorage::TaskData::Keep}) {
        SCOPED_TRACE(data == TaskStorage::TaskData::Reset ? "data reset" : "data kept");
        ASSERT_TRUE(replace(packageAt(first)));
        writeFile(dataDirectory() + "/kept.dat", "task data");
        const auto before = treeOf(root);

        m_storage.replaceTaskPackage(packageAt(second), false, data).reset();
        EXPECT_EQ(treeOf(root), before) << "ended uncommitted";

        for (const bool committed : {false, true}) {
            SCOPED_TRACE(committed ? "killed after the commit" : "killed before the commit");
            testsupport::ChildProcess cut = testsupport::ChildProcess::fork([&] {
                TaskStorage storage(fs::path(root).wstring());
                const auto replacement = storage.replaceTaskPackage(packageAt(second), false, data);
                if (committed)
                    replacement->commit();
                ::kill(::getpid(), SIGKILL);
                return 0;
            });
            EXPECT_EQ(cut.exitCode(std::chrono::seconds(30)), 128 + SIGKILL);
            const TaskStorage restarted(fs::path(root).wstring());
            if (!committed) {
                EXPECT_EQ(treeOf(root), before);
                continue;
            }
            EXPECT_EQ(lastTaskInfo(), recordOf(packageAt(second), false));
            EXPECT_EQ(treeOf(taskDirectory()).count("new.txt"), 1u);
            EXPECT_EQ(treeOf(dataDirectory()).count("kept.dat"),
                      data == TaskStorage::TaskData::Keep ? 1u : 0u);
            EXPECT_EQ(treeOf(m_temp.str() + "/root/TaskPackages").count("TaskDirectory.old"), 0u);
        }
    }

    // A record that cannot be stored is refused before anything changes.
    const auto before = treeOf(root);
    TaskPackage broken = packageAt(second);
    broken.name = L"two\nlines";
    try {
        m_storage.replaceTaskPackage(broken, false, TaskStorage::TaskData::Reset);
        ADD_FAILURE() << "a record with a line end was taken";
    } catch (const TaskExecution::TaskLoadError& error) {
        EXPECT_STREQ(error.what(), "task package record holds a line end");
    }
    EXPECT_EQ(treeOf(root), before);
}

TEST_F(StorageInstallTest, AMissingPackageFileChangesNothing) {
    const std::string good = m_work + "good.zip";
    makeZip(good, R"([{"name":"a.vad","zip":[{"name":"application.xml","data":"<a/>"}]}])");
    ASSERT_TRUE(replace(packageAt(good)));
    const auto before = treeOf(m_temp.str());

    for (const std::string& missing : {m_work + "absent.zip", std::string()}) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(replace(packageAt(missing)));
        m_storage.installTaskPackage(packageAt(missing));
        EXPECT_EQ(m_storage.findVadEntryName(fs::path(missing).wstring()), L"");
        EXPECT_EQ(treeOf(m_temp.str()), before);
    }
}

// Each package is refused and everything below the temporary folder (the storage, its record, the
// task data and the folders an escaping name would reach) stays exactly as it was.
TEST_F(StorageInstallTest, AHostileOrBrokenPackageWritesNothingAndLosesNothing) {
    struct Case {
        std::string name;
        std::string entries; // empty: the package file is not a ZIP at all
        std::string error;   // the exact text, or empty for any error of the ZIP reader
    };
    const std::string absolute = m_temp.str() + "/resources/absolute.vaf";
    const std::string goodVad = R"({"name":"app.vad","zip":[{"name":"application.xml","data":"<a/>"},)"
                                R"({"name":"resources/fine.vaf","data":"fine"}]})";
    auto vadWith = [&](const std::string& entry) {
        return R"([{"name":"first.txt","data":"written first"},{"name":"app.vad","zip":[)"
               R"({"name":"resources/fine.vaf","data":"fine"},)" +
               entry + "]}]";
    };
    // The start of a ZIP archive and nothing of the rest.
    const std::string cutOff = "PK\3\4 and then nothing of an archive";
    const std::vector<Case> cases = {
        {"not a zip", "",
         "unable to open task package (" + m_work +
             "hostile.zip: a truncated or damaged ZIP archive, no readable central directory in its " +
             std::to_string(cutOff.size()) + " bytes)"},
        {"vad not a zip", R"([{"name":"app.vad","data":"not an archive"}])", "unable to open task vad file"},
        {"link in package", "[" + goodVad + R"(,{"name":"evil.txt","link":")" + m_temp.str() + R"("}])", ""},
        {"dot-dot in package", "[" + goodVad + R"(,{"name":"docs/..","data":"x"}])", ""},
        {"bad checksum in package",
         "[" + goodVad + R"(,{"name":"late.txt","data":"payload bytes","stored":1,"corrupt":1}])", ""},
        {"dot-dot resource", vadWith(R"({"name":"resources/../../../../../escaped.vaf","data":"x"})"), ""},
        {"absolute resource", vadWith(R"({"name":")" + absolute + R"(","data":"x"})"), ""},
        {"backslash resource", vadWith(R"({"name":"resources/..\\..\\..\\..\\..\\bs.vaf","data":"x"})"), ""},
        {"drive resource", vadWith(R"({"name":"C:resources/drive.vaf","data":"x"})"), ""},
        {"link resource", vadWith(R"({"name":"resources/link","link":"../../../../.."})"), ""},
        {"dot-dot resource folder", vadWith(R"({"name":"resources/../../../../../made/","dir":1})"),
         "error extracting resource file"},
        {"bad checksum resource",
         vadWith(R"({"name":"resources/late.vaf","data":"resource bytes","stored":1,"corrupt":1})"), ""},
        {"control characters in package",
         "[" + goodVad + R"(,{"name":"evil\u001b[31m\r\nforged.txt","data":"x"}])",
         "DidaruzuDovodoro::ZipFile::unzip: could not create evil\\x1B[31m\\r\\nforged.txt"},
        {"control characters in resource", vadWith(R"({"name":"resources/evil\u009b.vaf","data":"x"})"),
         "DidaruzuDovodoro::ZipFile::extractFile: could not create resources/evil\\x9B.vaf"},
        {"control characters in resource folder", vadWith(R"({"name":"resources/evil\r\n/","dir":1})"),
         "error extracting resource file"},
    };

    const std::string good = m_work + "good.zip";
    makeZip(good, "[" + goodVad + R"(,{"name":"good.txt","data":"installed"}])");
    ASSERT_TRUE(replace(packageAt(good)));
    writeFile(narrowOf(m_storage.getTaskDataDirectory()) + "/kept.dat", "task data");
    ASSERT_EQ(treeOf(taskDirectory()).count("resources/fine.vaf"), 1u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string hostile = m_work + "hostile.zip";
        if (c.entries.empty())
            writeFile(hostile, cutOff);
        else
            makeZip(hostile, c.entries);
        const auto before = treeOf(m_temp.str());

        for (bool replacing : {true, false}) {
            std::string error = "<none>";
            try {
                if (replacing)
                    replace(packageAt(hostile));
                else
                    m_storage.installTaskPackage(packageAt(hostile));
            } catch (const std::exception& e) {
                error = e.what();
            }
            if (c.error.empty())
                EXPECT_NE(error, "<none>");
            else
                EXPECT_EQ(error, c.error);
            EXPECT_EQ(treeOf(m_temp.str()), before);
        }
    }
}

TEST_F(StorageInstallTest, EntriesClaimingMoreThanTheLimitsAreRefusedBeforeAnythingChanges) {
    const std::string good = m_work + "good.zip";
    makeZip(good, R"([{"name":"good.txt","data":"installed"}])");
    ASSERT_TRUE(replace(packageAt(good)));
    const std::string big = m_work + "big.zip";
    // 64 bytes in the package itself.
    makeZip(
        big,
        R"([{"name":"big.txt","data":"0123456789012345678901234567890123456789012345678901234567890123"}])");
    // 1000 bytes that deflate to a few: the archive holding them is far smaller than they are.
    const std::string bigResource = m_work + "bigresource.zip";
    makeZip(bigResource, R"([{"name":"a.vad","zip":[{"name":"resources/big.vaf","data":")" +
                             std::string(1000, 'a') + R"("}]}])");
    const auto before = treeOf(m_temp.str());

    // The archive itself is smaller than the bound, its resource is not.
    m_storage.setSizeLimits(400, 0);
    EXPECT_ANY_THROW(replace(packageAt(bigResource)));
    m_storage.setSizeLimits(32, 0);
    EXPECT_ANY_THROW(replace(packageAt(big)));
    m_storage.setSizeLimits(0, 32);
    EXPECT_ANY_THROW(replace(packageAt(big)));
    EXPECT_EQ(treeOf(m_temp.str()), before);

    m_storage.setSizeLimits(64, 64);
    EXPECT_TRUE(replace(packageAt(big)));
    EXPECT_EQ(treeOf(taskDirectory()).count("big.txt"), 1u);
}

} // namespace
