// Configuration.txt: export, read-back at start, import of parameter files, the line grammar.
#include "ConfigTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>

using namespace configtest;
using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;

namespace {

// The headers stand in the order of the source numbers, 0 for DCM_FILE up to 7 for DIAG_FILE, so
// source 2 is UNIT_CFG and source 5 is OPER_FILE. Source 8 has no section.
const char* const EMPTY_FILE =
    "[DCM_FILE]\r\n[UNIT_TMGR]\r\n[UNIT_CFG]\r\n[TASK_FILE]\r\n[TASK_CFG]\r\n[OPER_FILE]\r\n"
    "[OPER_CFG]\r\n[DIAG_FILE]\r\n";

class ConfigFile : public ConfigFixture {
protected:
    // Reads one value from one source only, so a test can tell in which section a line ended up.
    // The size is passed in bytes, not characters. A caller that must tell a missing parameter
    // from a stored text asks for the result code.
    std::wstring text(ConfigMgr& manager, int source, const wchar_t* name, int32_t* result = nullptr) {
        wchar_t buffer[300] = {};
        const int32_t r = manager.getStringParamFromSource(name, source, buffer, L"<none>", sizeof(buffer));
        if (result)
            *result = r;
        return buffer;
    }
    // Clears the registry but leaves Configuration.txt alone. A manager made afterwards can get
    // its values from the file only, which is how these tests play a restart.
    static void wipeRegistry() { regDeleteTree(HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice"); }

    std::wstring writeImportFile(const std::string& bytes) {
        const std::string path = narrow(configPath) + ".import";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the path is handed to importFile.
        std::ofstream(path, std::ios::binary) << bytes;
        return widen(path);
    }
};

TEST_F(ConfigFile, EmptySourcesGiveTheEightHeaders) {
    auto manager = makeManager();
    EXPECT_EQ(CONFIG_SUCCESS, manager->writeConfigFile());
    EXPECT_EQ(EMPTY_FILE, readConfigText());
}

TEST_F(ConfigFile, ExportOrdersNamesAndSkipsTheTemporarySource) {
    auto manager = makeManager();
    // Names are ordered by character code, so capitals come before small letters: Alpha, Zulu,
    // beta, although beta was set first.
    manager->setParamValue(2, L"beta", L"2");
    manager->setParamValue(2, L"Alpha", L"1");
    manager->setParamValue(2, L"Zulu", L"\u00e9t\u00e9"); // UTF-8 on disk
    // A number is exported as signed decimal, so 0xFFFFFFFF appears as Dw=-1 in the file.
    putDword(0, L"Dw", 0xFFFFFFFF);
    manager->setParamValue(8, L"FlashRoot", L"/flash");
    manager->writeConfigFile();
    EXPECT_EQ("[DCM_FILE]\r\nDw=-1\r\n[UNIT_TMGR]\r\n[UNIT_CFG]\r\nAlpha=1\r\nZulu=\xC3\xA9t\xC3\xA9\r\n"
              "beta=2\r\n[TASK_FILE]\r\n[TASK_CFG]\r\n[OPER_FILE]\r\n[OPER_CFG]\r\n[DIAG_FILE]\r\n",
              readConfigText());
}

TEST_F(ConfigFile, RunTimeChangesSurviveARestart) {
    {
        // The inner block destroys the first manager before the registry is wiped. Nothing here
        // calls writeConfigFile: each set and the delete must have reached the file without it, or
        // the second manager would find the wrong values.
        auto manager = makeManager();
        manager->setParamValue(6, L"OperatorVolume", L"9");
        manager->setParamValue(2, L"WebUrlHost", L"host.example");
        manager->setParamValue(8, L"FlashRoot", L"/flash");
        manager->deleteParam(2, L"WebUrlHost");
        manager->setParamValue(7, L"Diag", L"on");
    }
    // A restart: the registry's temporary source is gone, the file is read back.
    wipeRegistry();
    auto manager = makeManager();
    int32_t result = 0;
    EXPECT_EQ(L"9", text(*manager, 6, L"OperatorVolume"));
    EXPECT_EQ(L"on", text(*manager, 7, L"Diag"));
    // The deleted parameter must be gone from the file too, otherwise the restart would bring it
    // back.
    text(*manager, 2, L"WebUrlHost", &result);
    EXPECT_EQ(PARAM_NOT_FOUND, result);
    text(*manager, 8, L"FlashRoot", &result);
    EXPECT_EQ(PARAM_NOT_FOUND, result);
    // Reading the file back does not write it.
    EXPECT_EQ(std::string::npos, readConfigText().find("FlashRoot"));
}

TEST_F(ConfigFile, QuotesAndEqualsSignsRoundTrip) {
    const std::wstring values[] = {L"a=b", L"say \"hi\"", L"it's", L"x='y'", L"=", L"plain"};
    {
        auto manager = makeManager();
        for (size_t i = 0; i < std::size(values); ++i) {
            ASSERT_EQ(PARAM_ADDED,
                      manager->setParamValue(4, (L"V" + std::to_wstring(i)).c_str(), values[i].c_str()));
        }
        // Written bare, this line would begin with [UNIT_CFG] and be taken for a header, which
        // would move the lines after it into source 2. Quoting the name prevents that; the lookup
        // in source 2 at the end of the test checks it.
        ASSERT_EQ(PARAM_ADDED, manager->setParamValue(4, L"[UNIT_CFG]name", L"looks like a header"));
    }
    // A value with an equals sign or quotes is enclosed in double quotes, and each double quote
    // inside is doubled: say "hi" becomes "say ""hi""".
    EXPECT_NE(std::string::npos, readConfigText().find("\r\nV0=\"a=b\"\r\nV1=\"say \"\"hi\"\"\"\r\n"));
    wipeRegistry();
    auto manager = makeManager();
    for (size_t i = 0; i < std::size(values); ++i) {
        int32_t result = 0;
        EXPECT_EQ(values[i], text(*manager, 4, (L"V" + std::to_wstring(i)).c_str(), &result));
        EXPECT_EQ(CONFIG_SUCCESS, result);
    }
    EXPECT_EQ(L"looks like a header", text(*manager, 4, L"[UNIT_CFG]name"));
    int32_t result = 0;
    text(*manager, 2, L"[UNIT_CFG]name", &result);
    EXPECT_EQ(PARAM_NOT_FOUND, result);
}

// This form of setParamValue takes the whole line and splits it itself. The cases run in order on
// one manager: the last one is an update only because the first one has already added Eq.
TEST_F(ConfigFile, ParameterLinesWithQuotes) {
    auto manager = makeManager();
    struct Case {
        const wchar_t* line;
        int32_t result;
        const wchar_t* name;
        const wchar_t* value;
    } const cases[] = {
        {L"Eq=\"a=b\"", PARAM_ADDED, L"Eq", L"a=b"},
        {L"Mixed='open close\"", PARAM_ADDED, L"Mixed", L"open close"},
        {L"Unquoted=a=b", PARAM_ADDED, L"Unquoted", L"a=b"},
        {L"  Spaced  =  v  ", PARAM_ADDED, L"Spaced", L"v"},
        {L"Empty=", PARAM_ADDED, L"Empty", L""},
        {L"Eq=again", PARAM_UPDATED, L"Eq", L"again"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, manager->setParamValue(3, c.line))
            << testing::PrintToString(std::wstring(c.line));
        EXPECT_EQ(c.value, text(*manager, 3, c.name));
    }
    // The third line does hold an equals sign, but inside quotes, so it does not separate a name
    // from a value and the line counts as having no pair.
    for (const wchar_t* bad : {L"", L"no equals sign", L"\"quoted=inside\""}) {
        logger->clear();
        EXPECT_EQ(CONFIG_BAD_PAIR, manager->setParamValue(3, bad));
        EXPECT_TRUE(
            logger->has(LOG_LEVEL_WARN, std::wstring(L"setParamValue may have a corrupted config pair: ") +
                                            bad + L" ignoring"));
    }
    logger->clear();
    // Without an equals sign nothing tells a name from a value, so a line that looks like a
    // credential is kept out of the warning altogether, whereas the lines above are quoted in it.
    EXPECT_EQ(CONFIG_BAD_PAIR, manager->setParamValue(3, L"OperatorPin"));
    EXPECT_FALSE(logger->contains(L"OperatorPin"));
}

TEST_F(ConfigFile, ReadingTheFileReplacesEachSection) {
    // Both values must be in the registry before makeManager, because its constructor does the
    // read-back. Stale lies in a source whose section is in the file and goes; Untouched lies in
    // source 3, which the file does not mention, and stays.
    putString(2, L"Stale", L"x");
    putString(3, L"Untouched", L"kept");
    writeConfigText(";comment before the first header\r\n\r\n   \r\n"
                    "[UNIT_CFG] trailing text\r\n"
                    "A=1\r\n"
                    "\r\n"
                    "[DCM_FILE]\r\nB=2\r\n"
                    "[DCM_FILE]\r\nC=3\r\n"
                    "[DIAG_FILE]\r\nLast=no line break");
    auto manager = makeManager(); // reads the file silently: the logger comes afterwards
    int32_t result = 0;
    text(*manager, 2, L"Stale", &result);
    EXPECT_EQ(PARAM_NOT_FOUND, result);
    EXPECT_EQ(L"1", text(*manager, 2, L"A"));
    text(*manager, 0, L"B", &result);
    EXPECT_EQ(PARAM_NOT_FOUND, result); // the second DCM_FILE section deleted it
    EXPECT_EQ(L"3", text(*manager, 0, L"C"));
    EXPECT_EQ(L"kept", text(*manager, 3, L"Untouched"));
    EXPECT_EQ(L"no line break", text(*manager, 7, L"Last"));

    listener->configurationChanges = 0;
    listener->changes.clear();
    EXPECT_EQ(CONFIG_SUCCESS, manager->readConfigFile());
    // One per section header, and one at the end.
    EXPECT_EQ(5, listener->configurationChanges);
    // A and Last already have their listed values in the registry, yet they are reported again:
    // the listener hears of the values a read-back lists, not just of those that differ.
    EXPECT_EQ(4u, listener->changes.size()); // A, B, C and Last
    // A blank line inside a section is a corrupted pair.
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Couldn't restore param value from line: \"\" error: -201"));
}

TEST_F(ConfigFile, ByteOrderMarkIsSkipped) {
    // If the mark were taken as text, the first line would not begin with '[' and would fail as a
    // parameter line outside a header. The bare \n endings are accepted as well as \r\n.
    writeConfigText("\xEF\xBB\xBF[UNIT_CFG]\nA=1\n");
    auto manager = makeManager();
    EXPECT_EQ(L"1", text(*manager, 2, L"A"));
}

TEST_F(ConfigFile, ParameterLineBeforeTheFirstHeaderFails) {
    writeConfigText("Orphan=1\r\n[UNIT_CFG]\r\nA=1\r\n");
    try {
        // The exception leaves the constructor, so there is no manager afterwards and no logger
        // was attached to record the error.
        makeManager();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Got line outside of a header", e.what());
    }
    // A manager on a path without a file reads nothing back, so it shows the registry just as the
    // failed start left it. A is not there: reading stopped at the orphan line and did not go on
    // to the section below it.
    auto manager = std::make_unique<ConfigMgrRegistryBased>(L"/nonexistent/Configuration.txt");
    int32_t result = 0;
    text(*manager, 2, L"A", &result);
    EXPECT_EQ(PARAM_NOT_FOUND, result);

    writeConfigText("[UNIT_CFG]\r\nA=1\r\n");
    // This manager starts from a good file, so the logger is attached when the bad one is read and
    // the logged line can be checked along with the exception.
    auto good = makeManager();
    writeConfigText("Orphan=1\r\n");
    EXPECT_THROW(good->readConfigFile(), std::runtime_error);
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Got line outside of a header: Orphan=1"));
}

TEST_F(ConfigFile, MissingFileIsNormal) {
    auto manager = makeManager();
    // Both the read and the delete succeed without a file, and the absence is logged at debug
    // level only. SetUp made no folder either, so writeConfigFile has to create it before the
    // file.
    EXPECT_EQ(CONFIG_SUCCESS, manager->readConfigFile());
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"No config file found at: " + configPath));
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteConfigFile());
    manager->writeConfigFile();
    EXPECT_TRUE(std::filesystem::exists(narrow(configPath)));
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteConfigFile());
    EXPECT_FALSE(std::filesystem::exists(narrow(configPath)));
}

