// Text parsing of the configuration family: numbers as the C library's "%f" and atoi read them,
// and the fields of the host and service tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Vextrel::Config {

// The leading decimal number of text as scanf("%f") reads it (white space, sign, digits, fraction,
// exponent, inf, nan), independent of the locale; false when there is none.
bool parseFloat(std::string_view text, float& value);
// The leading number for a list element: 0 when there is none.
float leadingFloat(std::string_view text);
int leadingInt(std::string_view text);

// Parts of text between separators, empty parts kept ("a::b" gives a, "", b); the empty text gives
// one empty part.
std::vector<std::wstring> splitFields(std::wstring_view text, wchar_t separator);
// Entries of a table text: parts between separators, empty parts dropped.
std::vector<std::wstring> splitEntries(std::wstring_view text, wchar_t separator);
std::wstring joinFields(const std::vector<std::wstring>& parts, wchar_t separator);

} // namespace Vextrel::Config
