// Number formats of the module proxy's and loader's log lines.
#pragma once

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::ModuleText {

// "0x" followed by lower-case hexadecimal digits.
inline std::wstring hex(uint32_t value) {
    return fmt::format(L"0x{:x}", value);
}

// Lower-case hexadecimal with "0x", except that zero prints as "0".
inline std::wstring hexOrZero(uint32_t value) {
    return value == 0 ? std::wstring(L"0") : hex(value);
}

inline std::wstring decimal(long long value) {
    return fmt::format(L"{}", value);
}

} // namespace DidaruzuDovodoro::ModuleText
