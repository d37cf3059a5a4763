// IMPORTREG_importFile: the digest gate, clearing on a new file, unreadable files, the "-c"
// switch and the shipped default file.
#include "Main/RegistryImport/RegistryImport.h"
#include "Main/RegistryImport/tests/RegistryImportTestSupport.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;
using namespace registryimporttest;

namespace {

const std::string FILE_A = "[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG]\r\n\"a\"=\"1\"\r\n";
// Computed with python3: md5(content + b"\xff"), each byte written low nibble first, upper case.
const std::string DIGEST_A = "B00CB6A89DBD36483226D6836D17ECF5";
const std::string DIGEST_EMPTY = "0095F44D4FB24AF31CAC40720A752659";

const std::string FILE_B = "[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\UNIT_CFG]\n\"b\"=\"2\"\n";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ImportFileTest : public RegistryImportFixture {
protected:
    bool import() { return IMPORTREG_importFile(flashRoot(), logger, {L"BrontheimVoice"}); }

    // Configuration that a new file must clear and that anything else must keep.
    void putExistingConfiguration() {
        putString(UNIT_CFG, L"Extra", L"kept");
        putString(CONFIG_TEMP, L"Temporary", L"kept");
    }
    void expectExistingConfiguration(bool kept) {
        EXPECT_EQ(readText(UNIT_CFG, L"Extra").has_value(), kept);
        EXPECT_EQ(readText(CONFIG_TEMP, L"Temporary"), std::wstring(L"kept"));
    }
};

TEST_F(ImportFileTest, DigestIsNibbleSwappedMd5OfFileAndEndByte) {
    const struct {
        std::string content;
        std::string digest;
    } cases[] = {{FILE_A, DIGEST_A}, {"", DIGEST_EMPTY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest);
        // An empty file is refused before any digest is stored (see RefusedFile...).
        if (!c.content.empty()) {
            SetUp();
            writeConfig(c.content);
            EXPECT_TRUE(import());
            EXPECT_EQ(readDigestFile(), c.digest);
        }

        unsigned char digest[16];
        std::string bytes = c.content + '\xff';
        md5Digest(bytes.data(), bytes.size(), digest);
        EXPECT_EQ(IMPORTREG_digestText(digest), c.digest);
    }
    const unsigned char oneByte[16] = {0x1F};
    EXPECT_EQ(IMPORTREG_digestText(oneByte).substr(0, 4), "F100");
}

TEST_F(ImportFileTest, NewFileLogsTheDigestSteps) {
    writeConfig(FILE_A);
    ASSERT_TRUE(import());
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Config file path is: '" + flashRoot() + L"config.vrg'"));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Old config file MD5  was: '' (length=0)"));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Config File changed -- Updating registry"));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Set last config MD5 to: " + widen(DIGEST_A)));
    EXPECT_TRUE(logged(LOG_LEVEL_INFO, L"Clearing config"));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Bytes in buffer is: '" + std::to_wstring(FILE_A.size()) + L"'"));
    EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));
}

TEST_F(ImportFileTest, MissingFileChangesNothing) {
    putExistingConfiguration();
    EXPECT_FALSE(import());
    EXPECT_TRUE(logged(LOG_LEVEL_WARN, L"Config file doesn't exist. Skipping"));
    EXPECT_FALSE(readDigestFile().has_value());
    expectExistingConfiguration(true);
}

