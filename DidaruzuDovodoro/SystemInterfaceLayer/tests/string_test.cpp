// Tests of the text helpers and the assertion report.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <stdexcept>

using namespace DidaruzuDovodoro::OSIL;

// The wide side holds one unit, U+00E9, where UTF-8 needs the two bytes C3 A9. The calls without a
// code page give the UTF-8 result, so UTF-8 is what callers get when they name none.
TEST(StringConversion, AccentedLetterRoundTrips) {
    EXPECT_EQ(widen("\xC3\xA9"), std::wstring(1, L'\u00E9'));
    EXPECT_EQ(narrow(std::wstring(1, L'\u00E9')), "\xC3\xA9");
    EXPECT_EQ(narrow(L"", CODE_PAGE_UTF8), "");
    EXPECT_EQ(widen("", CODE_PAGE_UTF8), L"");
}

TEST(StringConversion, Windows1252BothWays) {
    // Euro sign, a Latin-1 letter, a curly quote and the undefined byte 0x81.
    EXPECT_EQ(widen("\x80\xE9\x93\x81", CODE_PAGE_WINDOWS_1252), L"\u20AC\u00E9\u201C\uFFFD");
    // The two directions mark a loss differently. U+4E00 has no byte in Windows-1252 and becomes a
    // question mark, while a byte that cannot be decoded becomes U+FFFD.
    EXPECT_EQ(narrow(L"\u20AC\u00E9\u201C\u4E00", CODE_PAGE_WINDOWS_1252), "\x80\xE9\x93?");
    // In UTF-8 the byte 0x80 can only continue a sequence. Standing alone it yields one
    // replacement character; it is neither dropped nor an error.
    EXPECT_EQ(widen("\x80", CODE_PAGE_UTF8), L"\uFFFD");
}

TEST(StringCase, LowerAndUpperKeepLengthAndBytes) {
    EXPECT_EQ(toLower(std::string("MiXeD 123")), "mixed 123");
    EXPECT_EQ(toLower("ABC"), "abc");
    EXPECT_EQ(toLower(std::wstring(L"HeLLo")), L"hello");
    EXPECT_EQ(toLower(L"XY"), L"xy");
    EXPECT_EQ(toUpper(std::string("abc-d")), "ABC-D");
    EXPECT_EQ(toUpper(std::wstring(L"abc")), L"ABC");
    // Bytes of multi-byte UTF-8 sequences pass through unchanged.
    const std::string accented = "\xC3\x89t\xC3\xA9";
    // C3 89 is a capital E with an acute accent, whose lower-case form would be C3 A9. It stays as
    // it is because the narrow form maps no byte outside ASCII.
    EXPECT_EQ(toLower(accented), "\xC3\x89t\xC3\xA9");
    EXPECT_EQ(toLower(accented).size(), accented.size());

    char narrowBuffer[8];
    // The form with a buffer returns the caller's own array. This compares two pointers, so the
    // text needs the separate check that follows.
    EXPECT_EQ(toLower("AbC", narrowBuffer), narrowBuffer);
    EXPECT_STREQ(narrowBuffer, "abc");
    wchar_t wideBuffer[8];
    EXPECT_EQ(toLower(L"QRS", wideBuffer), wideBuffer);
    EXPECT_EQ(std::wstring(wideBuffer), L"qrs");
}

TEST(StringCase, NarrowCompareNoCase) {
    EXPECT_EQ(compareNoCase("Hello", "hELLO"), 0);
    // By plain byte order 'a' (0x61) comes after 'B' (0x42), so the negative result shows that the
    // order, and not only equality, ignores case.
    EXPECT_LT(compareNoCase("apple", "Banana"), 0);
    EXPECT_GT(compareNoCase(std::string("b"), std::string("A")), 0);
    // The wide form is still the case-folding comparison.
    EXPECT_EQ(compareNoCase(std::wstring_view(L"\u00C9T\u00C9"), std::wstring_view(L"\u00E9t\u00E9")), 0);
}

