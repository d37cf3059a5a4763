// Values of the kernel's meminfo file ("MemTotal:   16315880 kB").
#pragma once

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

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

} // namespace DidaruzuDovodoro::OSIL
