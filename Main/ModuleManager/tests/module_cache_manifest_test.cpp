// The module cache manifest: reading good and corrupt files, priority and limit rules, and the
// atomic rewrite of the file.
#include "Main/ModuleManager/ModuleCacheManifest.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using testsupport::CapturingLogger;
namespace fs = std::filesystem;

namespace {

// The manifest treats these values as plain text: other tests pass "x" or "c2" in the same field,
// and they are accepted.
const std::wstring MD5_A = L"0123456789ABCDEF0123456789ABCDEF";
const std::wstring MD5_B = L"FEDCBA9876543210FEDCBA9876543210";
const std::wstring MD5_C = L"00000000000000000000000000000000";

// Gives each test a temporary folder, a path for the manifest file that does not exist yet, and a
// manifest logging into a captured logger. Tests write the file by hand or through the manifest,
// and check names, file bytes and log texts.
class ModuleCacheManifestTest : public ::testing::Test {
protected:
    void writeFile(const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
    std::string readFile() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::wstring widePath() const { return DidaruzuDovodoro::OSIL::widen(path); }

    // The vector starts with an entry, so getModuleNames() must replace the content and not append
    // to it; otherwise "stale" would lead every list.
    std::vector<std::wstring> names() {
        std::vector<std::wstring> out = {L"stale"};
        manifest.getModuleNames(out);
        return out;
    }

    // Needs the whole text at exactly this level. Lines pile up through a test, so cases in a loop
    // need texts of their own, or an earlier case's line would satisfy a later one.
    bool logged(DidaruzuDovodoro::LogLevel level, const std::wstring& text) const {
        for (const std::wstring& t : logger->texts(level)) {
            if (t == text)
                return true;
        }
        return false;
    }

    // Members are initialised in the order they are declared: the folder and path are built from
    // temp, and the manifest takes the logger, so neither pair can be swapped.
    testsupport::TempDir temp{"manifest_test"};
    const std::string folder = temp.str();
    const std::string path = temp / "builtin.manifest";
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    ModuleCacheManifest manifest{logger};
};

} // namespace

TEST_F(ModuleCacheManifestTest, ReadsEntriesInOrderAndIgnoresLinesAfterTheCount) {
    // The count of 2 ends the reading. The third line has three elements and would be refused as
    // corrupt if it were parsed.
    writeFile("2\r\nVoiceModule_en_US_6|" + DidaruzuDovodoro::OSIL::narrow(MD5_A) +
              "|\r\nVoiceModule_de_DE_6|" + DidaruzuDovodoro::OSIL::narrow(MD5_B) +
              "|\r\nnot|read|at all|\r\n");
    manifest.readInManifestFile(widePath());
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"VoiceModule_en_US_6", L"VoiceModule_de_DE_6"}));
    EXPECT_EQ(manifest.getModuleData(L"VoiceModule_de_DE_6").md5, MD5_B);
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Reading in manifest file from location: " + widePath()));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Successfully read 2 modules from manifest"));
}

TEST_F(ModuleCacheManifestTest, CountLineAndEntryLineForms) {
    struct Case {
        const char* content;
        std::vector<std::wstring> names;
    };
    // The number is read from the start of the first line and whatever follows it is ignored. An
    // empty name is taken as an entry named "", while an empty value is corrupt, as the test below
    // shows.
    const Case cases[] = {
        {"0\r\n", {}},
        {"  1 modules follow\r\n|MD5|\r\n", {L""}}, // leading blanks, trailing text; empty name
        {"1\nA|x|\n", {L"A"}},                      // bare line feeds
        {"1\r\nA|x|", {L"A"}},                      // no final line end
    };
    // All cases use one manifest, so each read must also drop the entries of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        writeFile(c.content);
        manifest.readInManifestFile(widePath());
        EXPECT_EQ(names(), c.names);
    }
}

