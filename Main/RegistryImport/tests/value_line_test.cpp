// One value line at a time: the data forms, name parsing, result codes and the registry write.
#include "Main/RegistryImport/RegistryImport.h"
#include "Main/RegistryImport/tests/RegistryImportTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;
using namespace registryimporttest;
using namespace std::string_literals;

namespace {

const std::string SUBKEY = "Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG";

std::string utf16z(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

struct ValueCase {
    const char* line;
    int32_t result;
    const wchar_t* name; // value expected to be written, or null when nothing may be written
    uint32_t type;
    std::string bytes;
};

class ValueLineTest : public RegistryImportFixture {};

TEST_F(ValueLineTest, DataFormsAreWrittenWithTheirTypeAndBytes) {
    const ValueCase cases[] = {
        {"\"n\"=hex:0a,1b,2c", 102, L"n", REG_BINARY, std::string("\x0a\x1b\x2c", 3)},
        {"\"spaced\"= hex: 0a 1b ,2c", 102, L"spaced", REG_BINARY, std::string("\x0a\x1b\x2c", 3)},
        {"\"empty\"=hex:", 102, L"empty", REG_BINARY, std::string()},
        // Each item advances two characters whatever the scan read.
        {"\"wide\"=hex:abc", 102, L"wide", REG_BINARY, std::string("\xbc\x0c", 2)},
        {"\"d\"=dword:0000001e", 102, L"d", REG_DWORD, std::string("\x1e\0\0\0", 4)},
        {"\"dx\"=dword: 0x1F", 102, L"dx", REG_DWORD, std::string("\x1f\0\0\0", 4)},
        {"\"dmax\"=dword:ffffffff", 102, L"dmax", REG_DWORD, std::string("\xff\xff\xff\xff", 4)},
        {"\"m\"=multi_sz:\"a\",\"bc\"", 102, L"m", REG_MULTI_SZ, utf16z(u"a\0bc\0\0"s)},
        {"\"m1\"=multi_sz: \"x y\" , junk \"z\"", 102, L"m1", REG_MULTI_SZ, utf16z(u"x y\0z\0\0"s)},
        {"\"s\"=\"hello\"", 102, L"s", REG_SZ, utf16z(u"hello\0"s)},
        {"\"trail\"=\"hello  \t\"", 102, L"trail", REG_SZ, utf16z(u"hello\0"s)},
        {"\"eq\"=\"a=b\"", 102, L"eq", REG_SZ, utf16z(u"a=b\0"s)},
        {"  \"sp\"  =   \"v\"", 102, L"sp", REG_SZ, utf16z(u"v\0"s)},
        {"@=\"default\"", 102, L"", REG_SZ, utf16z(u"default\0"s)},
        {"\"hi\"=\"\xe9t\xe9\"", 102, L"hi", REG_SZ, utf16z(u"\u00e9t\u00e9\0"s)},
        // Text that merely contains a type marker takes that type.
        {"\"tricky\"=\"my dword: 12\"", 102, L"tricky", REG_DWORD, std::string("\x12\0\0\0", 4)},
        // A missing closing quote still writes the text, but is reported.
        {"\"open\"=\"no end  ", -201, L"open", REG_SZ, utf16z(u"no end\0"s)},
        {"\"a=b\"=\"x\"", -201, nullptr, 0, {}},
        {"\"noequals\" \"x\"", -201, nullptr, 0, {}},
        {"noquote=\"x\"", -201, nullptr, 0, {}},
        {"\"bad\"=dword:zz", -201, nullptr, 0, {}},
        {"\"bad\"=multi_sz:a,b", -201, nullptr, 0, {}},
        {"\"bad\"=multi_sz:\"a", -201, nullptr, 0, {}},
        {"\"bad\"=plain", -201, nullptr, 0, {}},
        {"\"bad\"=", -201, nullptr, 0, {}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(setConfigValue(HKEY_LOCAL_MACHINE, SUBKEY, c.line, logger), c.result);
        if (!c.name)
            continue;
        const auto value = readValue(DCM_CFG, c.name);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->data, c.bytes);
    }
    EXPECT_FALSE(readValue(DCM_CFG, L"bad").has_value());
    EXPECT_FALSE(readValue(DCM_CFG, L"a").has_value());
}

TEST_F(ValueLineTest, ResultTellsNewFromReplacedValues) {
    EXPECT_EQ(setConfigValue(HKEY_LOCAL_MACHINE, SUBKEY, "\"v\"=\"1\"", logger), IMPORTREG_VALUE_ADDED);
    EXPECT_EQ(setConfigValue(HKEY_LOCAL_MACHINE, SUBKEY, "\"V\"=\"2\"", logger), IMPORTREG_VALUE_REPLACED);
    EXPECT_EQ(setConfigValue(HKEY_LOCAL_MACHINE, SUBKEY, "\"w\"=dword:1", logger), IMPORTREG_VALUE_ADDED);
    EXPECT_EQ(readText(DCM_CFG, L"v"), std::wstring(L"2"));
}

TEST_F(ValueLineTest, RegistryRefusalIsAFailure) {
    // A value name longer than the registry allows cannot be written.
    const std::wstring longName(REG_MAX_VALUE_NAME + 1, L'x');
    const char payload[] = "x";
    EXPECT_EQ(
        writeRegistryValue(HKEY_LOCAL_MACHINE, DCM_CFG, longName.c_str(), payload, REG_BINARY, 1, logger),
        IMPORTREG_FAILURE);
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Failed creating setting the value for key [" + DCM_CFG + L"]"));

    const RegKey closedHandle{0x1234};
    EXPECT_EQ(writeRegistryValue(closedHandle, L"Some\\Key", L"v", payload, REG_BINARY, 1, logger),
              IMPORTREG_FAILURE);
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Failed creating key [Some\\Key]"));
}

TEST_F(ValueLineTest, OverlongInputIsRefused) {
    const std::string longKey(257, 'k');
    EXPECT_EQ(setConfigValue(HKEY_LOCAL_MACHINE, longKey, "\"v\"=\"1\"", logger), IMPORTREG_FAILURE);
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Failed converting sub key to unicode"));
}

} // namespace
