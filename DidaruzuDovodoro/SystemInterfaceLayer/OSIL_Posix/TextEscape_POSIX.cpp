/*
 * Rewrites carriage returns, line feeds, backslashes and other control characters as visible
 * escapes, and tests whether text holds control characters. The wide-character functions do the
 * work; the UTF-8 overloads widen their input, call those and, when escaping, narrow the result
 * back.
 */
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

namespace DidaruzuDovodoro::OSIL {

namespace {

bool isControlCharacter(wchar_t c) {
    return (c >= 0 && c < 0x20) || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

} // namespace

std::wstring escapeControlCharacters(std::wstring_view text) {
    static const wchar_t HEX[] = L"0123456789ABCDEF";
    std::wstring out;
    out.reserve(text.size() + 16);
    for (const wchar_t c : text) {
        if (c == L'\r') {
            out += L"\\r";
        } else if (c == L'\n') {
            out += L"\\n";
        } else if (c == L'\\') {
            // Doubled so that a backslash followed by n in the input stays distinct from an
            // escaped line feed.
            out += L"\\\\";
        } else if (isControlCharacter(c)) {
            out += L"\\x";
            // Two digits are enough because control characters end below 0xA0; a tab becomes \x09.
            out += HEX[(c >> 4) & 0xF];
            out += HEX[c & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string escapeControlCharacters(std::string_view utf8) {
    return narrow(escapeControlCharacters(std::wstring_view(widen(std::string(utf8)))));
}

bool hasControlCharacters(std::wstring_view text) {
    for (const wchar_t c : text) {
        if (isControlCharacter(c))
            return true;
    }
    return false;
}

bool hasControlCharacters(std::string_view utf8) {
    return hasControlCharacters(std::wstring_view(widen(std::string(utf8))));
}

} // namespace DidaruzuDovodoro::OSIL
