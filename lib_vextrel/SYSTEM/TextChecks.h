// Checks of UTF-8 text that the conversions of the foundation (which replace, never fail) leave out.
#pragma once

#include <stddef.h>

#include <string_view>

namespace Vextrel::Fldbug {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text);
// The length of text without a multi-byte sequence cut off at its end.
size_t utf8CompletePrefix(std::string_view text);

} // namespace Vextrel::Fldbug
