// The records that a task folder's "config.xml" descriptor yields: embedded-training phrases,
// phonetic entries, properties and device settings.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Tonewright {

// One phonetic substitution of a locale.
struct PhoneticEntry {
    std::wstring locale;
    std::wstring phrase;
    std::wstring substitution;
    std::wstring display;

    bool operator==(const PhoneticEntry&) const = default;
};

// One embedded-training phrase: its words in document order.
using EmbeddedTrainingPhrase = std::vector<std::wstring>;
using EmbeddedTrainingPhrases = std::vector<EmbeddedTrainingPhrase>;
using PhoneticEntries = std::vector<PhoneticEntry>;
// Name to text, for the properties and for the device settings.
using PropertyMap = std::map<std::wstring, std::wstring>;

} // namespace Tonewright
