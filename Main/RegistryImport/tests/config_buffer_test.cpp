// Whole-buffer parsing: line kinds, line length limit, end byte, key-prefix substitution and the
// keys a configuration file may write.
#include "Main/RegistryImport/RegistryImport.h"
#include "Main/RegistryImport/tests/RegistryImportTestSupport.h"

#include <algorithm>
#include <cwchar>
#include <functional>
#include <vector>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;
using namespace registryimporttest;

namespace {

class ConfigBufferTest : public RegistryImportFixture {
protected:
    // Parses the text as the importer does: followed by the end byte.
    void parse(std::string text) { parseWith(std::move(text), logger); }
    static void parseWith(std::string text, const std::shared_ptr<Logger>& log) {
        text.push_back('\xff');
        parseConfigBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), log);
    }
};

TEST_F(ConfigBufferTest, LineKindsAndSeparators) {
    parse("\"early\"=\"x\"\n"
          "! comment\r\n"
          "  ; indented comment\n"
          ": another\n"
          "\n\n\t\v\f\r\n"
          "[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG] trailing text\r"
          "\"a\"=\"1\"\r\n"
          "# not a kind of line\n"
          "\"b\"=dword:2\n"
          "\"c\"=\"last line without end\"");
    EXPECT_FALSE(readValue(DCM_CFG, L"early").has_value());
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"No key set; skipping value \"early\"=\"x\""));
    EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));
    EXPECT_EQ(readValue(DCM_CFG, L"b")->data, std::string("\x02\0\0\0", 4));
    EXPECT_EQ(readText(DCM_CFG, L"c"), std::wstring(L"last line without end"));
    EXPECT_TRUE(
        loggedContaining(LOG_LEVEL_ERROR, L"unexpected character in config param value. Bytes parsed: "));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Activating new subkey (" + DCM_CFG + L")"));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Saw 0xFF.  Marking complete"));
    int comments = 0;
    for (const std::wstring& text : capture->texts(LOG_LEVEL_DEBUG))
        comments += text == L"Found comment, skipping";
    EXPECT_EQ(comments, 3);
}

TEST_F(ConfigBufferTest, EndByteInsideTheFileEndsIt) {
    parse("[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG]\n\"a\"=\"1\"\n\xff\n\"b\"=\"2\"\n");
    EXPECT_TRUE(readValue(DCM_CFG, L"a").has_value());
    EXPECT_FALSE(readValue(DCM_CFG, L"b").has_value());
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"At end of buffer (found 0xFF)"));
}

TEST_F(ConfigBufferTest, LineOf256BytesOrMoreStopsTheImport) {
    struct Case {
        size_t length;
        bool stops;
    };
    for (const Case c : {Case{255, false}, Case{256, true}, Case{300, true}}) {
        SCOPED_TRACE(c.length);
        SetUp();
        auto log = std::make_shared<testsupport::CapturingLogger>();
        parseWith("[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG]\n\"before\"=\"1\"\n!" +
                      std::string(c.length - 1, 'x') + "\n\"after\"=\"2\"\n",
                  log);
        EXPECT_TRUE(readValue(DCM_CFG, L"before").has_value());
        EXPECT_EQ(readValue(DCM_CFG, L"after").has_value(), !c.stops);
        const auto errors = log->texts(LOG_LEVEL_ERROR);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), L"invalid parsing length"), c.stops ? 1 : 0);
    }
}

TEST_F(ConfigBufferTest, LongValueLineIsCutTo127Bytes) {
    const std::string text(200, 'v');
    parse("[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG]\n\"long\"=\"" + text + "\"\n");
    // 127 bytes of line hold the name part and 119 characters of text, without the closing quote.
    EXPECT_EQ(readText(DCM_CFG, L"long"), std::wstring(127 - 8, L'v'));
    EXPECT_TRUE(loggedContaining(LOG_LEVEL_WARN, L"Value line longer than 127 bytes"));
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Bad format reported for config param value"));
}

