// Text helpers of the OS layer: UTF-8 / UTF-16 conversion, case, search, replace, split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

constexpr unsigned CODE_PAGE_UTF8 = 65001;
constexpr unsigned CODE_PAGE_WINDOWS_1252 = 1252;

// UTF-8 (or Windows-1252) <-> wide text. Invalid input sequences become U+FFFD, as the OS
// conversion does; a character Windows-1252 cannot hold is written as "?". Other code pages are
// read as UTF-8.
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

// Case mapping of the current C locale, character by character; the length never changes.
std::string toLower(const std::string& text);
std::string toLower(const char* text);
std::wstring toLower(const std::wstring& text);
std::wstring toLower(const wchar_t* text);
// Writes the lower-case copy of source and a terminating zero; destination holds strlen(source) + 1.
char* toLower(const char* source, char* destination);
wchar_t* toLower(const wchar_t* source, wchar_t* destination);
std::string toUpper(const std::string& text);
std::wstring toUpper(const std::wstring& text);

// The C library's case-insensitive comparison of narrow texts: negative, 0 or positive.
int compareNoCase(const char* a, const char* b);
int compareNoCase(const std::string& a, const std::string& b);

// First position in text where toFind occurs without regard to case; null when there is none or
// toFind is empty.
const char* findNoCase(const char* text, const char* toFind);

// The text with &, <, >, " and ' written as entities, for XML and HTML text and attribute values.
std::string escapeMarkup(const std::string& text);

// Non-overlapping occurrences of pattern; 0 for an empty pattern.
std::size_t countOccurrences(const std::string& text, const std::string& pattern);
std::size_t countOccurrences(const std::wstring& text, const std::wstring& pattern);

// Replaces every occurrence in place, never searching the inserted text again; returns the count.
// An empty pattern throws std::invalid_argument("empty pattern").
std::size_t replaceAll(std::string& text, const std::string& pattern, const std::string& replacement);
std::size_t replaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);
// The same, matching without regard to case (toLower); an empty pattern changes nothing.
std::size_t replaceAllNoCase(std::string& text, const std::string& pattern, const std::string& replacement);
std::size_t replaceAllNoCase(std::wstring& text, const std::wstring& pattern,
                             const std::wstring& replacement);

// Parts between separators: "a,,b" gives a, "", b; a trailing separator adds no empty part; an
// empty text gives no part. An empty separator gives the whole text as the one part.
std::vector<std::string> splitString(const std::string& text, const std::string& separator);
std::vector<std::wstring> splitString(const std::wstring& text, const std::wstring& separator);

// The leading decimal integer of the text as the C library's atoi reads it (leading white space,
// an optional sign, digits); 0 when there is none; out-of-range values saturate to 32 bits.
int32_t parseLeadingInteger(std::wstring_view text);

// The 32-bit key of a text: h = h * 53 + c over its UTF-16 code units (modulo 2^32), up to the
// end or a first zero unit. "abc" gives 277766, the empty text 0.
uint32_t hashText(std::wstring_view text);
// hashText in unsigned decimal ("277766").
std::wstring hashTextToDecimal(std::wstring_view text);

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hexDigitValue(char32_t c) {
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A') + 10;
    return -1;
}

} // namespace DidaruzuDovodoro::OSIL
