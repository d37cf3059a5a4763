// Writing of scripting JSON strings.
#include "LoadableModules/ScriptingInterface/json/JsonString.h"

namespace ScriptingInterface {

void JsonString::appendQuoted(std::string& out, const std::string& text) {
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
            out += c;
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
