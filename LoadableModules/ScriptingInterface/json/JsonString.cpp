// Writing of scripting JSON strings.
#include "LoadableModules/ScriptingInterface/json/JsonString.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>

namespace ScriptingInterface {

void JsonString::appendQuoted(std::string& out, const std::string& raw) {
    // JSON is UTF-8 text: a client's bytes that are not become U+FFFD (the foundation's codec),
    // so that a reply echoing them still parses.
    const bool ascii =
        std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string converted =
        ascii ? std::string() : DidaruzuDovodoro::OSIL::narrow(DidaruzuDovodoro::OSIL::widen(raw));
    const std::string& text = ascii ? raw : converted;
    static const char HEX[] = "0123456789ABCDEF";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '/':
            out += "\\/";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // A strict parser refuses a raw control character in a string.
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += HEX[(c >> 4) & 0xF];
                out += HEX[c & 0xF];
            } else {
                out += c;
            }
            break;
        }
    }
    out += '"';
}

std::string JsonString::serialize() const {
    std::string out;
    appendQuoted(out, m_text);
    return out;
}

} // namespace ScriptingInterface