TEST_F(ImportFileTest, UnchangedFileIsAppliedAgainWithoutClearing) {
    writeConfig(FILE_A);
    ASSERT_TRUE(import());
    struct stat before {};
    ASSERT_EQ(::stat(digestPath().c_str(), &before), 0);

    putExistingConfiguration();
    putString(DCM_CFG, L"a", L"changed at run time");
    capture = std::make_shared<testsupport::CapturingLogger>();
    logger = capture;
    EXPECT_FALSE(import());

    EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));
    expectExistingConfiguration(true);
    EXPECT_FALSE(logged(LOG_LEVEL_INFO, L"Clearing config"));
    struct stat after {};
    ASSERT_EQ(::stat(digestPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the digest file was rewritten";
    EXPECT_EQ(readDigestFile(), DIGEST_A);
}

TEST_F(ImportFileTest, ChangedFileClearsTheConfigurationBeforeItsValues) {
    writeConfig(FILE_A);
    ASSERT_TRUE(import());
    putExistingConfiguration();
    ASSERT_EQ(getConfigMgr()->writeConfigFile(), 0);
    const std::string configurationText = dataRoot() + "Common/BrontheimVoice/Configuration.txt";
    ASSERT_NE(readFile(configurationText).find("Extra"), std::string::npos);

    writeConfig(FILE_B);
    EXPECT_TRUE(import());
    expectExistingConfiguration(false);
    EXPECT_FALSE(readText(DCM_CFG, L"a").has_value());
    // Written after the clearing, into a source that was cleared.
    EXPECT_EQ(readText(UNIT_CFG, L"b"), std::wstring(L"2"));
    EXPECT_EQ(readFile(configurationText).find("Extra"), std::string::npos);
    EXPECT_NE(readDigestFile(), DIGEST_A);
}

TEST_F(ImportFileTest, UnreadableFileKeepsConfigurationAndDigest) {
    enum class Obstacle { LockedByAnotherProgram, Directory };
    for (const Obstacle obstacle : {Obstacle::LockedByAnotherProgram, Obstacle::Directory}) {
        SCOPED_TRACE(static_cast<int>(obstacle));
        SetUp();
        writeConfig(FILE_A);
        ASSERT_TRUE(import());
        putExistingConfiguration();

        int holder = -1;
        if (obstacle == Obstacle::LockedByAnotherProgram) {
            writeConfig(FILE_B);
            holder = ::open(configPath().c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        } else {
            std::filesystem::remove(configPath());
            std::filesystem::create_directory(configPath());
        }

        EXPECT_FALSE(import());
        if (holder >= 0)
            ::close(holder);

        EXPECT_EQ(readDigestFile(), DIGEST_A);
        expectExistingConfiguration(true);
        EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));
        EXPECT_FALSE(readText(UNIT_CFG, L"b").has_value());
        EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Config file not read; keeping the current configuration"));
        EXPECT_TRUE(logged(LOG_LEVEL_ERROR, obstacle == Obstacle::Directory
                                                ? L"Failure reading config file into buffer"
                                                : L"Error opening config file"));
    }
}

// UTF-16 bytes of 8-bit text, with the byte-order mark; extra is appended as one more unit.
std::string utf16(const std::string& text, bool littleEndian, char16_t extra = 0) {
    std::u16string units;
    for (unsigned char c : text)
        units.push_back(c);
    if (extra != 0)
        units.push_back(extra);
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : units) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

