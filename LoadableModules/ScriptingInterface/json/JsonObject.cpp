// Lookup, writing and copying of scripting JSON objects.
#include "LoadableModules/ScriptingInterface/json/JsonObject.h"

#include "LoadableModules/ScriptingInterface/json/JsonString.h"

namespace ScriptingInterface {

const JsonValue* JsonObject::find(const std::string& name) const {
    const auto found = m_members.find(name);
    return found == m_members.end() ? nullptr : found->second.get();
}

std::string JsonObject::serialize() const {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : m_members) {
        if (!first)
            out += ',';
        first = false;
        JsonString::appendQuoted(out, name);
        out += ':';
        out += value->serialize();
    }
    out += '}';
    return out;
}

std::unique_ptr<JsonValue> JsonObject::clone() const {
    auto copy = std::make_unique<JsonObject>();
    for (const auto& [name, value] : m_members)
        copy->m_members.emplace(name, value->clone());
    return copy;
}

} // namespace ScriptingInterface
