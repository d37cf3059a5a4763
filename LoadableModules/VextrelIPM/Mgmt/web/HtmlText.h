// Texts of the dialogue as the pages show them: HTML-escaped, so a prompt, a spoken word or a
// server's device message can never become markup or script in the browser.
#pragma once

#include <string>

namespace Vextrel {

// The UTF-8 text with & < > " ' replaced by their character references.
std::string escapeHtml(const std::string& text);
// The escaped text between the quotation entities "&ldquo;" and "&rdquo;".
std::string quoteHtml(const std::string& text);

} // namespace Vextrel
