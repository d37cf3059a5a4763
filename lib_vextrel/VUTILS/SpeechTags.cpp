// The speech tags' recognizer.
#include "lib_vextrel/VUTILS/SpeechTags.h"

#include <cwchar>
#include <cwctype>

namespace Vextrel::SpeechTags {

namespace {

bool equalsNoCaseAscii(const std::wstring& text, size_t position, size_t length, const wchar_t* name) {
    const size_t nameLength = std::wcslen(name);
    if (length != nameLength) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<wchar_t>(std::towupper(static_cast<wint_t>(text[position + i]))) != name[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

int match(const std::wstring& text, size_t position, size_t* length) {
    if (position >= text.size() || text[position] != L'<') {
        return TTS_TAG_NONE;
    }
    size_t i = position + 1;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) {
            ++i;
        }
    };
    skipBlanks();
    bool closing = false;
    if (i < text.size() && text[i] == L'/') {
        closing = true;
        ++i;
    }
    const size_t nameStart = i;
    while (i < text.size() && std::iswalpha(static_cast<wint_t>(text[i])) != 0) {
        ++i;
    }
    const size_t nameLength = i - nameStart;
    skipBlanks();
    if (i >= text.size() || text[i] != L'>') {
        return TTS_TAG_NONE;
    }
    int type = TTS_TAG_NONE;
    if (equalsNoCaseAscii(text, nameStart, nameLength, L"RP")) {
        type = TTS_TAG_RP;
    } else if (equalsNoCaseAscii(text, nameStart, nameLength, L"NORP")) {
        type = TTS_TAG_NORP;
    } else if (equalsNoCaseAscii(text, nameStart, nameLength, L"SPELL")) {
        type = TTS_TAG_SPELL;
    } else if (equalsNoCaseAscii(text, nameStart, nameLength, L"NOSPELL")) {
        type = TTS_TAG_NOSPELL;
    } else {
        return TTS_TAG_NONE;
    }
    if (length != nullptr) {
        *length = i + 1 - position;
    }
    return closing ? -type : type;
}

} // namespace Vextrel::SpeechTags
