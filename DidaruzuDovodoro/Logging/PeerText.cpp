// Escaping and bounding of outside text in log lines.
#include "DidaruzuDovodoro/Logging/PeerText.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

namespace DidaruzuDovodoro {

std::wstring loggablePeerText(std::wstring_view text, std::size_t limit) {
    static const wchar_t HEX[] = L"0123456789ABCDEF";
    const std::wstring_view kept = text.substr(0, limit);
    std::wstring out;
    out.reserve(kept.size() + 16);
    for (const wchar_t c : kept) {
        if (c == L'\r') {
            out += L"\\r";
        } else if (c == L'\n') {
            out += L"\\n";
        } else if (c == L'\\') {
            out += L"\\\\";
        } else if ((c >= 0 && c < 0x20) || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            out += L"\\x";
            out += HEX[(c >> 4) & 0xF];
            out += HEX[c & 0xF];
        } else {
            out += c;
        }
    }
    if (kept.size() < text.size())
        out += L" [... " + std::to_wstring(text.size()) + L" characters]";
    return out;
}

std::wstring loggablePeerText(std::string_view utf8, std::size_t limit) {
    return loggablePeerText(std::wstring_view(OSIL::widen(std::string(utf8))), limit);
}

} // namespace DidaruzuDovodoro
