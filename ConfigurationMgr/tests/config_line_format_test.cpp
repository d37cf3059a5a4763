// Parameter line grammar, export quoting, credential masking and integer parsing.
#include "ConfigurationMgr/ConfigLineFormat.h"

#include <gtest/gtest.h>

#include <climits>

using namespace DidaruzuDovodoro::ConfigLineFormat;

namespace {

// An empty line gives no field, a line without an unquoted equals sign gives one, and otherwise
// there are two. Callers can therefore recognise a valid pair by the count. Enclosing quotes are
// removed, but spaces are kept.
struct SplitCase {
    const wchar_t* line;
    std::vector<std::wstring> fields;
};

TEST(ConfigLineFormat, SplitsAtFirstUnquotedEquals) {
    // In the case with doubled quotes, the first double quote opens. Inside, '' gives one ' and
    // each "" gives one ", and the last double quote closes, leaving it's "x". Outside quotes the
    // same pair only opens and closes, so it adds nothing.
    const SplitCase cases[] = {
        {L"", {}},
        {L"novalue", {L"novalue"}},
        {L"   ", {L"   "}},
        {L"a=b", {L"a", L"b"}},
        {L"a=", {L"a", L""}},
        {L"=b", {L"", L"b"}},
        {L" a = b ", {L" a ", L" b "}},
        {L"a=\"x=y\"", {L"a", L"x=y"}},
        {L"a=b=c", {L"a", L"b=c"}},                        // value keeps further equals signs
        {L"a='x\"", {L"a", L"x"}},                         // either quote closes either
        {L"\"n=m\"=v", {L"n=m", L"v"}},                    // quoted equals sign in the name
        {L"a=\"it''s \"\"x\"\"\"", {L"a", L"it's \"x\""}}, // doubled quotes inside quotes
        {L"a=ab\"\"cd", {L"a", L"abcd"}},                  // outside quotes a pair is open + close
        {L"a=\"\"", {L"a", L""}},
        {L"a=\"unterminated=x", {L"a", L"unterminated=x"}},
        {L"C:\\dir\\f=\\\\srv\\s", {L"C:\\dir\\f", L"\\\\srv\\s"}}, // no escape character
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(c.fields, splitParamLine(c.line))
            << "line: " << testing::PrintToString(std::wstring(c.line));
    }
}

TEST(ConfigLineFormat, QuotedFieldsReadBackUnchanged) {
    // Every text serves both as name and as value, 12 by 12 or 144 pairs, including the empty text
    // on either side and lone quotes.
    const std::wstring texts[] = {
        L"plain", L"",   L"a=b", L"say \"hi\"", L"it's",           L"'\"'",
        L"==",    L"\"", L"'",   L"x\"\"y",     L"[UNIT_CFG]name", L"back\\slash",
    };
    for (const std::wstring& name : texts) {
        for (const std::wstring& value : texts) {
            const std::wstring line = formatParamLine(name, value);
            const std::vector<std::wstring> fields = splitParamLine(line);
            // This must be an ASSERT, because the next lines index both fields and a line split
            // wrongly may have fewer.
            ASSERT_EQ(2u, fields.size()) << testing::PrintToString(line);
            EXPECT_EQ(name, fields[0]) << testing::PrintToString(line);
            EXPECT_EQ(value, fields[1]) << testing::PrintToString(line);
        }
    }
    // Ordinary parameters are written without quotes; names that look like headers are quoted.
    EXPECT_EQ(L"Name=Value 1", formatParamLine(L"Name", L"Value 1"));
    EXPECT_EQ(L"\"[UNIT_CFG]x\"=1", formatParamLine(L"[UNIT_CFG]x", L"1"));
    // The splitter would also read a=b=c as a and b=c; the writer quotes such a value all the
    // same.
    EXPECT_EQ(L"a=\"b=c\"", formatParamLine(L"a", L"b=c"));
}

TEST(ConfigLineFormat, CredentialNamesAreMasked) {
    // Short words such as key and pin count only as whole words, since their letters also occur in
    // Ping or Keyboard; even the plural in ClientKeysFile does not match. The longer words count
    // wherever they occur.
    struct Case {
        const wchar_t* name;
        bool credential;
    } const cases[] = {
        // "password", "passwd", "secret" anywhere.
        {L"WlanPassword", true},
        {L"WifiPassword", true},
        {L"password", true},
        {L"ftp_passwd", true},
        {L"ClientSecret", true},
        {L"RemoteControlSecret", true},
        {L"ScriptingSecret", true},
        {L"WebServerSecret", true},
        {L"SECRETVALUE", true},
        // "key" and "pin" as words: camel case, separators, digits, the end of the name.
        {L"PSK_KEY", true},
        {L"OperatorPIN", true},
        {L"Bt_SecurityPIN", true},
        {L"DravoBluetoothPin", true},
        {L"CurveServerSecretKeyFile", true},
        {L"ApiKey", true},
        {L"PINCode", true},
        {L"pinCode", true},
        {L"Key.Store", true},
        {L"radio-key-2", true},
        {L"Pin2", true},
        {L"devicepin", true},
        {L"DEVICEPIN", true},
        {L"[UNIT_CFG]Bt_SecurityPIN", true},
        {L" DevicePin ", true},
        // Ordinary names holding the letters of "key" or "pin".
        {L"UsePingForHostReachable", false},
        {L"SiteSurvey_Ping_HostID", false},
        {L"KeyboardOnly", false},
        {L"KeypadDisabled", false},
        {L"KEYBOARD_LAYOUT", false},
        {L"Shipping", false},
        {L"GreyFalcon_PCTest_PinkNoiseInEnvMicChannelEnable", false},
        {L"HostReachablePingAdapter", false},
        {L"CurveAuthorizedClientKeysFile", false},
        {L"Radio.EapCredentialType", false},
        {L"SiteName", false},
        {L"Volume", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.credential, isCredentialName(c.name)) << testing::PrintToString(std::wstring(c.name));
        // Checks both directions: a credential's value must not come through, and an ordinary
        // value must come through unaltered, or the log would lose its use.
        const std::wstring shown = loggableValue(c.name, L"hunter2");
        EXPECT_EQ(!c.credential, shown == L"hunter2");
        // The quick test never misses what the rule finds.
        if (c.credential) {
            // The quick test gets a whole message, not a bare name, so the name is placed inside
            // JSON text here. It may report too much, but a miss would let a credential through
            // unmasked.
            EXPECT_TRUE(mayHoldCredentialName(std::wstring(L"{\"x\":\"") + c.name + L"\"}"));
        }
    }
    EXPECT_FALSE(mayHoldCredentialName(L"{\"id\":1,\"method\":\"log_msg\",\"params\":[\"hello\"]}"));
    // The mask has eight characters for a value of seven, so it does not give away the length.
    EXPECT_EQ(L"Password=********", loggableLine(L"Password=hunter2"));
    EXPECT_EQ(L"Site=x=y", loggableLine(L"Site=x=y"));
    // With no equals sign there is no telling where the value begins, so no part of it may be
    // shown.
    EXPECT_EQ(std::wstring::npos, loggableLine(L"secret hunter2").find(L"hunter2"));
}

TEST(ConfigLineFormat, ParsesIntegersLikeWtol) {
    // Limits are those of 32 bits, even where long is wider. An overflowing text gives the limit
    // itself, so the caller cannot tell it from a genuine 2147483647. Text without leading digits
    // gives 0: in "- 7" the space parts the sign from the digit, and "0x10" stops at the x.
    struct Case {
        const wchar_t* text;
        long value;
    } const cases[] = {
        {L"12", 12},
        {L"12abc", 12},
        {L"abc", 0},
        {L"", 0},
        {L"  \t-42", -42},
        {L"+7", 7},
        {L"- 7", 0},
        {L"2147483646", 2147483646L},
        {L"2147483647", 2147483647L},
        {L"99999999999999999999", 2147483647L}, // overflow clamps to the same value
        {L"-2147483648", INT32_MIN},
        {L"-99999999999", INT32_MIN},
        {L"0x10", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value, parseLongLikeWtol(c.text)) << testing::PrintToString(std::wstring(c.text));
    }
}

} // namespace