TEST_F(ImportFileTest, FileThatCannotBeUsedAsAWholeChangesNothing) {
    const struct {
        const char* name;
        std::string content;
        const wchar_t* reason;
    } cases[] = {
        {"empty", "", L"it holds no value to import"},
        {"comments only", "; nothing here\r\n[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\UNIT_CFG]\r\n",
         L"it holds no value to import"},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10) +
             FILE_B,
         L"it holds binary data (byte 0x02 at offset 4)"},
        {"UTF-16 without a mark", utf16(FILE_B, true).substr(2),
         L"it holds binary data (byte 0x00 at offset 1)"},
        {"UTF-16 beyond one byte", utf16(FILE_B, true, u'\u03A9'), L"it is UTF-16 text holding U+03A9"},
        {"UTF-16 odd length", utf16(FILE_B, false) + "x", L"it is UTF-16 text with an odd number of bytes"},
        // Both would stop the parse after the value b.
        {"0xFF byte", FILE_B + "\xff\"c\"=\"3\"\n", L"it holds a 0xFF byte at offset"},
        {"over-long line", FILE_B + "\"c\"=\"" + std::string(300, 'x') + "\"\n",
         L"line 3 is longer than 255 bytes"},
        // Lines the parser would skip or write other than the file says, as a file copied only in
        // part ends.
        {"cut in a text", FILE_B + "\"c\"=\"s", L"line 3: value \"c\": its text has no closing quote"},
        {"cut in a text, CR LF lines", FILE_A + "\"c\"=\"s",
         L"line 3: value \"c\": its text has no closing quote"},
        {"cut in a name", FILE_B + "\"Blue", L"line 3: it has no equals sign"},
        {"cut after the equals sign",
         FILE_B + "\"c\"=", L"line 3: value \"c\": its text does not begin with a"},
        {"cut in a key line", FILE_B + "[HKEY_LOCAL_MACHINE\\Bront",
         L"line 3: its key has no closing bracket"},
        {"cut in a dword", FILE_B + "\"n\"=dword:0007f",
         L"line 3: value \"n\": its dword: data has fewer than 8 digits and ends the file"},
        {"cut in a binary value", FILE_B + "\"h\"=hex:0a,1",
         L"line 3: value \"h\": its hex: data ends in a single digit"},
        {"key of no known root", "[HKEY_NOWHERE\\x]\n" + FILE_B, L"line 1: its key path has no known root"},
        {"line of no kind", FILE_B + "# note\n", L"line 3: it begins with '#', which starts no kind of line"},
        {"name not quoted", FILE_B + "c=\"3\"\n", L"line 3: it begins with 'c'"},
        {"name without closing quote", FILE_B + "\"c=\"3\"\n",
         L"line 3: its name is neither @ nor in double quotes"},
        {"dword without digits", FILE_B + "\"n\"=dword:zz\n",
         L"line 3: value \"n\": its dword: data holds no hexadecimal number"},
        {"list not quoted", FILE_B + "\"m\"=multi_sz:a\n",
         L"line 3: value \"m\": its multi_sz: data is not a list of quoted items"},
        {"text longer than a value line", FILE_B + "\"c\"=\"" + std::string(200, 'x') + "\"\n",
         L"line 3: value \"c\": its text has no closing quote within its first 127 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeConfig(FILE_A);
        ASSERT_TRUE(import());
        putExistingConfiguration();

        writeConfig(c.content);
        capture = std::make_shared<testsupport::CapturingLogger>();
        logger = capture;
        EXPECT_FALSE(import());

        EXPECT_EQ(readDigestFile(), DIGEST_A);
        expectExistingConfiguration(true);
        EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));
        EXPECT_FALSE(readText(UNIT_CFG, L"b").has_value());
        EXPECT_TRUE(loggedContaining(LOG_LEVEL_ERROR,
                                     L"Config file <" + flashRoot() + L"config.vrg> refused: " + c.reason));
        EXPECT_FALSE(logged(LOG_LEVEL_INFO, L"Clearing config"));
    }
}

// What the whole-file check lets pass is imported as written: a complete last line without a
// line end, and the lines the parser skips by design.
TEST_F(ImportFileTest, FileThatParsesIsImportedWhole) {
    const std::string dcm = "[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG]\n";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"last text without a line end", FILE_B + dcm + "\"n\"=dword:0000001e\n\"s\"=\"x\""},
        {"last dword without a line end", FILE_B + dcm + "\"s\"=\"x\"\n\"n\"=dword:0000001e"},
        {"values before any key and below a foreign key",
         "\"early\"=\"1\"\n[HKEY_CURRENT_USER\\Software\\x]\n\"foreign\"=\"1\"\n" + FILE_B + dcm +
             "\"n\"=dword:1e\n\"s\"=\"x\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeConfig(c.content);
        EXPECT_TRUE(import());
        EXPECT_EQ(readText(UNIT_CFG, L"b"), std::wstring(L"2"));
        EXPECT_EQ(readText(DCM_CFG, L"s"), std::wstring(L"x"));
        const std::optional<RegValue> number = readValue(DCM_CFG, L"n");
        ASSERT_TRUE(number.has_value());
        EXPECT_EQ(number->type, REG_DWORD);
        EXPECT_EQ(number->data, std::string("\x1e\0\0\0", 4));
        EXPECT_FALSE(loggedContaining(LOG_LEVEL_ERROR, L"refused"));
    }
}

TEST_F(ImportFileTest, ByteOrderMarkIsDecoded) {
    const std::string latin1 = FILE_B + "\"e\"=\"caf\xE9\"\n";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"UTF-8", "\xEF\xBB\xBF" + FILE_B},
        {"UTF-16LE", utf16(latin1, true)},
        {"UTF-16BE", utf16(latin1, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeConfig(c.content);
        EXPECT_TRUE(import());
        EXPECT_EQ(readText(UNIT_CFG, L"b"), std::wstring(L"2"));
        EXPECT_TRUE(capture->texts(LOG_LEVEL_ERROR).empty());
        // The digest is that of the file's own bytes.
        unsigned char digest[16];
        const std::string bytes = c.content + '\xff';
        md5Digest(bytes.data(), bytes.size(), digest);
        EXPECT_EQ(readDigestFile(), IMPORTREG_digestText(digest));
    }
    // Each byte of an 8-bit file stands for the character of the same value, so UTF-16 text gives
    // what the same file in Latin-1 gives.
    EXPECT_EQ(readText(UNIT_CFG, L"e"), std::wstring(L"caf\u00E9"));
}

