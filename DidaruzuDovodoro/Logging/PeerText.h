// Text from outside the process (a peer's request, a client's value) as a log line may show it:
// one line, bounded in length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace DidaruzuDovodoro {

// Characters of outside text kept in one log line unless a caller asks for another bound.
constexpr std::size_t PEER_TEXT_LOG_LIMIT = 1024;

// CR and LF as \r and \n, a backslash doubled, every other control character (C0, DEL, C1) as
// \xNN, so that the text can neither end its log line nor forge the next one. A text longer than
// `limit` characters is cut there and " [... N characters]" (N its whole length) appended.
std::wstring loggablePeerText(std::wstring_view text, std::size_t limit = PEER_TEXT_LOG_LIMIT);
// The same for UTF-8 (invalid sequences shown as U+FFFD).
std::wstring loggablePeerText(std::string_view utf8, std::size_t limit = PEER_TEXT_LOG_LIMIT);

} // namespace DidaruzuDovodoro
