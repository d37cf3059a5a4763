// String search, tokenizers and the number-word scanner of speech text preparation.
#include "lib_vextrel/VUTILS/STR.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/VUTILS/SpeechTags.h"

#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

template <class Char> size_t length(const Char* text) {
    if constexpr (sizeof(Char) == 1)
        return std::strlen(text);
    else
        return std::wcslen(text);
}

template <class Char> bool isDelimiter(Char c, const Char* delimiters) {
    for (const Char* d = delimiters; *d; ++d)
        if (*d == c)
            return true;
    return false;
}

template <class Char> Char* tokenize(Char* text, const Char* delimiters, Char** save) {
    if (save == nullptr)
        return nullptr;
    if (text == nullptr) {
        text = *save;
        if (text == nullptr)
            return nullptr;
    }
    if (*text == 0) {
        *save = nullptr;
        return nullptr;
    }
    if (delimiters == nullptr || *delimiters == 0) {
        *save = nullptr;
        return text;
    }
    while (*text && isDelimiter(*text, delimiters))
        ++text;
    if (*text == 0) {
        *save = nullptr;
        return nullptr;
    }
    Char* end = text;
    while (*end && !isDelimiter(*end, delimiters))
        ++end;
    if (*end == 0) {
        *save = nullptr;
        return text;
    }
    while (*end && isDelimiter(*end, delimiters))
        *end++ = 0;
    *save = *end ? end : nullptr;
    return text;
}

bool isWordCharacter(wchar_t c) {
    return std::iswalnum(static_cast<wint_t>(c)) != 0;
}

} // namespace

extern "C" {

const wchar_t* STR_wcsistr(const wchar_t* text, const wchar_t* pattern) {
    if (text == nullptr || pattern == nullptr || *pattern == 0)
        return nullptr;
    const size_t patternLength = length(pattern);
    for (const wchar_t* start = text; *start; ++start) {
        size_t i = 0;
        while (i < patternLength && start[i] &&
               std::towlower(static_cast<wint_t>(start[i])) == std::towlower(static_cast<wint_t>(pattern[i])))
            ++i;
        if (i == patternLength)
            return start;
    }
    return nullptr;
}

const char* STR_stristr(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr)
        return nullptr;
    return DidaruzuDovodoro::OSIL::findNoCase(text, pattern);
}

char* STR_strtok_r(char* text, const char* delimiters, char** save) {
    return tokenize(text, delimiters, save);
}

wchar_t* STR_wcstok_r(wchar_t* text, const wchar_t* delimiters, wchar_t** save) {
    return tokenize(text, delimiters, save);
}

bool TEXT_startsWithTag(const wchar_t* text) {
    if (text == nullptr || *text != L'<')
        return false;
    size_t tagLength = 0;
    return Vextrel::SpeechTags::match(std::wstring(text), 0, &tagLength) != TTS_TAG_NONE;
}

bool TEXT_scanNumberWord(const wchar_t** cursor, int32_t* decimal) {
    if (decimal != nullptr)
        *decimal = 0;
    if (cursor == nullptr || *cursor == nullptr)
        return false;
    const wchar_t* p = *cursor;
    if (*p == L'+' || *p == L'-')
        ++p;
    bool letters = false;
    bool commaInside = false;
    int periods = 0;
    for (;;) {
        if (isWordCharacter(*p)) {
            if (std::iswalpha(static_cast<wint_t>(*p)) && !std::iswdigit(static_cast<wint_t>(*p)))
                letters = true;
            ++p;
        } else if ((*p == L'.' || *p == L',') && isWordCharacter(p[1])) {
            if (*p == L'.')
                ++periods;
            else
                commaInside = true;
            ++p;
        } else {
            break;
        }
    }
    const bool number = !letters && !commaInside && periods <= 1;
    if (number) {
        if (decimal != nullptr)
            *decimal = periods == 1 ? 1 : 0;
        return true;
    }
    const wchar_t* next = *cursor;
    while (*next && !std::iswspace(static_cast<wint_t>(*next)) && !TEXT_startsWithTag(next))
        ++next;
    *cursor = next;
    return false;
}

} // extern "C"

void STR_split(const char* text, const char* separators, const char* terminators,
               std::vector<std::string>* out) {
    if (out == nullptr)
        return;
    out->clear();
    if (text == nullptr)
        return;
    const char* sep = separators != nullptr ? separators : "";
    const char* term = terminators != nullptr ? terminators : "";
    std::string piece;
    for (const char* p = text; *p; ++p) {
        if (isDelimiter(*p, term))
            break;
        if (isDelimiter(*p, sep)) {
            out->push_back(piece);
            piece.clear();
        } else {
            piece += *p;
        }
    }
    out->push_back(piece);
}