TEST_F(ModuleCacheManifestTest, CorruptFilesThrowAndLeaveTheManifestEmpty) {
    struct Case {
        const char* content;
        const char* what;
        std::wstring log;
    };
    const std::wstring p = widePath();
    const Case cases[] = {
        {"", "Could not swscanf first line of manifest", L"Could not swscanf first line of manifest: "},
        {"two\r\nA|x|\r\n", "Could not swscanf first line of manifest",
         L"Could not swscanf first line of manifest: two"},
        {"1\r\nA|x\r\n", "Line in manifest file is corrupted",
         L"Line: 0 in manifest file: <" + p + L"> is corrupted - no terminating |"},
        {"2\r\nA|x|\r\n", "Line in manifest file is corrupted",
         L"Line: 1 in manifest file: <" + p + L"> is corrupted - no terminating |"},
        {"1\r\nA||\r\n", "Found double delimiter - corrupted manifest",
         L"Found double delimiter in manifest file; It is corrupted"},
        {"1\r\nA|x|y|\r\n", "Line in manifest file is corrupted",
         L"Line: 0 in manifest file: <" + p +
             L"> is corrupted; It has: 3 elements instead of expected: 2 expected elements"},
        {"1\r\nAx|\r\n", "Line in manifest file is corrupted",
         L"Line: 0 in manifest file: <" + p +
             L"> is corrupted; It has: 1 elements instead of expected: 2 expected elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // An entry is put in before each read, so the count of 0 afterwards shows that a failed
        // read clears the manifest and does not keep the old entries.
        manifest.addModuleToManifest(L"Old", MD5_A);
        writeFile(c.content);
        try {
            manifest.readInManifestFile(p);
            ADD_FAILURE() << "no exception";
        } catch (const ModuleCacheManifest::ModuleCacheFileCorrupted& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
        EXPECT_EQ(manifest.getNumModules(), 0u);
        EXPECT_TRUE(logged(LOG_LEVEL_ERROR, c.log));
    }
}

TEST_F(ModuleCacheManifestTest, MissingUnreadableAndUnnamedFiles) {
    // Missing: empty and usable; writing creates the file.
    manifest.readInManifestFile(widePath());
    EXPECT_TRUE(logged(LOG_LEVEL_INFO, L"No manifest file found at: " + widePath()));
    manifest.writeManifestOutToFile();
    EXPECT_EQ(readFile(), "0\r\n");

    // A folder in the file's place cannot be read.
    const std::string dir = folder + "/adir";
    fs::create_directory(dir);
    // Unlike a missing file, which gives an empty manifest without an exception, a path that
    // exists but cannot be read throws the corrupt-file class, though its line is logged at INFO.
    EXPECT_THROW(manifest.readInManifestFile(DidaruzuDovodoro::OSIL::widen(dir)),
                 ModuleCacheManifest::ModuleCacheFileCorrupted);
    EXPECT_TRUE(logged(LOG_LEVEL_INFO, L"Could not open manifest file at location: <" +
                                           DidaruzuDovodoro::OSIL::widen(dir) +
                                           L">. Starting with an empty manifest"));

    // No path: the manifest is unchanged and the error is not a corrupt file.
    manifest.addModuleToManifest(L"Kept", MD5_A);
    // The corrupt-file class is caught first, so it cannot pass unnoticed as the general one. A
    // caller that recovers from corrupt files must not mistake a missing path for one.
    try {
        manifest.readInManifestFile(L"");
        FAIL() << "no exception";
    } catch (const ModuleCacheManifest::ModuleCacheFileCorrupted&) {
        FAIL() << "wrong class";
    } catch (const ModuleCacheManifest::ModuleCacheManifestException& e) {
        EXPECT_STREQ(e.what(), "No manifest file provided to readInManifestFile");
    }
    EXPECT_EQ(names(), std::vector<std::wstring>{L"Kept"});
}

// New entries go to the front and the limit cuts from the back: adding C gives C, B, A, and a
// limit of 2 drops A. Adding B again moves it to the front with its new MD5 and creates no second
// entry.
TEST_F(ModuleCacheManifestTest, AddRefreshesOrInsertsAtFrontAndAppliesTheLimit) {
    manifest.setModuleLimit(2);
    manifest.addModuleToManifest(L"A", MD5_A);
    manifest.addModuleToManifest(L"B", MD5_B);
    manifest.addModuleToManifest(L"C", MD5_C);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"C", L"B"}));
    EXPECT_TRUE(logged(LOG_LEVEL_INFO, L"Truncating module count from 3 to 2"));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Added module: C to manifest"));

    manifest.addModuleToManifest(L"B", MD5_A);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"B", L"C"}));
    EXPECT_EQ(manifest.getModuleData(L"B").md5, MD5_A);
    EXPECT_FALSE(manifest.containsModule(L"b")); // names are case-sensitive
}

// Reading keeps all 3 entries despite the limit of 2, and refreshing C only reorders them to C, A,
// B. Inserting D makes four, D, C, A, B, and the cut to 2 then leaves D, C.
TEST_F(ModuleCacheManifestTest, FileAboveTheLimitIsKeptUntilTheNextInsertion) {
    manifest.setModuleLimit(2);
    writeFile("3\r\nA|a|\r\nB|b|\r\nC|c|\r\n");
    manifest.readInManifestFile(widePath());
    EXPECT_EQ(manifest.getNumModules(), 3u);
    manifest.addModuleToManifest(L"C", L"c2"); // refresh: no limit applied
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"C", L"A", L"B"}));
    manifest.addModuleToManifest(L"D", L"d");
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"D", L"C"}));
}

