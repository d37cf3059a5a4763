// Values of the kernel's meminfo file ("MemTotal:   16315880 kB").
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

namespace DidaruzuDovodoro::OSIL {

// The text after a meminfo name's colon: "123 kB" gives 123 * 1024 (saturated), a value without a
// unit is bytes; false for anything else.
inline bool parseMeminfoValue(const std::string& rest, uint64_t& bytes) {
    std::istringstream in(rest);
    uint64_t value = 0;
    std::string unit;
    if (!(in >> value))
        return false;
    in >> unit;
    if (unit.empty()) {
        bytes = value;
        return true;
    }
    if (unit != "kB")
        return false;
    bytes = value > std::numeric_limits<uint64_t>::max() / 1024 ? std::numeric_limits<uint64_t>::max()
                                                                : value * 1024;
    return true;
}

// The value of the line "<name>:" of a meminfo text (the whole file); false when no line has that
// name or its value does not parse.
inline bool findMeminfoValue(const std::string& text, std::string_view name, uint64_t& bytes) {
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
            return parseMeminfoValue(std::string(line.substr(name.size() + 1)), bytes);
        start = end + 1;
    }
    return false;
}

} // namespace DidaruzuDovodoro::OSIL