// Another connection to the registry database holding its write lock.
class RegistryWriter {
public:
    RegistryWriter() {
        if (sqlite3_open_v2(regDatabasePath().c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            m_locked = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~RegistryWriter() {
        if (m_locked)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    RegistryWriter(const RegistryWriter&) = delete;
    RegistryWriter& operator=(const RegistryWriter&) = delete;
    bool locked() const { return m_locked; }

private:
    sqlite3* m_db = nullptr;
    bool m_locked = false;
};

// An unchanged file only reads the registry: it goes through while another program writes (a
// write would wait for the store's busy time-out and fail).
TEST_F(ImportFileTest, UnchangedFileTakesNoWriteLock) {
    writeConfig(FILE_A + "\"n\"=dword:0000001e\n\"h\"=hex:0a,1b\n\"m\"=multi_sz:\"x\",\"y\"\n");
    ASSERT_TRUE(import());
    // The same text as the configuration manager stores it, without the terminating zero.
    putString(DCM_CFG, L"a", L"1");
    {
        RegistryWriter writer;
        ASSERT_TRUE(writer.locked());
        EXPECT_FALSE(import());
    }
    EXPECT_TRUE(capture->texts(LOG_LEVEL_ERROR).empty());
    EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));

    // A value changed meanwhile is written back.
    putString(DCM_CFG, L"a", L"changed");
    EXPECT_FALSE(import());
    EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));
}

// The digest is stored only after the import committed: when it cannot be stored the start
// fails, with the new configuration whole in place, and the next start imports the file again.
TEST_F(ImportFileTest, DigestWriteFailureAfterTheImportRepeatsItAtTheNextStart) {
    writeConfig(FILE_A);
    putExistingConfiguration();
    // A non-empty folder in place of the digest file cannot be replaced.
    std::filesystem::create_directories(digestPath() + "/blocker");

    EXPECT_THROW(
        {
            try {
                import();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Could not open last vrg md5 file for output");
                throw;
            }
        },
        std::runtime_error);
    expectExistingConfiguration(false);
    EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));

    std::filesystem::remove_all(digestPath());
    putExistingConfiguration();
    EXPECT_TRUE(import());
    expectExistingConfiguration(false);
    EXPECT_EQ(readDigestFile(), DIGEST_A);
}

// A registry that refuses the import's transaction (here: this thread holds a read scope) leaves
// the configuration as it is and stores no digest, so the next start takes the file as new.
TEST_F(ImportFileTest, RefusedTransactionChangesNothingAndStoresNoDigest) {
    writeConfig(FILE_A);
    ASSERT_TRUE(import());
    putExistingConfiguration();
    writeConfig(FILE_B);
    {
        RegReadScope reading;
        EXPECT_FALSE(import());
    }
    EXPECT_TRUE(loggedContaining(LOG_LEVEL_ERROR, L"Config file <" + flashRoot() +
                                                      L"config.vrg> not imported: the registry could not "
                                                      L"begin a transaction (error 5); keeping the current "
                                                      L"configuration"));
    expectExistingConfiguration(true);
    EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));
    EXPECT_EQ(readDigestFile(), DIGEST_A);

    EXPECT_TRUE(import());
    EXPECT_EQ(readText(UNIT_CFG, L"b"), std::wstring(L"2"));
}

