// Escaping of dialogue texts for the pages.
#include "LoadableModules/VextrelIPM/Mgmt/web/HtmlText.h"

namespace Vextrel {

std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string quoteHtml(const std::string& text) {
    return "&ldquo;" + escapeHtml(text) + "&rdquo;";
}

} // namespace Vextrel