TEST(StringSearch, FindNoCase) {
    const char* text = "hello world";
    // The result points into the searched text: "world" starts at offset 6 and keeps its own case.
    EXPECT_EQ(findNoCase(text, "WORLD"), text + 6);
    EXPECT_EQ(findNoCase(text, "Hello"), text);
    // The first five letters match and then the text ends, so the search must stop at the
    // terminator and report no match.
    EXPECT_EQ(findNoCase(text, "worlds"), nullptr);
    // An empty pattern is never found here, unlike strstr, which would return the start of the
    // text.
    EXPECT_EQ(findNoCase(text, ""), nullptr);
    EXPECT_EQ(findNoCase("", "a"), nullptr);
}

TEST(StringMarkup, EscapeMarkupWritesTheFiveSpecialCharactersAsEntities) {
    EXPECT_EQ(escapeMarkup("a<b & \"c\" > 'd'"), "a&lt;b &amp; &quot;c&quot; &gt; &#39;d&#39;");
    // An ampersand is escaped even where it already starts an entity, so escaping the same text
    // twice changes it twice. Callers must escape exactly once.
    EXPECT_EQ(escapeMarkup("&amp;"), "&amp;amp;");
    EXPECT_EQ(escapeMarkup("plain"), "plain");
}

TEST(StringSearch, CountOccurrencesDoesNotOverlap) {
    // The matches are at 0 and 2, as the search goes on behind each match. Counting overlaps would
    // also find the one at 1 and give 3.
    EXPECT_EQ(countOccurrences(std::string("aaaa"), std::string("aa")), 2u);
    EXPECT_EQ(countOccurrences(std::string("abcabc"), std::string("c")), 2u);
    EXPECT_EQ(countOccurrences(std::string("abc"), std::string("x")), 0u);
    EXPECT_EQ(countOccurrences(std::string("abc"), std::string()), 0u);
    EXPECT_EQ(countOccurrences(std::wstring(L"x\u00E9x\u00E9"), std::wstring(L"\u00E9")), 2u);
}

TEST(StringReplace, ReplaceAllTable) {
    struct Case {
        std::string text, pattern, replacement, expected;
        size_t count;
    };
    // Searching inserted text again would reduce the first row to a single "a" with a count of 3,
    // and would never end in the second row.
    const Case cases[] = {
        {"aaaa", "aa", "a", "aa", 2}, {"aa", "a", "aa", "aaaa", 2}, // inserted text is not searched again
        {"a,b,c", ",", "", "abc", 2}, {"abc", "x", "y", "abc", 0},
        {"", "x", "y", "", 0},        {"line\\r\\nnext", "\\r\\n", "\r\n", "line\r\nnext", 1},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(replaceAll(text, c.pattern, c.replacement), c.count) << c.text;
        EXPECT_EQ(text, c.expected) << c.text;
        // The wide run starts from the row's own text, because replaceAll has already changed the
        // narrow copy in place.
        std::wstring wide = widen(c.text);
        EXPECT_EQ(replaceAll(wide, widen(c.pattern), widen(c.replacement)), c.count) << c.text;
        EXPECT_EQ(wide, widen(c.expected)) << c.text;
    }
}

TEST(StringReplace, ReplaceAllEmptyPatternThrows) {
    std::string text = "abc";
    // The message is part of the contract, so the exception is caught by hand; EXPECT_THROW would
    // check only its type.
    try {
        replaceAll(text, "", "x");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "empty pattern");
    }
    std::wstring wide = L"abc";
    EXPECT_THROW(replaceAll(wide, L"", L"x"), std::invalid_argument);
    // The refusal comes before any edit, so the caller's text is intact after the exception.
    EXPECT_EQ(text, "abc");
}

TEST(StringReplace, ReplaceAllNoCase) {
    std::string text = "abcABCaBc";
    EXPECT_EQ(replaceAllNoCase(text, "ABC", "x"), 3u);
    EXPECT_EQ(text, "xxx");

    std::wstring wide = L"Foo bar FOO";
    // The replacement contains the pattern twice when case is ignored. The count stays 2 because
    // the search resumes behind the inserted text.
    EXPECT_EQ(replaceAllNoCase(wide, L"foo", L"fooFOO"), 2u);
    EXPECT_EQ(wide, L"fooFOO bar fooFOO");

    // Positions stay aligned when the replacement has another length.
    std::string mixed = "XyZ-xyz-XYZ";
    EXPECT_EQ(replaceAllNoCase(mixed, "xyz", "Q"), 3u);
    EXPECT_EQ(mixed, "Q-Q-Q");

    std::string unchanged = "abc";
    // Unlike replaceAll, this form takes an empty pattern as nothing to do and returns 0 without
    // throwing.
    EXPECT_EQ(replaceAllNoCase(unchanged, "", "x"), 0u);
    EXPECT_EQ(unchanged, "abc");
}

