// A parsed voice application: its dialogs by name, the start script, the global vocabulary and
// the link words marked for the terminal's own handling.
#pragma once

#include "LoadableModules/TaskRunner/Vad/VadDialog.h"
#include "LoadableModules/TaskRunner/Vad/VadVocabularyEntry.h"

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace Tonewright {

struct VadApplication {
    // Every dialog's link words in name order, then every global word, enabled or not.
    void collectVocabulary(std::set<std::wstring>& words) const;
    // False when there is no dialog of that name.
    bool hasLinkFromNode(const std::wstring& dialogName, uint32_t nodeId) const;
    // The model as text, one item a line, each line flushed.
    void dump(std::wostream& out) const;

    // The global words alone, as a set.
    std::set<std::wstring> getGlobalVocabulary() const;
    // The global words with their functions and flags, in document order.
    const std::vector<VadGlobalWord>& getGlobalWords() const { return globalVocabulary; }

    std::map<std::wstring, VadDialog> dialogs;
    // "module.function"; empty until the document names one.
    std::wstring startScript;
    std::vector<VadVocabularyEntry> globalVocabulary;
    // Link words that carried the ";TSI" marker, without it.
    std::set<std::wstring> tsiWords;
};

} // namespace Tonewright