// Both texts end with the folder that cannot be made and the OS's reason.
TEST_F(ConfigFile, UnwritableFileIsAnError) {
    // No folder can be made under /proc, even by root, so the test does not depend on the user it
    // runs as, which it would with permission bits.
    auto manager = std::make_unique<ConfigMgrRegistryBased>(L"/proc/no-such-dir/Configuration.txt");
    manager->setLogger(logger);
    try {
        manager->writeConfigFile();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Cannot open config file for output (/proc/no-such-dir: No such file or directory)",
                     e.what());
    }
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR,
                            L"Cannot open config file for output: /proc/no-such-dir/Configuration.txt "
                            L"(/proc/no-such-dir: No such file or directory)"))
        << logger->dump();
    // A set still succeeds in the registry; the failed mirror is only logged.
    EXPECT_EQ(PARAM_ADDED, manager->setParamValue(2, L"a", L"b"));
}

TEST_F(ConfigFile, ImportAddsToOneSourceAndRewritesTheFile) {
    auto manager = makeManager();
    // Unlike a read-back, an import removes nothing: Other is not in the imported file and keeps
    // its value, while Existing is overwritten.
    manager->setParamValue(5, L"Existing", L"old");
    manager->setParamValue(5, L"Other", L"stays");
    // Lines that are empty or begin with ';' or a space are passed over. The line without a pair
    // gives a warning and does not end the import, as Last after it shows.
    const std::wstring path = writeImportFile("; comment\r\n"
                                              "\r\n"
                                              " indented=skipped\r\n"
                                              "Existing=new\r\n"
                                              "Quoted=\"a=b\"\r\n"
                                              "no pair here\r\n"
                                              "Last=applied");
    listener->configurationChanges = 0;
    EXPECT_EQ(CONFIG_SUCCESS, manager->importFile(5, path.c_str()));
    // One notification covers the whole import, however many lines it applied.
    EXPECT_EQ(1, listener->configurationChanges);
    EXPECT_EQ(L"new", text(*manager, 5, L"Existing"));
    EXPECT_EQ(L"stays", text(*manager, 5, L"Other"));
    EXPECT_EQ(L"a=b", text(*manager, 5, L"Quoted"));
    EXPECT_EQ(L"applied", text(*manager, 5, L"Last"));
    int32_t result = 0;
    text(*manager, 5, L"indented", &result);
    EXPECT_EQ(PARAM_NOT_FOUND, result);
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN, L"Unable to write parameter to configuration data module. Status: -201"));
    // importFile has rewritten Configuration.txt itself; the test never asks for it. The search
    // text runs on to the next header, so it also proves that nothing else got into the section.
    EXPECT_NE(
        std::string::npos,
        readConfigText().find(
            "[OPER_FILE]\r\nExisting=new\r\nLast=applied\r\nOther=stays\r\nQuoted=\"a=b\"\r\n[OPER_CFG]"));

    // A missing import file gives a failure code and a warning, whereas a missing
    // Configuration.txt counts as success.
    EXPECT_EQ(CONFIG_FAILURE, manager->importFile(5, L"/nonexistent/file.txt"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN,
                            L"Could not read configuration - file: /nonexistent/file.txt cannot be opened"));
}

