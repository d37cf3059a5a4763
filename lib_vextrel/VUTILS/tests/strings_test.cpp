// String search, tokenizers, split and the number-word scanner.
#include "lib_vextrel/VUTILS/STR.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> tokens(std::string text, const char* delimiters) {
    std::vector<std::string> result;
    char* save = nullptr;
    for (char* token = STR_strtok_r(text.data(), delimiters, &save); token != nullptr;
         token = STR_strtok_r(nullptr, delimiters, &save))
        result.emplace_back(token);
    return result;
}

TEST(StrTokTest, Table) {
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {",,a,,b", ",", {"a", "b"}},
        {"a b\tc", " \t", {"a", "b", "c"}},
        {",,,", ",", {}},
        {"", ",", {}},
        {"whole, text", "", {"whole, text"}},
        {"whole", nullptr, {"whole"}},
        {"a,", ",", {"a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, tokens(c.text, c.delimiters)) << c.text;
    // The delimiters after a token are overwritten and the save pointer skips them.
    char text[] = "ab;;cd";
    char* save = nullptr;
    EXPECT_STREQ("ab", STR_strtok_r(text, ";", &save));
    EXPECT_EQ(text + 4, save);
    EXPECT_EQ(0, text[2]);
    EXPECT_EQ(0, text[3]);
    EXPECT_STREQ("cd", STR_strtok_r(nullptr, ";", &save));
    EXPECT_EQ(nullptr, save);
    EXPECT_EQ(nullptr, STR_strtok_r(nullptr, ";", &save));
}

TEST(StrTokTest, WideFormAndSearches) {
    wchar_t text[] = L"x||y";
    wchar_t* save = nullptr;
    EXPECT_STREQ(L"x", STR_wcstok_r(text, L"|", &save));
    EXPECT_STREQ(L"y", STR_wcstok_r(nullptr, L"|", &save));
    EXPECT_EQ(nullptr, STR_wcstok_r(nullptr, L"|", &save));

    const wchar_t* hay = L"The Main STREET";
    EXPECT_EQ(hay + 9, STR_wcsistr(hay, L"street"));
    EXPECT_EQ(nullptr, STR_wcsistr(hay, L"avenue"));
    EXPECT_EQ(nullptr, STR_wcsistr(hay, L""));
    EXPECT_EQ(nullptr, STR_wcsistr(L"ab", L"abc"));
    const char* narrow = "Task.VAF";
    EXPECT_EQ(narrow + 5, STR_stristr(narrow, "vaf"));
    EXPECT_EQ(nullptr, STR_stristr(narrow, ""));
}

TEST(StrSplitTest, Table) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a,b", {"a", "b"}},     {"a,,b", {"a", "", "b"}}, {"", {""}},
        {"a,b;c,d", {"a", "b"}}, {"a,", {"a", ""}},        {";a", {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out = {"stale"};
        STR_split(c.text, ",", ";", &out);
        EXPECT_EQ(c.expected, out) << c.text;
    }
}

TEST(ScanNumberWordTest, Table) {
    struct Case {
        const wchar_t* text;
        bool number;
        int32_t decimal;
        size_t advance; // where the cursor ends
    };
    const std::vector<Case> cases = {
        {L"3.14 next", true, 1, 0},    {L"-12", true, 0, 0},      {L"1,000 x", false, 0, 5},
        {L"1.2.3 x", false, 0, 5},     {L"", true, 0, 0},         {L"abc def", false, 0, 3},
        {L"12. end", true, 0, 0},      {L"4b<RP>x", false, 0, 2}, {L"+7,", true, 0, 0},
        {L"x1<nope>y z", false, 0, 9},
    };
    for (const Case& c : cases) {
        const wchar_t* cursor = c.text;
        int32_t decimal = -1;
        EXPECT_EQ(c.number, TEXT_scanNumberWord(&cursor, &decimal)) << c.text;
        EXPECT_EQ(c.decimal, decimal) << c.text;
        EXPECT_EQ(c.advance, static_cast<size_t>(cursor - c.text)) << c.text;
    }
    EXPECT_TRUE(TEXT_startsWithTag(L"< /spell >rest"));
    EXPECT_FALSE(TEXT_startsWithTag(L"<nope>"));
    EXPECT_FALSE(TEXT_startsWithTag(L"RP"));
}

} // namespace
