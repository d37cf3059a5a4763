// The storage's folders and its record of the last package: "__LastTaskInfo__" byte for byte,
// what is read back from short or odd files, refused fields, and the three clean operations.
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"

#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class StorageRecordTest : public ::testing::Test {
protected:
    std::string narrowOf(const std::wstring& path) const { return fs::path(path).string(); }
    std::string lastTaskInfo() const { return narrowOf(m_storage.getLastTaskInfoPath()); }

    testsupport::TempDir m_temp{"taskrecord"};
    std::string m_root = m_temp / "root";
    TaskStorage m_storage{fs::path(m_root).wstring()};
};

TEST_F(StorageRecordTest, FoldersAreTheRootAndFixedNamesJoinedWithSlash) {
    TaskPackage other;
    other.primaryKey = L"any";
    EXPECT_EQ(narrowOf(m_storage.getTaskDataDirectory()), m_root + "/TaskData");
    EXPECT_EQ(narrowOf(m_storage.getTaskPackagesDirectory()), m_root + "/TaskPackages");
    EXPECT_EQ(narrowOf(m_storage.getTaskDirectory(other)), m_root + "/TaskPackages/TaskDirectory");
    EXPECT_EQ(lastTaskInfo(), m_root + "/__LastTaskInfo__");
    // Only the data folder is made at construction, with its missing parents.
    EXPECT_TRUE(fs::is_directory(m_root + "/TaskData"));
    EXPECT_FALSE(fs::exists(m_root + "/TaskPackages"));
}

TEST_F(StorageRecordTest, RecordIsSixCrlfLinesInUtf8AndReadsBackWithoutTheCallerValue) {
    TaskPackage written;
    written.primaryKey = L"Pick\u00e9.zip";
    written.spokenName = L"Picking \u4e2d";
    written.name = L"Picking";
    written.packageFilePath = L"/data/pkg/Pick\u00e9.zip";
    written.taskFileName = L"nested/App.VAD";
    written.callerValue = 77;
    for (bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        ASSERT_TRUE(m_storage.writeLastTaskInfo(written, flag));
        EXPECT_EQ(readFile(lastTaskInfo()),
                  std::string("Pick\xc3\xa9.zip\r\nPicking \xe4\xb8\xad\r\nPicking\r\n"
                              "/data/pkg/Pick\xc3\xa9.zip\r\n") +
                      (flag ? "1" : "0") + "\r\nnested/App.VAD\r\n");
        TaskPackage read;
        read.callerValue = 5;
        m_storage.readLastTaskInfo(read);
        EXPECT_EQ(read.primaryKey, written.primaryKey);
        EXPECT_EQ(read.spokenName, written.spokenName);
        EXPECT_EQ(read.name, written.name);
        EXPECT_EQ(read.packageFilePath, written.packageFilePath);
        EXPECT_EQ(read.taskFileName, written.taskFileName);
        EXPECT_EQ(read.fromCommandLine, flag);
        EXPECT_EQ(read.callerValue, 0u);
    }
}

