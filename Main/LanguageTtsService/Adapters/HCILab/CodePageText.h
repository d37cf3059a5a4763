// Wide text in an 8-bit Windows code page (CP949, CP932 ...) through iconv, for engines that read
// code-page text. A character the code page lacks becomes '?', as the Windows conversion does.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>

namespace DidaruzuDovodoro::Language {

// The bytes without terminator; nullopt when iconv does not know the code page.
inline std::optional<std::string> toCodePage(const std::wstring& text, const char* codePage) {
    iconv_t cd = ::iconv_open(codePage, "WCHAR_T");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t c : text) {
        char* in = reinterpret_cast<char*>(&c);
        size_t inLeft = sizeof c;
        char bytes[16];
        char* outPtr = bytes;
        size_t outLeft = sizeof bytes;
        if (::iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out.push_back('?');
            continue;
        }
        out.append(bytes, static_cast<size_t>(outPtr - bytes));
    }
    ::iconv_close(cd);
    return out;
}

} // namespace DidaruzuDovodoro::Language
