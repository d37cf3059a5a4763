// Text helpers of the OS layer: UTF-8 / UTF-16 conversion, case, search, replace, split.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

constexpr unsigned CODE_PAGE_UTF8 = 65001;

// UTF-8 <-> wide text. Invalid input sequences become U+FFFD, as the OS conversion does.
std::string narrow(const std::wstring& text, unsigned codePage = CODE_PAGE_UTF8);
std::wstring widen(const std::string& text, unsigned codePage = CODE_PAGE_UTF8);

// Wide text <-> UTF-16 code units, for places that count, hash, store or send UTF-16.
std::u16string toUtf16(std::wstring_view text);
std::wstring fromUtf16(std::u16string_view text);
// UTF-16LE bytes of the text (no terminator), and back; an odd trailing byte is ignored.
std::string toUtf16LEBytes(std::wstring_view text);
std::wstring fromUtf16LEBytes(std::string_view bytes);

// Case-insensitive comparison of names that the system compares without case (registry keys
// and values, configuration parameters, file names): simple one-to-one case folding.
wchar_t foldCase(wchar_t c);
std::wstring foldCase(std::wstring_view text);
bool equalsNoCase(std::wstring_view a, std::wstring_view b);
int compareNoCase(std::wstring_view a, std::wstring_view b);

} // namespace DidaruzuDovodoro::OSIL