TEST_F(ModuleCacheManifestTest, LimitPriorityRemoveAndLookupErrors) {
    for (const wchar_t* n : {L"A", L"B", L"C"})
        manifest.addModuleToManifest(n, MD5_A);
    // A limit of 0 is refused with an exception, and the entries stay as they were.
    EXPECT_THROW(manifest.setModuleLimit(0), ModuleCacheManifest::ModuleCacheManifestException);
    EXPECT_EQ(manifest.getNumModules(), 3u);
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Invalid module limit size of 0"));

    manifest.setModuleAsHighestPriority(L"A");
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"A", L"C", L"B"}));

    // Removing a name that is not there is no error and logs nothing; the record count proves the
    // silence.
    const size_t before = logger->records().size();
    manifest.removeModuleFromManifest(L"absent");
    EXPECT_EQ(logger->records().size(), before);
    manifest.removeModuleFromManifest(L"C");
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"A", L"B"}));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Removed module: C from manifest"));

    try {
        manifest.getModuleData(L"X");
        FAIL() << "no exception";
    } catch (const ModuleCacheManifest::ModuleCacheManifestException& e) {
        EXPECT_STREQ(e.what(), "getModuleData - Could not find module");
    }
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"getModuleData - Could not find module: X"));
    try {
        manifest.setModuleAsHighestPriority(L"X");
        FAIL() << "no exception";
    } catch (const ModuleCacheManifest::ModuleCacheManifestException& e) {
        EXPECT_STREQ(e.what(), "setModuleAsHighestPriority - Could not find module");
    }

    // Lowering the limit cuts the list at once, without waiting for an insertion: A, B becomes A.
    manifest.setModuleLimit(1);
    EXPECT_EQ(names(), std::vector<std::wstring>{L"A"});
    manifest.clearManifest();
    EXPECT_EQ(manifest.getNumModules(), 0u);
}

// Reading the missing file first is what gives the manifest its path; writeManifestOutToFile()
// takes none and fails without it.
TEST_F(ModuleCacheManifestTest, WritesTheFileAndReadsItBack) {
    manifest.readInManifestFile(widePath());
    manifest.addModuleToManifest(L"VoiceModule_en_US_6", MD5_A);
    manifest.addModuleToManifest(L"VoiceModule_de_DE_6", MD5_B);
    manifest.writeManifestOutToFile();
    EXPECT_EQ(readFile(), "2\r\nVoiceModule_de_DE_6|" + DidaruzuDovodoro::OSIL::narrow(MD5_B) +
                              "|\r\nVoiceModule_en_US_6|" + DidaruzuDovodoro::OSIL::narrow(MD5_A) + "|\r\n");
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Completed manifest write of 2 modules to location: " + widePath()));

    // A manifest without a logger must work too. Being a separate object, it can know the entries
    // only from the file.
    ModuleCacheManifest again(nullptr);
    again.readInManifestFile(widePath());
    std::vector<std::wstring> out;
    again.getModuleNames(out);
    EXPECT_EQ(out, (std::vector<std::wstring>{L"VoiceModule_de_DE_6", L"VoiceModule_en_US_6"}));
    EXPECT_EQ(again.getModuleData(L"VoiceModule_en_US_6").md5, MD5_A);
}

// An unchanged manifest is not written again (its file stays the same inode); a changed one is
// replaced.
TEST_F(ModuleCacheManifestTest, UnchangedManifestIsNotRewritten) {
    manifest.readInManifestFile(widePath());
    manifest.addModuleToManifest(L"VoiceModule_en_US_6", MD5_A);
    manifest.writeManifestOutToFile();
    // Tells a replaced file from an untouched one. The number changes only when another file takes
    // the name, so it does not depend on the clock's resolution.
    const auto inodeOf = [this] {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        return st.st_ino;
    };
    const ino_t first = inodeOf();
    manifest.writeManifestOutToFile();
    EXPECT_EQ(inodeOf(), first);

    manifest.addModuleToManifest(L"VoiceModule_en_US_6", MD5_B);
    manifest.writeManifestOutToFile();
    // The new file exists beside the old one until it takes over the name, so the two cannot share
    // an inode number.
    EXPECT_NE(inodeOf(), first);
    EXPECT_EQ(readFile(), "1\r\nVoiceModule_en_US_6|" + DidaruzuDovodoro::OSIL::narrow(MD5_B) + "|\r\n");
}

TEST_F(ModuleCacheManifestTest, FailedWriteKeepsThePreviousFile) {
    writeFile("1\r\nA|a|\r\n");
    manifest.readInManifestFile(widePath());
    // The 200-character name makes the new content far longer than the 16 bytes allowed below, so
    // the write is bound to fail.
    manifest.addModuleToManifest(std::wstring(200, L'N'), MD5_B);

    // A file size limit makes the write fail part-way, as a full disk would; the texts name the file
    // and the OS's reason.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
    // EFBIG instead, whose text "File too large" is expected in the messages.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards without special
    // rights.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        manifest.writeManifestOutToFile();
    } catch (const ModuleCacheManifest::ModuleCacheManifestException& e) {
        threw = true;
        EXPECT_EQ(e.what(), "Could not open output manifest file (" + path + ": File too large)");
    }
    // The limit holds for the whole process, so it is lifted before the checks that follow; any
    // file written later, such as a test report, would otherwise be cut short too.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(readFile(), "1\r\nA|a|\r\n");
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Could not open output manifest file at location: <" + widePath() +
                                            L"> (" + widePath() + L": File too large)"));
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 1u); // no temporary file left behind
}

// Nothing was read before, so the manifest has no path yet; the log shows this as empty angle
// brackets.
TEST_F(ModuleCacheManifestTest, WriteWithoutPathFails) {
    EXPECT_THROW(manifest.writeManifestOutToFile(), ModuleCacheManifest::ModuleCacheManifestException);
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Could not open output manifest file at location: <>"));
}