TEST_F(ConfigFile, LineBreaksNeverBecomeParametersOfTheirOwn) {
    // Stored as it is, such a value would take two lines in the file, and the next start would
    // read Injected=evil as a parameter. Both \n and \r count, alone or together, in the name as
    // well as in the value.
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
    } const refused[] = {
        {L"Note", L"line1\nInjected=evil"},
        {L"Note", L"line1\r\nInjected=evil"},
        {L"Note", L"line1\rInjected=evil"},
        {L"Note\nInjected", L"evil"},
    };
    {
        auto manager = makeManager();
        ASSERT_EQ(PARAM_ADDED, manager->setParamValue(2, L"Kept", L"1"));
        for (const Case& c : refused) {
            logger->clear();
            EXPECT_EQ(CONFIG_BAD_PAIR, manager->setParamValue(2, c.name, c.value))
                << testing::PrintToString(std::wstring(c.value));
            EXPECT_TRUE(logger->contains(L"setParamValue cannot store a line break in parameter: "));
            // The warning itself must stay on one line, so the rejected text cannot appear in it
            // with its line break.
            EXPECT_FALSE(logger->contains(L"\n"));
        }
        EXPECT_EQ(CONFIG_BAD_PAIR, manager->setParamValue(2, L"Note=line1\nInjected=evil"));
        int32_t result = 0;
        text(*manager, 2, L"Note", &result);
        EXPECT_EQ(PARAM_NOT_FOUND, result);
        // Refused sets are not reported to the listener; Kept is the sole change.
        EXPECT_TRUE(listener->changes.size() == 1u && listener->changes[0].first == L"Kept");
        // Written past the manager: left out of the file.
        putString(2, L"Raw", L"line1\nInjected=evil");
        logger->clear();
        manager->writeConfigFile();
        EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Value holds a line break in source: 2. Skipping: Raw"));
    }
    EXPECT_EQ(std::string::npos, readConfigText().find("Injected"));
    wipeRegistry();
    auto manager = makeManager();
    EXPECT_EQ(L"1", text(*manager, 2, L"Kept"));
    wchar_t buffer[64] = {};
    EXPECT_EQ(PARAM_NOT_FOUND, manager->getStringParam(L"Injected", buffer, L"", sizeof(buffer)));
}