TEST_F(ConfigBufferTest, KeyPrefixSubstitution) {
    setKeyPrefixSubstitution("HKEY_LOCAL_MACHINE\\Other",
                             "HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_TEMP");
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\Brontheim", "HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice"},
        {"HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS",
         "HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS"},
        {"HKEY_LOCAL_MACHINE\\BrontheimX", "HKEY_LOCAL_MACHINE\\BrontheimX"},
        {"HKEY_LOCAL_MACHINE\\brontheim\\CONFIG_PARAMS", "HKEY_LOCAL_MACHINE\\brontheim\\CONFIG_PARAMS"},
        {"HKEY_LOCAL_MACHINE\\Other\\x", "HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_TEMP\\x"},
        {"HKEY_CURRENT_USER\\Brontheim", "HKEY_CURRENT_USER\\Brontheim"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(substituteKeyPrefix(c.path), c.expected) << c.path;

    // A later pair for the same key replaces the earlier one.
    setKeyPrefixSubstitution("HKEY_LOCAL_MACHINE\\Other", "HKEY_LOCAL_MACHINE\\Moved");
    EXPECT_EQ(substituteKeyPrefix("HKEY_LOCAL_MACHINE\\Other\\x"), "HKEY_LOCAL_MACHINE\\Moved\\x");

    parse("[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\UNIT_CFG]\n\"moved\"=\"yes\"\n");
    EXPECT_EQ(readText(UNIT_CFG, L"moved"), std::wstring(L"yes"));
    EXPECT_FALSE(readValue(L"Brontheim\\CONFIG_PARAMS\\UNIT_CFG", L"moved").has_value());
}

TEST_F(ConfigBufferTest, AllowedKeys) {
    const struct {
        RegKey root;
        const wchar_t* subKey;
        bool allowed;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG", true},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\brontheimvoice\\config_params\\DIAG_FILE", true},
        {HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice\\CONFIG_PARAMS", true},
        {HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice\\CONFIG_TEMP\\", true},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brontheim\\Brontheim Voice Client\\Statistics", true},
        {HKEY_LOCAL_MACHINE, L"Software\\Brontheim\\Brontheim Voice Client\\DeviceSpecific\\ActualCfgParams",
         true},
        {HKEY_LOCAL_MACHINE, L"Brontheim\\CONFIG_PARAMS\\DIAG_FILE", true},
        {HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice", false},
        {HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice\\CONFIG_PARAMSX", false},
        {HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice\\CONFIG_PARAMS\\\\DCM_CFG", false},
        {HKEY_LOCAL_MACHINE, L"\\Software\\BrontheimVoice\\CONFIG_PARAMS", false},
        {HKEY_LOCAL_MACHINE, L"Software\\Brontheim\\Brontheim Voice Client", false},
        {HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services", false},
        {HKEY_LOCAL_MACHINE, L"", false},
        {HKEY_CURRENT_USER, L"Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG", false},
        {HKEY_CLASSES_ROOT, L"Software\\BrontheimVoice\\CONFIG_TEMP", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isImportKeyAllowed(c.root, c.subKey), c.allowed)
            << std::string(c.subKey, c.subKey + wcslen(c.subKey));
}

TEST_F(ConfigBufferTest, KeysOutsideTheConfigurationAreRejected) {
    parse("[HKEY_CURRENT_USER\\Software\\Classes\\x]\n\"hkcu\"=\"1\"\n"
          "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]\n\"system\"=\"1\"\n"
          "[HKEY_LOCAL_MACHINE\\BrontheimX]\n\"unmoved\"=\"1\"\n"
          "[HKEY_NOWHERE\\x]\n\"badroot\"=\"1\"\n"
          "[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG\n\"unclosed\"=\"1\"\n"
          "[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG]\n\"good\"=\"1\"\n");
    EXPECT_FALSE(readValue(L"Software\\Classes\\x", L"hkcu", HKEY_CURRENT_USER).has_value());
    EXPECT_FALSE(readValue(L"SYSTEM\\CurrentControlSet", L"system").has_value());
    EXPECT_FALSE(readValue(L"BrontheimX", L"unmoved").has_value());
    EXPECT_FALSE(readValue(DCM_CFG, L"unclosed").has_value());
    EXPECT_EQ(readText(DCM_CFG, L"good"), std::wstring(L"1"));
    EXPECT_TRUE(
        logged(LOG_LEVEL_WARN,
               L"Ignoring key outside the configuration [HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]"));
    EXPECT_TRUE(logged(LOG_LEVEL_WARN,
                       L"Ignoring key outside the configuration [HKEY_CURRENT_USER\\Software\\Classes\\x]"));
    EXPECT_TRUE(logged(LOG_LEVEL_WARN, L"Ignoring invalid key [HKEY_NOWHERE\\x]"));
    EXPECT_TRUE(logged(LOG_LEVEL_WARN,
                       L"Ignoring invalid key [HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG"));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"No key set; skipping value \"system\"=\"1\""));
}

TEST_F(ConfigBufferTest, NothingIsLoggedWhileLoggingIsOffOrWithoutLogger) {
    auto silent = std::make_shared<testsupport::CapturingLogger>(false);
    std::string text = "[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG]\n\"a\"=\"1\"\n#bad\n\xff";
    parseConfigBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), silent);
    EXPECT_TRUE(silent->records().empty());
    parseConfigBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr);
    EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));
}

// A file applied again over a registry that holds some of it: the unchanged values are only read,
// and whatever differs (a changed value, a key gone meanwhile) is written, wherever in the file
// the first write comes.
TEST_F(ConfigBufferTest, FileAppliedAgainWritesWhatDiffersWhereverItComes) {
    const std::string file = "[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG]\n"
                             "\"a\"=\"1\"\n\"b\"=\"2\"\n\"c\"=\"3\"\n"
                             "[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\UNIT_CFG]\n"
                             "\"u\"=dword:7\n\"v\"=\"8\"\n";
    const std::wstring unitKey = UNIT_CFG;
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"a value in the middle changed", [] { putString(DCM_CFG, L"b", L"changed"); }},
        {"the first key gone", [] { ASSERT_EQ(regDeleteTree(HKEY_LOCAL_MACHINE, DCM_CFG), 0u); }},
        {"the last key gone", [&] { ASSERT_EQ(regDeleteTree(HKEY_LOCAL_MACHINE, unitKey), 0u); }},
        {"nothing changed", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parse(file);
        c.change();
        capture = std::make_shared<testsupport::CapturingLogger>();
        logger = capture;
        parse(file);
        EXPECT_TRUE(capture->texts(LOG_LEVEL_ERROR).empty());
        EXPECT_EQ(readText(DCM_CFG, L"a"), std::wstring(L"1"));
        EXPECT_EQ(readText(DCM_CFG, L"b"), std::wstring(L"2"));
        EXPECT_EQ(readText(DCM_CFG, L"c"), std::wstring(L"3"));
        EXPECT_EQ(readValue(UNIT_CFG, L"u")->data, std::string("\x07\0\0\0", 4));
        EXPECT_EQ(readText(UNIT_CFG, L"v"), std::wstring(L"8"));
    }
}

} // namespace
