// Tonewright::DialogGrammarHandles: the recognizer grammar handles of a dialog instance, kept
// under a signature of its vocabulary so that later instances with the same vocabulary reuse them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tonewright {

class DialogInstance;

// No lock of its own: the owner serialises its use.
class DialogGrammarHandles {
public:
    // Records the dialog's handles and the signature: MD5 over the UTF-16LE texts prefix + word
    // of each word, then "dialog:node:link:word" of every vocabulary link's words (nodes by name).
    DialogGrammarHandles(const DialogInstance& dialog, const std::vector<std::wstring>& words,
                         const std::wstring& prefix);

    // 32 upper-case hexadecimal digits, low nibble of each byte first.
    std::wstring signature() const { return m_signature; }
    // Writes the recorded handles into the dialog; its nodes not recorded are left alone.
    void applyTo(const DialogInstance& dialog) const;
    // Refreshes the recorded handles from the dialog; adds no node names.
    void captureFrom(const DialogInstance& dialog);

    uint32_t dialogHandle() const { return m_dialogHandle; }
    const std::map<std::wstring, uint32_t>& startUtteranceHandles() const { return m_startUtteranceHandles; }
    const std::map<std::wstring, uint32_t>& midUtteranceHandles() const { return m_midUtteranceHandles; }

private:
    uint32_t m_dialogHandle = 0;
    std::map<std::wstring, uint32_t> m_startUtteranceHandles;
    std::map<std::wstring, uint32_t> m_midUtteranceHandles;
    std::wstring m_signature;
};

} // namespace Tonewright
