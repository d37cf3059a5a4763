// The "$" escapes of file names: a fixed table of 63 characters, each written as "$", a code
// letter and, unless it is '0', a code digit.
#include "lib_vextrel/FILESYS/FILESYS.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstring>
#include <cwctype>
#include <string>

namespace {

// One row of the table. A digit of '0' means that the code is the letter alone: '*' is written
// "$A", while '(' is written "$63". In the table a letter that is itself a digit comes with a
// digit from 1 to 9, and the size count and the unescaping both rely on that.
struct Escape {
    wchar_t character;
    wchar_t letter;
    wchar_t digit;
};

// The order matters: unescaping a "$" and a non-digit takes the first entry with that letter.
constexpr Escape kEscapes[] = {
    {L'*', L'A', L'0'},  {L'\\', L'B', L'0'}, {L':', L'C', L'0'}, {L'"', L'D', L'0'},  {L'>', L'G', L'0'},
    {L'<', L'L', L'0'},  {L'?', L'Q', L'0'},  {L'/', L'S', L'0'}, {L'+', L'U', L'0'},  {L'|', L'V', L'0'},
    {L'#', L'W', L'0'},  {L' ', L'_', L'0'},  {L'$', L'$', L'0'}, {L'\'', L'Z', L'0'}, {L';', L'J', L'0'},
    {L'-', L'H', L'0'},  {L'&', L'N', L'0'},  {L'%', L'M', L'0'}, {L'@', L'K', L'0'},  {L'!', L'E', L'0'},
    {L'\t', L'T', L'0'}, {L'\n', L'R', L'0'}, {0xE0, L'1', L'1'}, {0xE1, L'1', L'2'},  {0xE2, L'1', L'3'},
    {0xE3, L'1', L'4'},  {0xE4, L'1', L'5'},  {0xE5, L'1', L'6'}, {0xE6, L'1', L'7'},  {0xE7, L'1', L'8'},
    {0xE8, L'2', L'1'},  {0xE9, L'2', L'2'},  {0xEA, L'2', L'3'}, {0xEB, L'2', L'4'},  {0xEC, L'3', L'1'},
    {0xED, L'3', L'2'},  {0xEE, L'3', L'3'},  {0xEF, L'3', L'4'}, {0xF0, L'3', L'5'},  {0xF1, L'3', L'6'},
    {0xD1, L'3', L'7'},  {0xF2, L'4', L'1'},  {0xF3, L'4', L'2'}, {0xF4, L'4', L'3'},  {0xF5, L'4', L'4'},
    {0xF6, L'4', L'5'},  {0xF7, L'4', L'6'},  {0xF8, L'4', L'7'}, {0xF9, L'5', L'1'},  {0xFA, L'5', L'2'},
    {0xFB, L'5', L'3'},  {0xFC, L'5', L'4'},  {0xFD, L'5', L'5'}, {0xFE, L'5', L'6'},  {L'~', L'6', L'1'},
    {L'`', L'6', L'2'},  {L'(', L'6', L'3'},  {L')', L'6', L'4'}, {L'=', L'6', L'5'},  {L'{', L'6', L'6'},
    {L'}', L'6', L'7'},  {L'[', L'6', L'8'},  {L']', L'6', L'9'},
};
// Stops the build when a row is added or lost by accident; a deliberate change of the table has to
// update the number.
static_assert(sizeof kEscapes / sizeof kEscapes[0] == 63);

const Escape* escapeOf(wchar_t c) {
    for (const Escape& e : kEscapes)
        if (e.character == c)
            return &e;
    return nullptr;
}

bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Characters of the escaped text, terminator included.
uint32_t escapedCount(const wchar_t* text) {
    // Starts at 1 for the terminator. "a*(" counts 1 + 1 + 2 + 3 = 7, the six characters of
    // "a$A$63" and the terminator.
    uint32_t count = 1;
    for (const wchar_t* p = text; *p; ++p) {
        ++count;
        if (const Escape* e = escapeOf(*p))
            count += e->digit != L'0' ? 2 : 1;
    }
    return count;
}

// Characters of the unescaped text (terminator excluded); false for a text ending in an escape.
bool unescapedCount(const wchar_t* text, uint32_t& count) {
    count = 0;
    for (const wchar_t* p = text; *p;) {
        if (*p == L'$') {
            if (p[1] == 0)
                return false;
            // A digit after "$" announces a three-character escape, anything else a two-character
            // one. So "$A0" is the escape for '*' followed by a plain '0'. Whether the code is in
            // the table is not checked here; FILESYS_unescapeName does that.
            if (isDigit(p[1])) {
                if (p[2] == 0)
                    return false;
                p += 3;
            } else {
                p += 2;
            }
        } else {
            ++p;
        }
        ++count;
    }
    return true;
}

// The work buffer of the narrow escape: an escaped name has at most 148 characters.
constexpr uint32_t kNarrowWorkCharacters = 149;

} // namespace

