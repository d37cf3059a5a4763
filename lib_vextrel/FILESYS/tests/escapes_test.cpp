// The "$" escapes of file names: the table, sizes, round trips and refused texts.
#include "lib_vextrel/FILESYS/FILESYS.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring escape(const std::wstring& text) {
    uint32_t size = 0;
    EXPECT_EQ(nullptr, FILESYS_escapeName(nullptr, text.c_str(), &size));
    std::wstring out(size, L'?');
    EXPECT_NE(nullptr, FILESYS_escapeName(out.data(), text.c_str(), &size));
    EXPECT_EQ(out.size(), size);
    out.resize(size - 1);
    return out;
}

TEST(EscapesTest, Table) {
    struct Case {
        std::wstring text;
        std::wstring escaped;
    };
    const Case cases[] = {
        {L"a*b", L"a$Ab"},
        {L"\u00e9", L"$22"},
        {L"C:\\x/y", L"C$C$Bx$Sy"},
        {L"\"<>?|", L"$D$L$G$Q$V"},
        {L"a b+c#d$e'f;g-h&i%j@k!l", L"a$_b$Uc$Wd$$e$Zf$Jg$Hh$Ni$Mj$Kk$El"},
        {L"\t\n", L"$T$R"},
        {L"\u00e0\u00e7\u00e8\u00eb\u00ec\u00f1\u00d1", L"$11$18$21$24$31$36$37"},
        {L"\u00f2\u00f8\u00f9\u00fe", L"$41$47$51$56"},
        {L"~`()={}[]", L"$61$62$63$64$65$66$67$68$69"},
        {L"Plain_Name.09", L"Plain_Name.09"},
        {L"\u00ff\u00c9", L"\u00ff\u00c9"}, // not in the table
        {L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.escaped, escape(c.text));
        EXPECT_EQ(c.escaped, FILESYS_escapedName(c.text));
        uint32_t size = 0;
        FILESYS_unescapeName(nullptr, c.escaped.c_str(), &size);
        EXPECT_EQ(c.text.size() + 1, size);
        std::wstring back(size, L'?');
        ASSERT_NE(nullptr, FILESYS_unescapeName(back.data(), c.escaped.c_str(), &size));
        EXPECT_EQ(c.text, std::wstring(back.c_str()));
    }
}

TEST(EscapesTest, EveryTableCharacterRoundTrips) {
    std::wstring all = L"*\\:\"><?/+|# $';-&%@!\t\n~`()={}[]";
    for (wchar_t c = 0xE0; c <= 0xFE; ++c) // every Latin-1 letter from 0xE0 on is in the table
        all += c;
    all += wchar_t(0xD1);
    const std::wstring escaped = escape(all);
    EXPECT_EQ(std::wstring::npos, escaped.find_first_not_of(L"$ABCDGLQSUVW_ZJHNMKETR0123456789"));
    uint32_t size = static_cast<uint32_t>(all.size() + 1);
    std::wstring back(size, L'?');
    ASSERT_NE(nullptr, FILESYS_unescapeName(back.data(), escaped.c_str(), &size));
    EXPECT_EQ(all, std::wstring(back.c_str()));
}

TEST(EscapesTest, RefusedTextsAndSmallBuffers) {
    wchar_t out[16];
    uint32_t size = 16;
    EXPECT_EQ(nullptr, FILESYS_unescapeName(out, L"abc$", &size));
    EXPECT_EQ(nullptr, FILESYS_unescapeName(out, L"abc$2", &size));
    size = 16;
    EXPECT_EQ(nullptr, FILESYS_unescapeName(out, L"$99", &size));
    EXPECT_EQ(0u, size);
    size = 16;
    EXPECT_EQ(nullptr, FILESYS_unescapeName(out, L"a$Yb", &size));
    EXPECT_EQ(0u, size);
    size = 16;
    EXPECT_EQ(nullptr, FILESYS_unescapeName(out, nullptr, &size));
    // A buffer one short gets the size.
    size = 3;
    EXPECT_EQ(nullptr, FILESYS_escapeName(out, L"a*", &size));
    EXPECT_EQ(4u, size);
    size = 2;
    EXPECT_EQ(nullptr, FILESYS_unescapeName(out, L"a$A", &size));
    EXPECT_EQ(3u, size);
    size = 1;
    ASSERT_NE(nullptr, FILESYS_unescapeName(out, L"", &size));
    EXPECT_EQ(1u, size);
    EXPECT_STREQ(L"", out);
}

TEST(EscapesTest, NarrowForms) {
    uint32_t size = 0;
    const char* text = "\xc3\xa9*x"; // é*x
    EXPECT_EQ(nullptr, FILESYS_escapeNameA(nullptr, text, &size));
    EXPECT_EQ(4u + 4 * 3 + 5, size); // 4 bytes, 3 added characters
    char out[64];
    size = sizeof out;
    ASSERT_NE(nullptr, FILESYS_escapeNameA(out, text, &size));
    EXPECT_STREQ("$22$Ax", out);
    EXPECT_EQ(7u, size);
    size = 3;
    EXPECT_EQ(nullptr, FILESYS_escapeNameA(out, text, &size));
    EXPECT_EQ(7u, size);
    // The wide work buffer holds 148 escaped characters.
    const std::string longest(74, '*');
    char big[512];
    size = sizeof big;
    EXPECT_NE(nullptr, FILESYS_escapeNameA(big, longest.c_str(), &size));
    size = sizeof big;
    EXPECT_EQ(nullptr, FILESYS_escapeNameA(big, (longest + "*").c_str(), &size));

    ASSERT_TRUE(FILESYS_unescapedSizeA("$22$Ax", &size));
    EXPECT_EQ(5u, size); // é (2 bytes), *, x and the terminator
    EXPECT_FALSE(FILESYS_unescapedSizeA("x$", &size));
}

} // namespace