TEST_F(ConfigFile, OversizeValueFromTheRegistryLeavesTheRestOfItsSection) {
    {
        auto manager = makeManager();
        manager->setParamValue(2, L"A", L"1");
        manager->setParamValue(2, L"B", L"2");
        // Set through the registry, as the console tool does: over the enumeration buffer.
        putString(2, L"Huge", std::wstring(300, L'x'));
        putString(2, std::wstring(300, L'n'), L"long name");
        logger->clear();
        manager->writeConfigFile();
        // The sizes are those of the data and of the name: 300 characters at two bytes each in
        // UTF-16 make 600 bytes, and Huge has 4 letters.
        EXPECT_TRUE(logger->has(LOG_LEVEL_WARN,
                                L"Data size of: 600 bytes or string size of: 4 from source: 2 "
                                L"is too large. Skipping: Huge"));
        EXPECT_TRUE(logger->contains(L"string size of: 300 from source: 2 is too large. Skipping: nnn"));
        // logSource must get past the oversize entries as well and still list the ordinary values.
        EXPECT_EQ(CONFIG_SUCCESS, manager->logSource(2));
        EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"B=2"));
    }
    EXPECT_NE(std::string::npos, readConfigText().find("[UNIT_CFG]\r\nA=1\r\nB=2\r\n[TASK_FILE]"));
    // The wipe leaves the file as the one origin of A and B, which proves that skipping two values
    // did not cut the section short.
    wipeRegistry();
    auto manager = makeManager();
    EXPECT_EQ(L"1", text(*manager, 2, L"A"));
    EXPECT_EQ(L"2", text(*manager, 2, L"B"));
}

