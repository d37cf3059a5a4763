// Growable arrays and strings with the hidden header, and the text utilities.
#include "lib_vextrel/VUTILS/TextBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TextBufferTest, WideStringAppendsCountTheTerminator) {
    wchar_t* text = VUTILS_wstrAppend(nullptr, L"ab", 2);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(3, VUTILS_arrayCount(text));
    text = VUTILS_wstrAppend(text, L"cdef", 2);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(L"abcd", text);
    EXPECT_EQ(5, VUTILS_arrayCount(text));
    text = VUTILS_wstrAppend(text, L"-whole", -1);
    EXPECT_STREQ(L"abcd-whole", text);
    // A null text with no length changes nothing; on a null array it gives an empty string.
    EXPECT_EQ(text, VUTILS_wstrAppend(text, nullptr, 0));
    EXPECT_EQ(11, VUTILS_arrayCount(text));
    VUTILS_arrayFree(text);
    wchar_t* empty = VUTILS_wstrAppend(nullptr, nullptr, -1);
    ASSERT_NE(nullptr, empty);
    EXPECT_STREQ(L"", empty);
    EXPECT_EQ(1, VUTILS_arrayCount(empty));
    VUTILS_arrayFree(empty);
}

TEST(TextBufferTest, ArrayGrowsInStepsAndClears) {
    auto* numbers = static_cast<int32_t*>(VUTILS_arrayCreate(sizeof(int32_t), 4));
    ASSERT_NE(nullptr, numbers);
    for (int32_t i = 0; i < 10; ++i) {
        numbers = static_cast<int32_t*>(VUTILS_arrayAppend(numbers, &i, 1));
        ASSERT_NE(nullptr, numbers);
    }
    EXPECT_EQ(10, VUTILS_arrayCount(numbers));
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(i, numbers[i]);
    numbers = static_cast<int32_t*>(VUTILS_arrayAppend(numbers, nullptr, 2));
    EXPECT_EQ(0, numbers[11]);
    VUTILS_arrayClear(numbers);
    EXPECT_EQ(0, VUTILS_arrayCount(numbers));
    VUTILS_arrayFree(numbers);
    VUTILS_arrayFree(nullptr);
    VUTILS_arrayClear(nullptr);
}

TEST(TextBufferTest, AppendsThatWouldWrapTheCountFailAndKeepTheArray) {
    // 65534 characters plus the terminator fill the 16-bit count.
    char* text = nullptr;
    const std::string block(32767, 'x');
    text = VUTILS_strAppend(text, block.c_str(), 32767);
    ASSERT_NE(nullptr, text);
    text = VUTILS_strAppend(text, block.c_str(), 32767);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(65535, VUTILS_arrayCount(text));
    EXPECT_EQ(65534u, std::strlen(text));
    // One more character would make the count 65536, which reads back as 0.
    EXPECT_EQ(nullptr, VUTILS_strAppend(text, "y", 1));
    EXPECT_EQ(65535, VUTILS_arrayCount(text));
    EXPECT_EQ(65534u, std::strlen(text));
    VUTILS_arrayFree(text);

    auto* words = static_cast<uint16_t*>(VUTILS_arrayCreate(2, 60000));
    ASSERT_NE(nullptr, words);
    words = static_cast<uint16_t*>(VUTILS_arrayAppend(words, nullptr, 30000));
    words = static_cast<uint16_t*>(VUTILS_arrayAppend(words, nullptr, 30000));
    ASSERT_NE(nullptr, words);
    EXPECT_EQ(nullptr, VUTILS_arrayAppend(words, nullptr, 6000));
    EXPECT_EQ(60000, VUTILS_arrayCount(words));
    // Growth past the last step of 60000 is held at the 16-bit capacity.
    words = static_cast<uint16_t*>(VUTILS_arrayAppend(words, nullptr, 5535));
    ASSERT_NE(nullptr, words);
    EXPECT_EQ(65535, VUTILS_arrayCount(words));
    words[65534] = 7; // inside the block (checked under ASan)
    VUTILS_arrayFree(words);
}

TEST(TextBufferTest, OverlappingCopyAndLineEnds) {
    char buffer[32] = "0123456789abcdef";
    VUTILS_memCopy(buffer + 4, buffer, 10);
    EXPECT_EQ(std::string("01230123456789ef"), std::string(buffer, 16));
    char back[32] = "0123456789abcdef";
    VUTILS_memCopy(back, back + 4, 10);
    EXPECT_EQ(std::string("456789abcdabcdef"), std::string(back, 16));

    char line[] = "text\r\n\n";
    EXPECT_STREQ("text", VUTILS_trimLineEnd(line, nullptr));
    char part[] = "ab\r\ncd";
    VUTILS_trimLineEnd(part, part + 4);
    EXPECT_STREQ("ab", part);
}

TEST(TextBufferTest, DelimiterAtLevelZeroOutsideQuotes) {
    const char* text = "f(a,b) \"x,y\" [c,{d,e}], tail";
    const char* found = VUTILS_findDelimiter(text, 0, nullptr, ',', 0);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(std::string(", tail"), found);
    // Brackets ignored: the first comma outside quotes.
    EXPECT_EQ(text + 3, VUTILS_findDelimiter(text, VUTILS_FIND_IGNORE_BRACKETS, nullptr, ',', 0));
    // No delimiter: with a zero delimiter the terminator is the answer, else null.
    EXPECT_EQ(text + std::strlen(text), VUTILS_findDelimiter(text, 0, nullptr, ';', 0));
    EXPECT_EQ(nullptr, VUTILS_findDelimiter(text, 0, nullptr, ';', ':'));
    // The stop pointer ends the walk.
    EXPECT_EQ(nullptr, VUTILS_findDelimiter(text, 0, text + 10, ',', ';'));
    // Backward from the end: the last comma at level 0.
    const wchar_t* wide = L"(p,q),r,s(t,u)";
    const wchar_t* last = wide + std::wcslen(wide) - 1;
    EXPECT_EQ(wide + 7, VUTILS_wfindDelimiter(last, VUTILS_FIND_BACKWARD, wide, L',', 0));
}

TEST(TextBufferTest, EscapeTable) {
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"a\\nb", "a\nb"},    {"\\t\\r\\f", "\t\r\f"}, {"q\\\"q", "q\"q"}, {"\\'\\\\", "'\\"},
        {"\\x41\\x4a", "AJ"}, {"\\x00", "\xff"},       {"\\065B", "AB"},   {"\\0", "\xff"},
        {"\\xZ1", "\\xZ1"},   {"\\q", "\\q"},          {"end\\", "end\\"}, {"\\1234", "{4"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        VUTILS_decodeEscapes(text.data());
        EXPECT_EQ(c.out, std::string(text.c_str())) << c.in;
    }
    wchar_t wide[] = L"\\x41\\t\\065";
    uint32_t count = 0;
    VUTILS_wdecodeEscapes(wide, &count);
    EXPECT_STREQ(L"A\tA", wide);
    EXPECT_EQ(3u, count);
}

} // namespace
