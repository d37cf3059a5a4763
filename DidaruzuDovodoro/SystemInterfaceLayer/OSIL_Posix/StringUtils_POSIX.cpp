// UTF conversions, case folding and mapping, search, replace and split.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cctype>
#include <cstring>
#include <cwctype>
#include <stdexcept>
#include <strings.h>

namespace DidaruzuDovodoro::OSIL {

namespace {
// Stands in for whatever cannot be converted: bytes that decode to nothing, and values that are no
// code point.
constexpr char32_t REPLACEMENT = 0xFFFD;

// The range UTF-16 reserves for its pairs. Such a value is no character by itself, so UTF-8 may
// neither hold nor yield it.
bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Appends one code point as one to four bytes: the lead byte's high bits give the length, each
// further byte carries six bits under 10xxxxxx. U+20AC takes the three-byte branch and becomes E2
// 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    // Replaced before the length is chosen, so an invalid value comes out as the three bytes of
    // U+FFFD and the output stays valid UTF-8.
    if (c > 0x10FFFF || isSurrogate(c)) {
        c = REPLACEMENT;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Windows-1252 bytes 0x80-0x9F; 0 where the code page has no character (decoded as U+FFFD).
constexpr char16_t CP1252_HIGH[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One byte gives exactly one character. Outside 0x80-0x9F the byte value is the code point;
// inside, the table decides: 0x80 gives U+20AC, 0x81 has no entry and gives U+FFFD.
std::wstring widenCp1252(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        char32_t c = b;
        if (b >= 0x80 && b <= 0x9F) {
            c = CP1252_HIGH[b - 0x80] != 0 ? CP1252_HIGH[b - 0x80] : REPLACEMENT;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

// The reverse of widenCp1252, one byte for each character. A character the code page lacks becomes
// '?', and so do U+0080 to U+009F, whose byte values belong to other characters here.
std::string narrowCp1252(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        auto c = static_cast<char32_t>(w);
        char b = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = static_cast<char>(c);
        } else {
            // The index of the match gives the byte: U+20AC is entry 0, so 0x80; U+0178 is entry
            // 31, so 0x9F.
            for (int i = 0; i < 32; ++i) {
                if (CP1252_HIGH[i] != 0 && CP1252_HIGH[i] == c) {
                    b = static_cast<char>(0x80 + i);
                    break;
                }
            }
        }
        out.push_back(b);
    }
    return out;
}
} // namespace

// Any code page but Windows-1252 is written as UTF-8. Each wchar_t is taken as a whole code point,
// so a surrogate pair held in two of them is not joined: each half becomes U+FFFD.
std::string narrow(const std::wstring& text, unsigned codePage) {
    if (codePage == CODE_PAGE_WINDOWS_1252) {
        return narrowCp1252(text);
    }
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        appendUtf8(out, static_cast<char32_t>(w));
    }
    return out;
}

// Never fails on malformed input: each broken sequence yields one U+FFFD and decoding goes on
// behind it. Any code page but Windows-1252 is read as UTF-8.
std::wstring widen(const std::string& text, unsigned codePage) {
    if (codePage == CODE_PAGE_WINDOWS_1252) {
        return widenCp1252(text);
    }
    std::wstring out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t c = 0;
        char32_t min = 0;
        // The lead byte gives the sequence's length, its own payload bits and the smallest code
        // point that needs this length; min is what exposes overlong forms below.
        if ((b & 0xE0) == 0xC0) {
            len = 2, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, c = b & 0x07, min = 0x10000;
        } else {
            // A stray continuation byte or a lead byte of 0xF8 and above: one byte is skipped, so
            // the next one gets its own chance to start a character.
            out.push_back(static_cast<wchar_t>(REPLACEMENT));
            ++i;
            continue;
        }
        size_t k = 1;
        // Stops at the end of the text or at the first byte that is no continuation, leaving k as
        // the number of bytes that belonged together.
        for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) {
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Cut short, overlong (C0 80 gives 0, below 0x80), out of range or a surrogate. Only the k
        // bytes taken are skipped: in E2 82 41 the first two become one U+FFFD and the 41 is still
        // read as 'A'.
        if (k < len || c < min || c > 0x10FFFF || isSurrogate(c)) {
            out.push_back(static_cast<wchar_t>(REPLACEMENT));
            i += k;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += len;
    }
    return out;
}

// Code points above U+FFFF become two units, so the result can be longer than the input. Lone
// surrogates pass through unchanged, which lets fromUtf16 and this function round-trip them.
std::u16string toUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        auto c = static_cast<char32_t>(w);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // The remaining 20 bits are split in halves: U+1F600 leaves 0xF600, whose upper ten
            // bits give D83D and lower ten DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else if (c > 0x10FFFF) {
            out.push_back(static_cast<char16_t>(REPLACEMENT));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring fromUtf16(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The bound is checked before the next unit is read, so a high surrogate at the very end
        // counts as a lone one.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Undoes the split in toUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of i skips the low half just used.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // A lone surrogate is kept as it is, as the UTF-16 text holds it.
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

// The low byte comes first whatever the machine's own byte order, with no byte order mark and no
// terminator added.
std::string toUtf16LEBytes(std::wstring_view text) {
    std::u16string units = toUtf16(text);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

// An odd last byte is dropped. A byte order mark is not removed; it arrives as the character
// U+FEFF.
std::wstring fromUtf16LEBytes(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The casts to unsigned char keep a byte from 0x80 up from being sign-extended, which
        // would fill the unit's other bits with ones.
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return fromUtf16(units);
}

// Simple one-to-one folding over fixed ranges, independent of the locale, unlike toLower.
// Characters outside the ranges handled here come back unchanged.
wchar_t foldCase(wchar_t c) {
    const auto u = static_cast<char32_t>(c);
    if (u >= 'A' && u <= 'Z') {
        return static_cast<wchar_t>(u + 32);
    }
    if (u < 0xC0) {
        return c;
    }
    // These capitals lie 32 below their small letters: U+0416 gives U+0436. The exclusions are the
    // multiplication sign 0xD7 and the unassigned 0x3A2.
    if ((u >= 0xC0 && u <= 0xDE && u != 0xD7) || (u >= 0x391 && u <= 0x3AB && u != 0x3A2) ||
        (u >= 0x410 && u <= 0x42F)) {
        return static_cast<wchar_t>(u + 32); // Latin-1, Greek and Cyrillic capitals
    }
    // This Cyrillic row lies 80 below its small letters: U+0401 gives U+0451.
    if (u >= 0x400 && u <= 0x40F) {
        return static_cast<wchar_t>(u + 80);
    }
    // The excluded even values 0x130, 0x138 and 0x178 would otherwise step to a neighbour that is
    // not their small letter.
    if (u >= 0x100 && u <= 0x17F && u != 0x130 && u != 0x138 && u != 0x149 && u != 0x178) {
        // Latin Extended-A pairs capital/small; the run 0x139..0x148 and 0x179..0x17E pairs odd/even.
        const bool oddCapitals = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
        // The capital is the first of its pair: even 0x100 gives 0x101, while in the odd runs
        // 0x139 gives 0x13A. A small letter fails the test and stays.
        if (oddCapitals ? (u % 2 == 1) : (u % 2 == 0)) {
            return static_cast<wchar_t>(u + 1);
        }
    }
    if (u == 0x178) {
        return static_cast<wchar_t>(0xFF);
    }
    return c;
}

std::wstring foldCase(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out) {
        c = foldCase(c);
    }
    return out;
}

// Orders by folded code point, not by any language's collation. When one text is a prefix of the
// other, the shorter comes first.
int compareNoCase(std::wstring_view a, std::wstring_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<char32_t>(foldCase(a[i]));
        const auto y = static_cast<char32_t>(foldCase(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool equalsNoCase(std::wstring_view a, std::wstring_view b) {
    // Folding keeps the length, so texts of different sizes cannot be equal and need no
    // comparison.
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}

namespace {
// The cast matters: std::tolower is undefined for negative values other than EOF, which a signed
// char from 0x80 up would give. These helpers follow the C locale and work byte by byte, not by
// UTF-8 character.
char lowerChar(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
char upperChar(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
wchar_t lowerChar(wchar_t c) {
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}
wchar_t upperChar(wchar_t c) {
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

template <typename S> S lowered(S text) {
    for (auto& c : text) {
        c = lowerChar(c);
    }
    return text;
}

template <typename S> S uppered(S text) {
    for (auto& c : text) {
        c = upperChar(c);
    }
    return text;
}

// The destination needs room for the source's length plus the terminator. It may be the source
// itself, since each character is read before its own place is written.
template <typename C> C* lowerInto(const C* source, C* destination) {
    C* out = destination;
    for (; *source != 0; ++source, ++out) {
        *out = lowerChar(*source);
    }
    *out = 0;
    return destination;
}

// Counts matches that do not overlap: "aa" occurs once in "aaa". An empty pattern counts as 0, as
// it would otherwise match at every position without advancing.
template <typename S> std::size_t countIn(const S& text, const S& pattern) {
    if (pattern.empty()) {
        return 0;
    }
    std::size_t count = 0;
    for (auto pos = text.find(pattern); pos != S::npos; pos = text.find(pattern, pos + pattern.size())) {
        ++count;
    }
    return count;
}

// An empty pattern throws here, while replaceNoCaseIn returns 0 for it.
template <typename S> std::size_t replaceIn(S& text, const S& pattern, const S& replacement) {
    if (pattern.empty()) {
        throw std::invalid_argument("empty pattern");
    }
    std::size_t count = 0;
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again: "a" to "aa" turns "aba" into "aabaa" with a count of 2.
    for (auto pos = text.find(pattern); pos != S::npos; pos = text.find(pattern, pos + replacement.size())) {
        text.replace(pos, pattern.size(), replacement);
        ++count;
    }
    return count;
}

template <typename S> std::size_t replaceNoCaseIn(S& text, const S& pattern, const S& replacement) {
    if (pattern.empty()) {
        return 0;
    }
    // Lowering keeps the length, so positions in the lowered copy are positions in the text.
    S lowerText = lowered(text);
    const S lowerPattern = lowered(pattern);
    std::size_t count = 0;
    for (auto pos = lowerText.find(lowerPattern); pos != S::npos;
         pos = lowerText.find(lowerPattern, pos + replacement.size())) {
        text.replace(pos, pattern.size(), replacement);
        // The same edit goes into the lowered copy, or later positions would no longer fit the
        // text. The replacement need not be lowered there, as the search resumes behind it.
        lowerText.replace(pos, pattern.size(), replacement);
        ++count;
    }
    return count;
}

// Empty parts at the start and in the middle are kept, one after a final separator is not:
// ",a,,b," gives "", "a", "", "b". Empty text gives no parts; an empty separator gives the whole
// text as one.
template <typename S> std::vector<S> splitIn(const S& text, const S& separator) {
    std::vector<S> parts;
    if (text.empty()) {
        return parts;
    }
    if (separator.empty()) {
        parts.push_back(text);
        return parts;
    }
    std::size_t pos = 0;
    // A separator that ends the text leaves pos at its size and ends the loop, which is why no
    // empty last part appears.
    while (pos < text.size()) {
        const auto match = text.find(separator, pos);
        if (match == S::npos) {
            parts.push_back(text.substr(pos));
            break;
        }
        parts.push_back(text.substr(pos, match - pos));
        pos = match + separator.size();
    }
    return parts;
}
} // namespace

std::string toLower(const std::string& text) {
    return lowered(text);
}
// A null pointer counts as empty text, since std::string must not be built from one.
std::string toLower(const char* text) {
    return lowered(std::string(text ? text : ""));
}
std::wstring toLower(const std::wstring& text) {
    return lowered(text);
}
std::wstring toLower(const wchar_t* text) {
    return lowered(std::wstring(text ? text : L""));
}
char* toLower(const char* source, char* destination) {
    return lowerInto(source, destination);
}
wchar_t* toLower(const wchar_t* source, wchar_t* destination) {
    return lowerInto(source, destination);
}
std::string toUpper(const std::string& text) {
    return uppered(text);
}
std::wstring toUpper(const std::wstring& text) {
    return uppered(text);
}

// Both pointers must be non-null. Only the sign of the result has meaning; it need not be -1 or 1
// as in the wide overload.
int compareNoCase(const char* a, const char* b) {
    return ::strcasecmp(a, b);
}
// Works on the C strings, so anything behind an embedded null character is not compared.
int compareNoCase(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str());
}

// Returns a pointer into text at the first match, or null when there is none, when either argument
// is null, or when toFind is empty.
const char* findNoCase(const char* text, const char* toFind) {
    if (text == nullptr || toFind == nullptr || *toFind == '\0') {
        return nullptr;
    }
    for (; *text != '\0'; ++text) {
        std::size_t i = 0;
        // The test of text[i] stops a match attempt at the end of the text, so nothing behind the
        // terminator is read.
        while (toFind[i] != '\0' && text[i] != '\0' && lowerChar(text[i]) == lowerChar(toFind[i])) {
            ++i;
        }
        if (toFind[i] == '\0') {
            return text;
        }
    }
    return nullptr;
}

// Each input character is looked at once, so the ampersands of the added entities are not escaped
// again. Text that is already escaped does get escaped a second time.
std::string escapeMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::size_t countOccurrences(const std::string& text, const std::string& pattern) {
    return countIn(text, pattern);
}
std::size_t countOccurrences(const std::wstring& text, const std::wstring& pattern) {
    return countIn(text, pattern);
}

std::size_t replaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
    return replaceIn(text, pattern, replacement);
}
std::size_t replaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement) {
    return replaceIn(text, pattern, replacement);
}
std::size_t replaceAllNoCase(std::string& text, const std::string& pattern, const std::string& replacement) {
    return replaceNoCaseIn(text, pattern, replacement);
}
std::size_t replaceAllNoCase(std::wstring& text, const std::wstring& pattern,
                             const std::wstring& replacement) {
    return replaceNoCaseIn(text, pattern, replacement);
}

std::vector<std::string> splitString(const std::string& text, const std::string& separator) {
    return splitIn(text, separator);
}
std::vector<std::wstring> splitString(const std::wstring& text, const std::wstring& separator) {
    return splitIn(text, separator);
}

// Skips white space, takes one optional sign and reads digits up to the first other character: "
// -12abc" gives -12. Without digits the result is 0; values out of range are clamped to the
// nearest 32-bit limit.
int32_t parseLeadingInteger(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    // The magnitude stops growing just past the 32-bit range, so long digit runs cannot overflow.
    constexpr int64_t LIMIT = int64_t{INT32_MAX} + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - L'0');
        // Further digits keep it at this value, and the largest intermediate, LIMIT * 10 + 9, fits
        // easily into 64 bits.
        if (magnitude > LIMIT) {
            magnitude = LIMIT;
        }
    }
    if (negative) {
        // LIMIT is the magnitude of INT32_MIN itself, so "-2147483648" is exact and anything lower
        // ends there too.
        return magnitude >= LIMIT ? INT32_MIN : static_cast<int32_t>(-magnitude);
    }
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

// A polynomial hash modulo 2^32 over the UTF-16 units, so a character above U+FFFF counts as two.
// "AB" gives 65 * 53 + 66 = 3511; empty text gives 0.
uint32_t hashText(std::wstring_view text) {
    uint32_t hash = 0;
    for (const char16_t unit : toUtf16(text)) {
        // The text ends at the first null character; what follows it does not change the hash.
        if (unit == 0)
            break;
        hash = hash * 53u + unit;
    }
    return hash;
}

std::wstring hashTextToDecimal(std::wstring_view text) {
    return std::to_wstring(hashText(text));
}

} // namespace DidaruzuDovodoro::OSIL