// Under the usual umask 022, the file holding every value, credentials included.
TEST_F(ConfigFile, FileIsTheOwnersOnly) {
    // The umask belongs to the whole process, so it is put back at the end. With 022 a file
    // created in the plain way would get 0644, so 0600 can only come from the manager. The checks
    // are EXPECTs, which do not leave the test before the umask is restored.
    const mode_t savedMask = ::umask(022);
    const auto mode = [&] {
        // The mask 0777 drops the file type bits. A file that cannot be examined gives -1, which
        // matches no mode.
        struct stat st {};
        return ::stat(narrow(configPath).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    {
        auto manager = makeManager();
        manager->setParamValue(2, L"OperatorPassword", L"hunter2");
        EXPECT_EQ(0600, mode());
    }
    // Left readable to all by an earlier version: tightened when read.
    writeConfigText("[UNIT_CFG]\r\nOperatorPassword=hunter2\r\n");
    ::chmod(narrow(configPath).c_str(), 0644);
    // Rewriting an existing file keeps its mode, here 0600 from the first block, so the chmod
    // above was needed to loosen it. The constructor alone has to tighten it again, without any
    // write by the test.
    auto manager = makeManager();
    EXPECT_EQ(0600, mode());
    EXPECT_EQ(L"hunter2", text(*manager, 2, L"OperatorPassword"));
    ::umask(savedMask);
}

} // namespace

// Values that Configuration.txt cannot hold survive its read-back; those it could hold and no
// longer lists go, as do names whose file spelling changed case.
TEST_F(ConfigFile, ReadBackKeepsWhatTheFileCannotHoldAndDropsWhatItNoLongerLists) {
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    const std::string binary("\x01\x00\xFF", 3);
    const std::wstring lines[] = {L"one", L"two"};
    {
        RegKey key;
        ASSERT_EQ(0u, regCreateKey(HKEY_LOCAL_MACHINE, ConfigMgrRegistryBased::sourceKeyPath(2), key));
        ASSERT_EQ(0u, regSetValue(key, L"Blob", REG_BINARY, binary.data(), 3));
        ASSERT_EQ(0u, regSetMultiString(key, L"List", lines, 2));
        regCloseKey(key);
    }
    putString(2, L"Broken", L"a\nb");
    putString(2, L"Kept", L"1");
    putString(2, L"Dropped", L"2");
    putString(2, L"casing", L"3");
    putDword(2, L"Dw", 7);
    putDword(2, L"DwChanged", 0xFFFFFFFF);
    // No file exists yet, so this manager's constructor changes nothing in the registry. Blob,
    // List and Broken are missing from the text it writes, since none of them can stand on a
    // parameter line.
    makeManager()->writeConfigFile();
    ASSERT_EQ("[DCM_FILE]\r\n[UNIT_TMGR]\r\n[UNIT_CFG]\r\nDropped=2\r\nDw=7\r\nDwChanged=-1\r\nKept=1\r\n"
              "casing=3\r\n[TASK_FILE]\r\n[TASK_CFG]\r\n[OPER_FILE]\r\n[OPER_CFG]\r\n[DIAG_FILE]\r\n",
              readConfigText());

    // The edited file leaves out Dropped, changes DwChanged and spells casing in capitals. It
    // names one section only, so the other sources are not part of the read-back.
    writeConfigText("[UNIT_CFG]\r\nKept=1\r\nDw=7\r\nDwChanged=8\r\nCASING=3\r\n");
    auto manager = makeManager();
    RegKey key;
    ASSERT_EQ(0u, regOpenKey(HKEY_LOCAL_MACHINE, ConfigMgrRegistryBased::sourceKeyPath(2), key));
    RegValue value;
    ASSERT_EQ(0u, regQueryValue(key, L"Blob", value));
    EXPECT_EQ(REG_BINARY, value.type);
    EXPECT_EQ(binary, value.data);
    ASSERT_EQ(0u, regQueryValue(key, L"List", value));
    EXPECT_EQ(REG_MULTI_SZ, value.type);
    // Each string ends with a zero and the list with one more: 3+1+3+1+1 makes 9 characters. The
    // count is passed because the text has zeros inside.
    EXPECT_EQ(toUtf16LEBytes(std::wstring(L"one\0two\0\0", 9)), value.data);
    ASSERT_EQ(0u, regQueryValue(key, L"Broken", value));
    EXPECT_EQ(toUtf16LEBytes(L"a\nb"), value.data);
    // Dropped could have been written to the file, so its absence there means it was removed. For
    // Blob, List and Broken absence means nothing, and they stay.
    EXPECT_EQ(OS_ERROR_FILE_NOT_FOUND, regQueryValue(key, L"Dropped", value));
    // The number the file lists keeps its type; another text replaces it, as the manager writes it.
    ASSERT_EQ(0u, regQueryValue(key, L"Dw", value));
    EXPECT_EQ(REG_DWORD, value.type);
    // The four bytes are the number 7 with the lowest byte first.
    EXPECT_EQ(std::string("\x07\0\0\0", 4), value.data);
    ASSERT_EQ(0u, regQueryValue(key, L"DwChanged", value));
    // The file says 8 where the registry held -1, so the value was set anew and became text.
    EXPECT_EQ(REG_SZ, value.type);
    EXPECT_EQ(L"8", text(*manager, 2, L"DwChanged"));
    regCloseKey(key);
    EXPECT_EQ(L"1", text(*manager, 2, L"Kept"));

    // A second start from the file it rewrites keeps them all the same.
    manager->writeConfigFile();
    manager = makeManager();
    ASSERT_EQ(0u, regOpenKey(HKEY_LOCAL_MACHINE, ConfigMgrRegistryBased::sourceKeyPath(2), key));
    EXPECT_EQ(0u, regQueryValue(key, L"Blob", value));
    EXPECT_EQ(0u, regQueryValue(key, L"List", value));
    std::vector<std::wstring> names;
    // The enumeration gives the names as they are stored, so it shows whether the spelling really
    // changed and no second entry was left behind. The loop ends at the first index that returns
    // an error.
    for (uint32_t i = 0; regEnumValue(key, i, value) == 0; ++i)
        names.push_back(value.name);
    regCloseKey(key);
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"CASING"));
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), L"casing"));
}

