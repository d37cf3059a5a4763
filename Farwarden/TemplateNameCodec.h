// The voice client's template file-name code: 63 escapable characters written as "$" and a one-
// or two-character code. Both sides of the system name template files with this one table.
#pragma once
#include <optional>
#include <string>

namespace TemplateNameCodec {

struct Entry {
    char16_t character;
    char16_t first;  // non-digit for a one-character code
    char16_t second; // '0' for a one-character code
};
constexpr int ENTRY_COUNT = 63;
const Entry* table();

std::u16string encode(const std::u16string& phrase);
// Null for a name that breaks the code ("$" at the end, a digit code without its second
// character, a code of no escapable character).
std::optional<std::u16string> decode(const std::u16string& name);

} // namespace TemplateNameCodec