TEST_F(ImportFileTest, SwitchNamesAnotherFile) {
    writeConfig(FILE_A);
    const std::string other = dataRoot() + "other file.vrg";
    std::ofstream(other, std::ios::binary) << FILE_B;

    EXPECT_TRUE(IMPORTREG_importFile(flashRoot(), logger, {L"BrontheimVoice", L"-c", widen(other)}));
    EXPECT_EQ(readText(UNIT_CFG, L"b"), std::wstring(L"2"));
    EXPECT_FALSE(readText(DCM_CFG, L"a").has_value());

    // "-c" as the last argument, or only as part of one, is no switch.
    EXPECT_TRUE(IMPORTREG_importFile(flashRoot(), logger, {L"BrontheimVoice", L"-cx", widen(other), L"-c"}));
    EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));

    EXPECT_FALSE(IMPORTREG_importFile(flashRoot(), logger,
                                      {L"BrontheimVoice", L"-c", L"/" + std::wstring(300, L'p')}));
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Config file path is too long. Skipping"));
}

// The shipped file copied only in part, cut anywhere: a copy that does not parse changes nothing
// (types included), the digest with it; one that parses holds whole lines only, and imports
// exactly the values of those lines.
TEST_F(ImportFileTest, ShippedFileCutAnywhereChangesNothingOrImportsWholeLines) {
    const std::string shipped = readFile(SHIPPED_CONFIG_VRG);
    writeConfig(shipped);
    ASSERT_TRUE(import());
    const StoredValues whole = configurationValues();
    ASSERT_FALSE(whole.empty());

    // The lines of the file: where each begins and ends (before its line end), and its kind.
    struct Line {
        size_t start;
        size_t end;
        char kind;
    };
    std::vector<Line> lines;
    for (size_t start = 0; start < shipped.size();) {
        size_t end = shipped.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = shipped.size();
        const size_t first = shipped.find_first_not_of(" \t", start);
        lines.push_back({start, end, first < end ? shipped[first] : ' '});
        start = shipped.find_first_not_of("\r\n", end);
        if (start == std::string::npos)
            break;
    }
    // Every cut within or at the end of a key or value line; within a comment only its middle.
    std::vector<size_t> cuts{0};
    for (const Line& line : lines) {
        if (line.kind == ';' || line.kind == '!' || line.kind == ':') {
            cuts.push_back((line.start + line.end) / 2);
        } else {
            for (size_t cut = line.start + 1; cut <= line.end; ++cut)
                cuts.push_back(cut);
        }
    }

    size_t imported = 0;
    for (const size_t cut : cuts) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes: " + shipped.substr(0, cut));
        const StoredValues before = configurationValues();
        const std::optional<std::string> digestBefore = readDigestFile();
        writeConfig(shipped.substr(0, cut));
        capture = std::make_shared<testsupport::CapturingLogger>();
        logger = capture;
        if (!import()) {
            EXPECT_EQ(configurationValues(), before);
            EXPECT_EQ(readDigestFile(), digestBefore);
            EXPECT_TRUE(loggedContaining(LOG_LEVEL_ERROR, L"refused: "));
            continue;
        }
        ++imported;
        size_t wholeValueLines = 0;
        for (const Line& line : lines)
            wholeValueLines += (line.kind == '"' || line.kind == '@') && line.end <= cut;
        const StoredValues after = configurationValues();
        EXPECT_EQ(after.size(), wholeValueLines);
        for (const auto& [name, value] : after) {
            const auto expected = whole.find(name);
            ASSERT_NE(expected, whole.end()) << narrow(name);
            EXPECT_EQ(value, expected->second) << narrow(name);
        }
    }
    EXPECT_GT(imported, 0u);

    std::filesystem::remove(configPath());
    const StoredValues before = configurationValues();
    EXPECT_FALSE(import());
    EXPECT_EQ(configurationValues(), before);
}

TEST_F(ImportFileTest, ShippedDefaultFileImportsCleanly) {
    writeConfig(readFile(SHIPPED_CONFIG_VRG));
    ASSERT_TRUE(IMPORTREG_importFile(flashRoot(), logger));
    EXPECT_TRUE(capture->texts(LOG_LEVEL_ERROR).empty());
    EXPECT_TRUE(capture->texts(LOG_LEVEL_WARN).empty());

    std::wstring threshold;
    EXPECT_EQ(getConfigMgr()->getStringParam(L"LoggingThreshold", threshold), 0);
    EXPECT_EQ(threshold, L"INFO");
    int backups = 0;
    EXPECT_EQ(getConfigMgr()->getIntParam(L"LoggingMaxBackupFiles", backups, 0), 0);
    EXPECT_EQ(backups, 2);
}

} // namespace
