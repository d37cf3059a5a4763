// Escaping of dialogue texts for the pages.
#include "LoadableModules/VextrelIPM/Mgmt/web/HtmlText.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

namespace Vextrel {

std::string escapeHtml(const std::string& text) {
    return DidaruzuDovodoro::OSIL::escapeMarkup(text);
}

std::string quoteHtml(const std::string& text) {
    return "&ldquo;" + escapeHtml(text) + "&rdquo;";
}

} // namespace Vextrel
