// Control characters of a text shown as escapes, so that the text stays on one line of a log or a
// message whoever chose it.
#pragma once

#include <string>
#include <string_view>

namespace DidaruzuDovodoro::OSIL {

// CR and LF as \r and \n, a backslash doubled, every other control character (C0, DEL, C1) as
// \xNN; everything else as it is.
std::wstring escapeControlCharacters(std::wstring_view text);
// The same for UTF-8 (invalid sequences shown as U+FFFD).
std::string escapeControlCharacters(std::string_view utf8);

// Whether the text holds a control character (C0, DEL, C1): one that escapeControlCharacters
// escapes. A name with one is no name a file or an entry may carry.
bool hasControlCharacters(std::wstring_view text);
// The same for UTF-8 (an invalid sequence is none).
bool hasControlCharacters(std::string_view utf8);

} // namespace DidaruzuDovodoro::OSIL
