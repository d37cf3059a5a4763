// Outside text in log lines: escaped to one line and bounded.
#include "DidaruzuDovodoro/Logging/PeerText.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

using DidaruzuDovodoro::loggablePeerText;

TEST(PeerText, EscapesEverythingThatCouldEndOrForgeALine) {
    const struct {
        std::wstring in;
        std::wstring out;
    } cases[] = {
        {L"plain text", L"plain text"},
        {L"x\r\n12:00:00.000 -- ERROR forged", L"x\\r\\n12:00:00.000 -- ERROR forged"},
        {L"back\\slash", L"back\\\\slash"},
        {std::wstring(L"nul\0tab\tesc\x1B", 12), L"nul\\x00tab\\x09esc\\x1B"},
        {L"del\x7F c1\x85 nbsp\xA0", L"del\\x7F c1\\x85 nbsp\xA0"},
        {L"\u2028 stays", L"\u2028 stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loggablePeerText(std::wstring_view(c.in)), c.out);
}

TEST(PeerText, CutsLongTextsAndSaysHowLongTheyWere) {
    EXPECT_EQ(loggablePeerText(std::wstring_view(L"abcdef"), 4), L"abcd [... 6 characters]");
    EXPECT_EQ(loggablePeerText(std::wstring_view(L"abcd"), 4), L"abcd");
    const std::string megabyte(1 << 20, 'A');
    const std::wstring logged = loggablePeerText(std::string_view(megabyte));
    EXPECT_EQ(logged,
              std::wstring(DidaruzuDovodoro::PEER_TEXT_LOG_LIMIT, L'A') + L" [... 1048576 characters]");
}

TEST(PeerText, ReadsUtf8AndShowsInvalidBytesAsReplacement) {
    EXPECT_EQ(loggablePeerText(std::string_view("caf\xC3\xA9\n")), L"caf\u00E9\\n");
    EXPECT_EQ(loggablePeerText(std::string_view("bad\xFF")), L"bad\uFFFD");
}

TEST(PeerText, GivesTheSameEscapedTextAsUtf8) {
    using DidaruzuDovodoro::loggablePeerTextUtf8;
    const struct {
        std::string in;
        std::size_t limit;
        std::string out;
    } cases[] = {
        {"caf\xC3\xA9\r\n12:00:00.000 -- ERROR forged", 1024,
         "caf\xC3\xA9\\r\\n12:00:00.000 -- ERROR forged"},
        {"esc\x1B[31m del\x7F c1\xC2\x85 back\\", 1024, "esc\\x1B[31m del\\x7F c1\\x85 back\\\\"},
        {"bad\xFF", 1024, "bad\xEF\xBF\xBD"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9 [... 3 characters]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loggablePeerTextUtf8(std::string_view(c.in), c.limit), c.out) << c.in;
        const std::wstring wide = DidaruzuDovodoro::OSIL::widen(c.in);
        EXPECT_EQ(loggablePeerTextUtf8(std::wstring_view(wide), c.limit), c.out) << c.in;
    }
}

TEST(PeerText, SplitsATextOfManyLinesIntoEscapedLines) {
    using DidaruzuDovodoro::loggablePeerLines;
    using Lines = std::vector<std::wstring>;
    const struct {
        std::string in;
        Lines out;
    } cases[] = {
        {"", {L""}},
        {"one line", {L"one line"}},
        {"ends with a break\n", {L"ends with a break"}},
        {"Failed\nTraceback (most recent call last):\n  File \"a.py\", line 3, in f\nValueError: x\n",
         {L"Failed", L"Traceback (most recent call last):", L"  File \"a.py\", line 3, in f",
          L"ValueError: x"}},
        {"cr lf\r\nlone cr\rlf\n\nempty above", {L"cr lf", L"lone cr", L"lf", L"", L"empty above"}},
        {"esc\x1B[2J tab\t bell\a\n12:00:00.000 -- ERROR forged",
         {L"esc\\x1B[2J tab\\x09 bell\\x07", L"12:00:00.000 -- ERROR forged"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loggablePeerLines(c.in), c.out) << c.in;
    EXPECT_EQ(loggablePeerLines("abcdef\nxy", 4), (Lines{L"abcd [... 6 characters]", L"xy"}));
}

TEST(PeerText, KeepsTheFirstAndLastLinesOfALongText) {
    using DidaruzuDovodoro::loggablePeerLines;
    std::string text;
    for (int i = 1; i <= 10; ++i)
        text += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(loggablePeerLines(text, 1024, 5),
              (std::vector<std::wstring>{L"line 1", L"line 2", L"[... 6 lines]", L"line 9", L"line 10"}));
    EXPECT_EQ(loggablePeerLines(text, 1024, 10).size(), 10u);
    EXPECT_EQ(loggablePeerLines(text, 1024, 10).back(), L"line 10");
    const std::vector<std::wstring> flood = loggablePeerLines(std::string(1 << 20, '\n'));
    ASSERT_EQ(flood.size(), DidaruzuDovodoro::PEER_TEXT_LOG_LINES);
    EXPECT_EQ(flood[99], L"[... 1048377 lines]");
}
