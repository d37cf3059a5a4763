// Lines of a text read in binary: split at line feeds, a carriage return before the feed dropped,
// as reading in text mode gives them; no empty line after a final feed.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

inline std::vector<std::string> splitLines(std::string_view content,
                                           std::size_t maxLines = std::numeric_limits<std::size_t>::max()) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size() && lines.size() < maxLines) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace DidaruzuDovodoro::OSIL
