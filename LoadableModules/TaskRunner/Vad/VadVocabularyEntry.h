// One global word of a voice application, as application.xml declares it.
#pragma once

#include <string>

namespace Tonewright {

struct VadVocabularyEntry {
    VadVocabularyEntry() = default;
    VadVocabularyEntry(std::wstring word, std::wstring function, bool enabled, bool echo)
        : word(std::move(word)), function(std::move(function)), enabled(enabled), echo(echo) {}

    std::wstring word;
    // The script function bound to the word; may be empty.
    std::wstring function;
    bool enabled = false;
    bool echo = false;
};

// The task's side calls a global vocabulary entry a global-word definition.
using VadGlobalWord = VadVocabularyEntry;

} // namespace Tonewright
