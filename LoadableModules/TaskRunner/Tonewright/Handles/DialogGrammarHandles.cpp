// Tonewright::DialogGrammarHandles: recorded grammar handles and the vocabulary signature.
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogGrammarHandles.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/LinkInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"

namespace Tonewright {

namespace {

namespace OSIL = DidaruzuDovodoro::OSIL;

// Adds the text's UTF-16LE code units (no terminator); characters past the basic plane as
// surrogate pairs.
void addUtf16Le(OSIL::MD5_CTX& context, const std::wstring& text) {
    // Written through a buffer on the stack, handed over in chunks.
    unsigned char bytes[512];
    std::size_t used = 0;
    const auto unit = [&bytes, &used](uint32_t value) {
        bytes[used++] = static_cast<unsigned char>(value & 0xFF);
        bytes[used++] = static_cast<unsigned char>((value >> 8) & 0xFF);
    };
    for (const wchar_t character : text) {
        if (used > sizeof(bytes) - 4) {
            OSIL::MD5Update(&context, bytes, used);
            used = 0;
        }
        const auto code = static_cast<uint32_t>(character);
        if (code > 0xFFFF && code <= 0x10FFFF) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    OSIL::MD5Update(&context, bytes, used);
}

// Upper-case hexadecimal, the low nibble of each byte first.
std::wstring lowNibbleFirstHex(const unsigned char digest[16]) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    text.reserve(32);
    for (int i = 0; i < 16; ++i) {
        text.push_back(digits[digest[i] & 0x0F]);
        text.push_back(digits[digest[i] >> 4]);
    }
    return text;
}

} // namespace

DialogGrammarHandles::DialogGrammarHandles(const DialogInstance& dialog,
                                           const std::vector<std::wstring>& words,
                                           const std::wstring& prefix) {
    GilStateGuard guard;
    m_dialogHandle = dialog.getRecogHandle();
    const std::wstring dialogName = dialog.getName();
    OSIL::MD5_CTX context;
    OSIL::MD5Init(&context);
    for (const std::wstring& word : words) {
        addUtf16Le(context, prefix + word);
    }
    for (const auto& [nodeName, node] : dialog.getNodeMap()) {
        m_startUtteranceHandles[nodeName] = node.getStartUtteranceRecogHandle();
        m_midUtteranceHandles[nodeName] = node.getMidUtteranceRecogHandle();
        for (const LinkInstance& link : node.getOutLinks()) {
            if (!link.isVocabLink()) {
                continue;
            }
            // The digest is taken over the concatenated texts: the link's part is added, not joined.
            const std::wstring linkPrefix = dialogName + L":" + nodeName + L":" + link.getName() + L":";
            for (const std::wstring& word : link.getVocabulary()) {
                addUtf16Le(context, linkPrefix);
                addUtf16Le(context, word);
            }
        }
    }
    unsigned char digest[16];
    OSIL::MD5Final(digest, &context);
    m_signature = lowNibbleFirstHex(digest);
}

void DialogGrammarHandles::applyTo(const DialogInstance& dialog) const {
    GilStateGuard guard;
    dialog.setRecogHandle(m_dialogHandle);
    for (const auto& [nodeName, node] : dialog.getNodeMap()) {
        if (const auto start = m_startUtteranceHandles.find(nodeName);
            start != m_startUtteranceHandles.end()) {
            node.setStartUtteranceRecogHandle(start->second);
        }
        if (const auto mid = m_midUtteranceHandles.find(nodeName); mid != m_midUtteranceHandles.end()) {
            node.setMidUtteranceRecogHandle(mid->second);
        }
    }
}

void DialogGrammarHandles::captureFrom(const DialogInstance& dialog) {
    GilStateGuard guard;
    m_dialogHandle = dialog.getRecogHandle();
    for (const auto& [nodeName, node] : dialog.getNodeMap()) {
        if (const auto start = m_startUtteranceHandles.find(nodeName);
            start != m_startUtteranceHandles.end()) {
            start->second = node.getStartUtteranceRecogHandle();
        }
        if (const auto mid = m_midUtteranceHandles.find(nodeName); mid != m_midUtteranceHandles.end()) {
            mid->second = node.getMidUtteranceRecogHandle();
        }
    }
}

} // namespace Tonewright
