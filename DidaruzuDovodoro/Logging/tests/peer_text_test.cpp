// Outside text in log lines: escaped to one line and bounded.
#include "DidaruzuDovodoro/Logging/PeerText.h"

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