extern "C" {

// Meant to be called twice: with a null out it stores the needed size, terminator included, and
// returns null; with a large enough buffer it writes the text. A buffer that is too small gets the
// same answer. out must not overlap text, because the output can grow past the part already read.
wchar_t* FILESYS_escapeName(wchar_t* out, const wchar_t* text, uint32_t* size) {
    if (text == nullptr || size == nullptr)
        return nullptr;
    const uint32_t needed = escapedCount(text);
    if (out == nullptr || *size < needed) {
        *size = needed;
        return nullptr;
    }
    wchar_t* w = out;
    for (const wchar_t* p = text; *p; ++p) {
        if (const Escape* e = escapeOf(*p)) {
            *w++ = L'$';
            *w++ = e->letter;
            if (e->digit != L'0')
                *w++ = e->digit;
        } else {
            *w++ = *p;
        }
    }
    *w = 0;
    *size = needed;
    return out;
}

// Returns null in three ways that *size tells apart: unchanged for text that ends inside an
// escape, the needed size for a missing or small buffer, and 0 for a code that is not in the
// table.
wchar_t* FILESYS_unescapeName(wchar_t* out, const wchar_t* text, uint32_t* size) {
    if (text == nullptr || size == nullptr)
        return nullptr;
    uint32_t count = 0;
    if (!unescapedCount(text, count))
        return nullptr;
    if (out == nullptr || *size < count + 1) {
        *size = count + 1;
        return nullptr;
    }
    wchar_t* w = out;
    for (const wchar_t* p = text; *p;) {
        if (*p != L'$') {
            *w++ = *p++;
            continue;
        }
        const Escape* found = nullptr;
        // unescapedCount has already made sure that the characters of the escape are there, so
        // reading p[1] and p[2] stays within the text.
        if (isDigit(p[1])) {
            for (const Escape& e : kEscapes)
                if (e.letter == p[1] && e.digit == p[2]) {
                    found = &e;
                    break;
                }
            p += 3;
        } else {
            for (const Escape& e : kEscapes)
                if (e.letter == p[1]) {
                    found = &e;
                    break;
                }
            p += 2;
        }
        // An unknown code such as "$99" also empties out, so no half-converted name is left
        // behind.
        if (found == nullptr) {
            *w = 0;
            *size = 0;
            return nullptr;
        }
        *w++ = found->character;
    }
    *w = 0;
    *size = count + 1;
    return out;
}

char* FILESYS_escapeNameA(char* out, const char* text, uint32_t* size) {
    if (text == nullptr || size == nullptr)
        return nullptr;
    const std::wstring wide = DidaruzuDovodoro::OSIL::widen(text);
    if (out == nullptr) {
        // Without a buffer the answer is an estimate with room to spare, not the exact size. For
        // "a*" one character is added, which gives 2 + 4 + 5 = 11, while the result "a$A" needs 4.
        const uint32_t added = escapedCount(wide.c_str()) - 1 - static_cast<uint32_t>(wide.size());
        *size = static_cast<uint32_t>(std::strlen(text)) + 4 * added + 5;
        return nullptr;
    }
    wchar_t work[kNarrowWorkCharacters];
    uint32_t workSize = kNarrowWorkCharacters;
    // An escaped name that does not fit the work buffer fails here. The needed size goes to
    // workSize, so the caller's *size stays as it was.
    if (FILESYS_escapeName(work, wide.c_str(), &workSize) == nullptr)
        return nullptr;
    const std::string narrow = DidaruzuDovodoro::OSIL::narrow(work);
    const uint32_t needed = static_cast<uint32_t>(narrow.size()) + 1;
    if (*size < needed) {
        *size = needed;
        return nullptr;
    }
    std::memcpy(out, narrow.c_str(), needed);
    *size = needed;
    return out;
}

// Gives the bytes of the unescaped narrow text, terminator included. The text really has to be
// unescaped for this: the number of characters does not tell how many bytes each one takes when
// narrowed.
bool FILESYS_unescapedSizeA(const char* text, uint32_t* size) {
    if (text == nullptr || size == nullptr)
        return false;
    const std::wstring wide = DidaruzuDovodoro::OSIL::widen(text);
    uint32_t count = 0;
    if (!unescapedCount(wide.c_str(), count))
        return false;
    std::wstring plain(count + 1, L'\0');
    uint32_t plainSize = count + 1;
    if (FILESYS_unescapeName(plain.data(), wide.c_str(), &plainSize) == nullptr)
        return false;
    // Drops the terminator that FILESYS_unescapeName wrote, so that it is not narrowed and counted
    // a second time.
    plain.resize(count);
    *size = static_cast<uint32_t>(DidaruzuDovodoro::OSIL::narrow(plain).size()) + 1;
    return true;
}

} // extern "C"

std::wstring FILESYS_escapedName(const std::wstring& text) {
    uint32_t size = 0;
    // This first call just fetches the size; its null result is expected. An empty text gives size
    // 1, which ends up as an empty string.
    FILESYS_escapeName(nullptr, text.c_str(), &size);
    std::wstring escaped(size, L'\0');
    if (FILESYS_escapeName(escaped.data(), text.c_str(), &size) == nullptr)
        return std::wstring();
    escaped.resize(size - 1);
    return escaped;
}