// Reading back a file the registry already holds sets nothing (and logs no "CONFIG: Setting");
// a changed line sets only that value.
TEST_F(ConfigFile, ReadBackSetsOnlyWhatDiffers) {
    writeConfigText("[DCM_FILE]\r\nA=1\r\n[UNIT_CFG]\r\nB=2\r\nC=3\r\n");
    auto manager = makeManager();
    // Drops whatever was logged since makeManager attached the logger, so the count below covers
    // this read alone.
    logger->clear();
    EXPECT_EQ(CONFIG_SUCCESS, manager->readConfigFile());
    EXPECT_EQ(0u, logger->count(L"CONFIG: Setting"));

    // Only C differs, so exactly one set is logged although B stands in the same section: a
    // section is compared value by value, not cleared and filled again.
    writeConfigText("[DCM_FILE]\r\nA=1\r\n[UNIT_CFG]\r\nB=2\r\nC=4\r\n");
    EXPECT_EQ(CONFIG_SUCCESS, manager->readConfigFile());
    EXPECT_EQ(1u, logger->count(L"CONFIG: Setting"));
    EXPECT_TRUE(logger->contains(L"CONFIG_PARAMS\\UNIT_CFG\\C=4"));
    EXPECT_EQ(L"4", text(*manager, 2, L"C"));
    EXPECT_EQ(L"2", text(*manager, 2, L"B"));
}
