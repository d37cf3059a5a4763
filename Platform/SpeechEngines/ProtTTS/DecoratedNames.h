// Decorated entry-point names ("?Name@@...") and the plain C identifiers that stand for them in
// ELF libraries: GNU tools read "@@" in a symbol name as a version, so such names cannot be exported.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace DidaruzuDovodoro::Platform::SpeechEngines {

// Every character outside [A-Za-z0-9_] becomes "_x" followed by its code in two upper-case hex digits.
inline std::string mapDecoratedName(std::string_view name) {
    std::string out;
    out.reserve(name.size() * 2);
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_') {
            out.push_back(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "_x%02X", u);
            out += hex;
        }
    }
    return out;
}

} // namespace DidaruzuDovodoro::Platform::SpeechEngines