TEST_F(StorageRecordTest, ShortOrOddFilesReadAsFarAsTheyGo) {
    struct Case {
        const char* name;
        const char* content; // nullptr: no file
        const wchar_t* primaryKey;
        const wchar_t* spokenName;
        const wchar_t* packageFilePath;
        bool fromCommandLine;
        const wchar_t* taskFileName;
    };
    const Case cases[] = {
        {"no file", nullptr, L"", L"", L"", false, L""},
        {"empty", "", L"", L"", L"", false, L""},
        {"two lines", "key\r\nspoken\r\n", L"key", L"spoken", L"", false, L""},
        {"line feeds alone", "k\ns\nn\np\n1\nt\n", L"k", L"s", L"p", true, L"t"},
        {"no final line end", "k\r\ns\r\nn\r\np\r\n1\r\nt", L"k", L"s", L"p", true, L"t"},
        {"flag not exactly 1", "k\r\ns\r\nn\r\np\r\n1 \r\nt\r\n", L"k", L"s", L"p", false, L"t"},
        {"flag true spelled out", "k\r\ns\r\nn\r\np\r\ntrue\r\nt\r\n", L"k", L"s", L"p", false, L"t"},
        {"lines beyond six", "k\r\ns\r\nn\r\np\r\n1\r\nt\r\nextra\r\n", L"k", L"s", L"p", true, L"t"},
        {"carriage return inside a line", "k\rx\r\n", L"k\rx", L"", L"", false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(lastTaskInfo());
        if (c.content != nullptr)
            writeFile(lastTaskInfo(), c.content);
        TaskPackage read;
        read.primaryKey = L"left from before";
        read.fromCommandLine = true;
        m_storage.readLastTaskInfo(read);
        EXPECT_EQ(read.primaryKey, c.primaryKey);
        EXPECT_EQ(read.spokenName, c.spokenName);
        EXPECT_EQ(read.packageFilePath, c.packageFilePath);
        EXPECT_EQ(read.fromCommandLine, c.fromCommandLine);
        EXPECT_EQ(read.taskFileName, c.taskFileName);
    }
}

TEST_F(StorageRecordTest, AFieldWithALineEndOrAnUnwritableFileLeavesTheRecordAsItWas) {
    TaskPackage good;
    good.primaryKey = L"good";
    ASSERT_TRUE(m_storage.writeLastTaskInfo(good, false));
    const std::string before = readFile(lastTaskInfo());

    std::wstring TaskPackage::*const fields[] = {&TaskPackage::primaryKey, &TaskPackage::spokenName,
                                                 &TaskPackage::name, &TaskPackage::packageFilePath,
                                                 &TaskPackage::taskFileName};
    for (std::wstring TaskPackage::*field : fields) {
        for (const wchar_t* bad : {L"two\nlines", L"two\rlines"}) {
            TaskPackage record = good;
            record.*field = bad;
            EXPECT_FALSE(m_storage.writeLastTaskInfo(record, true));
            EXPECT_EQ(readFile(lastTaskInfo()), before);
        }
    }

    // A folder in the record's place: the write fails without an exception.
    fs::remove(lastTaskInfo());
    fs::create_directories(lastTaskInfo() + "/inside");
    EXPECT_FALSE(m_storage.writeLastTaskInfo(good, false));
    EXPECT_TRUE(fs::is_directory(lastTaskInfo() + "/inside"));
    TaskPackage read;
    m_storage.readLastTaskInfo(read);
    EXPECT_EQ(read.primaryKey, L"");
}

TEST_F(StorageRecordTest, ResetsEmptyTheirFoldersAndFollowNoLinks) {
    // Nothing there yet: the package folder is made empty.
    m_storage.resetTaskPackages();
    EXPECT_TRUE(fs::is_directory(m_root + "/TaskPackages"));
    EXPECT_TRUE(fs::is_empty(m_root + "/TaskPackages"));

    const std::string outside = m_temp / "outside";
    writeFile(outside + "/precious.txt", "not the storage's");
    const std::string data = narrowOf(m_storage.getTaskDataDirectory());
    const std::string taskDirectory = narrowOf(m_storage.getTaskDirectory(TaskPackage()));
    auto populate = [&] {
        writeFile(data + "/store/values.dat", "data");
        fs::create_symlink(outside, data + "/store/link");
        writeFile(taskDirectory + "/resources/a.vaf", "resource");
        fs::create_symlink(outside, taskDirectory + "/link");
        writeFile(m_root + "/TaskPackages/stray.txt", "stray");
        writeFile(lastTaskInfo(), "k\r\n");
    };

    populate();
    m_storage.removeTaskDirectory(TaskPackage());
    EXPECT_FALSE(fs::exists(taskDirectory));
    EXPECT_TRUE(fs::exists(m_root + "/TaskPackages/stray.txt"));
    EXPECT_TRUE(fs::exists(data + "/store/values.dat"));
    EXPECT_TRUE(fs::exists(lastTaskInfo()));

    m_storage.resetTaskData();
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_TRUE(fs::is_empty(data));
    EXPECT_TRUE(fs::exists(lastTaskInfo()));

    fs::remove_all(data);
    fs::remove(lastTaskInfo());
    populate();
    m_storage.resetTaskPackages();
    EXPECT_TRUE(fs::is_empty(m_root + "/TaskPackages"));
    EXPECT_FALSE(fs::exists(lastTaskInfo()));
    EXPECT_TRUE(fs::exists(data + "/store/values.dat"));

    EXPECT_EQ(readFile(outside + "/precious.txt"), "not the storage's");
}

} // namespace