TEST(StringSplit, SplitTable) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text, separator;
        V expected;
    };
    // Empty parts are kept at the start and in the middle but dropped at the end: ",a" gives two
    // parts, "a," gives one and an empty text gives none. With an empty separator the whole text
    // is one part.
    const Case cases[] = {
        {"a,b", ",", V{"a", "b"}},     {",a", ",", V{"", "a"}}, {"a,,b", ",", V{"a", "", "b"}},
        {"a,", ",", V{"a"}},           {"", ",", V{}},          {"x", ",", V{"x"}},
        {"a::b::", "::", V{"a", "b"}}, {"ab", "", V{"ab"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitString(c.text, c.separator), c.expected) << c.text;
        std::vector<std::wstring> wideExpected;
        for (const auto& part : c.expected) {
            wideExpected.push_back(widen(part));
        }
        EXPECT_EQ(splitString(widen(c.text), widen(c.separator)), wideExpected) << c.text;
    }
}

// The expected keys follow from multiplying by 53 and adding the next unit: "A" is 65, "AB" is 65
// * 53 + 66 = 3511. A character beyond the 16-bit range counts as its two surrogates, 55357 * 53 +
// 56832 = 2990753, even where wchar_t could hold it in one unit.
TEST(StringHash, DecimalKeyOfTheUtf16Units) {
    const struct {
        std::wstring text;
        const wchar_t* key;
    } cases[] = {
        {L"", L"0"},
        {L"A", L"65"},
        {L"AB", L"3511"},
        {L"abc", L"277766"},
        {L"Zo\u00EB M\u00FCller", L"3983733776"}, // wraps modulo 2^32
        {L"\U0001F600", L"2990753"},              // two surrogate units
        {std::wstring(L"ab\0c", 4), L"5239"},     // ends at a zero unit
    };
    // The row with the embedded zero has an explicit length of 4, yet its key equals that of "ab"
    // alone: 97 * 53 + 98 = 5239.
    for (const auto& c : cases)
        EXPECT_EQ(hashTextToDecimal(c.text), c.key) << narrow(c.text);
}

class AssertReport : public ::testing::Test {
protected:
    void SetUp() override {
        setDebugOutputSink([this](const std::wstring& text) { reports.push_back(text); });
    }
    // The sink holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed, or a later report would write into a dead object.
    void TearDown() override { setDebugOutputSink({}); }
    std::vector<std::wstring> reports;
};

TEST_F(AssertReport, WritesOneLineAndReturns) {
    OSIL_Assert("x>0", "Main", 12);
    ASSERT_EQ(reports.size(), 1u);
    const std::string line = narrow(reports[0]);
    // regex_match must cover the whole line, so nothing may stand before the number or after the
    // line end. The number itself varies and is checked only for being digits.
    EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]+: OSIL_Assert\\(x>0\\): FILE: Main LINE: 12\r\n")))
        << line;
}

TEST_F(AssertReport, MacroReportsOnlyFailedConditions) {
    int value = 1;
    OSIL_ASSERT(value == 1);
    EXPECT_TRUE(reports.empty());
    OSIL_ASSERT(value == 2);
    ASSERT_EQ(reports.size(), 1u);
    // The report quotes the condition's source text. The file path after it depends on the build,
    // so only the part up to it is compared.
    EXPECT_NE(reports[0].find(L"OSIL_Assert(value == 2): FILE: "), std::wstring::npos);
}

TEST_F(AssertReport, OverlongReportIsCutButStaysOneLine) {
    const std::string expression(5000, 'e');
    OSIL_Assert(expression.c_str(), "File", 1);
    ASSERT_EQ(reports.size(), 1u);
    // The 2047 characters include the closing CR and LF, which leaves 2045 for the text before
    // them. The cut must therefore shorten the text and still append the line end.
    EXPECT_EQ(reports[0].size(), 2047u);
    EXPECT_EQ(reports[0].substr(reports[0].size() - 2), L"\r\n");
    EXPECT_EQ(reports[0].find(L'\n'), reports[0].size() - 1);
}
