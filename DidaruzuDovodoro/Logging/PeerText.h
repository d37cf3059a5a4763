// Text from outside the process (a peer's request, a client's value) as a log line may show it:
// one line, bounded in length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace DidaruzuDovodoro {

// Characters of outside text kept in one log line unless a caller asks for another bound.
constexpr std::size_t PEER_TEXT_LOG_LIMIT = 1024;
// Lines of one outside text (loggablePeerLines) kept unless a caller asks for another bound.
constexpr std::size_t PEER_TEXT_LOG_LINES = 200;

// CR and LF as \r and \n, a backslash doubled, every other control character (C0, DEL, C1) as
// \xNN, so that the text can neither end its log line nor forge the next one. A text longer than
// `limit` characters is cut there and " [... N characters]" (N its whole length) appended.
std::wstring loggablePeerText(std::wstring_view text, std::size_t limit = PEER_TEXT_LOG_LIMIT);
// The same for UTF-8 (invalid sequences shown as U+FFFD).
std::wstring loggablePeerText(std::string_view utf8, std::size_t limit = PEER_TEXT_LOG_LIMIT);

// The same as UTF-8, for log lines written as narrow text.
std::string loggablePeerTextUtf8(std::wstring_view text, std::size_t limit = PEER_TEXT_LOG_LIMIT);
std::string loggablePeerTextUtf8(std::string_view utf8, std::size_t limit = PEER_TEXT_LOG_LIMIT);

// A UTF-8 text of many lines (a Python traceback, a server's reply) as lines to log one by one:
// split at CR LF, LF and CR, each line escaped and cut at `limit` as above. A line break that ends
// the text makes no empty last line; an empty text is one empty line. Of more than `maxLines`
// lines the first and the last are kept, "[... N lines]" (N those left out) between them, so that
// maxLines lines (at least 3) are given.
std::vector<std::wstring> loggablePeerLines(std::string_view utf8, std::size_t limit = PEER_TEXT_LOG_LIMIT,
                                            std::size_t maxLines = PEER_TEXT_LOG_LINES);

} // namespace DidaruzuDovodoro
