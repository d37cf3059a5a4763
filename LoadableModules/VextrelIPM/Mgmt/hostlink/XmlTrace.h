// The lines of the host link's XML trace: a document with its CDATA, credential elements and
// attributes and secret-named properties removed on the parsed document, then cut into lines of
// at most 256 bytes (prefix included, never inside a character).
#pragma once

#include <string>
#include <vector>

namespace Vextrel::HostLink {

inline constexpr size_t TRACE_LINE_LIMIT = 256;

// prefix: "<<" sent, ">>" received. Empty text gives the one line "The string containing the xml
// is empty"; text that is not one well-formed document gives one line naming only its size.
std::vector<std::string> xmlTraceLines(const std::string& document, const std::string& prefix);

// The longest prefix of text of at most limit bytes that ends on a UTF-8 character boundary.
size_t utf8Cut(const std::string& text, size_t limit);

} // namespace Vextrel::HostLink
