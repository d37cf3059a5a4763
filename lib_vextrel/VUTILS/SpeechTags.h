// The speech tags of prompt texts: <RP>, <NORP>, <SPELL> and <NOSPELL>, each also closing, in
// any case, with blanks inside the brackets.
#pragma once

#include <cstddef>
#include <string>

extern "C" {

// Tag types; a closing tag has the negative type.
enum {
    TTS_TAG_NONE = 0,
    TTS_TAG_RP = 1,
    TTS_TAG_NORP = 2,
    TTS_TAG_SPELL = 3,
    TTS_TAG_NOSPELL = 4,
};

} // extern "C"

namespace Vextrel::SpeechTags {

// One tag at text[position]: type (negative when closing) and its length; TTS_TAG_NONE when there
// is none.
int match(const std::wstring& text, size_t position, size_t* length);

} // namespace Vextrel::SpeechTags
