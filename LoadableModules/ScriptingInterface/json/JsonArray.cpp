// Writing and copying of scripting JSON arrays.
#include "LoadableModules/ScriptingInterface/json/JsonArray.h"

namespace ScriptingInterface {

std::string JsonArray::serialize() const {
    std::string out = "[";
    for (size_t i = 0; i < m_elements.size(); ++i) {
        if (i > 0)
            out += ',';
        out += m_elements[i]->serialize();
    }
    out += ']';
    return out;
}

std::unique_ptr<JsonValue> JsonArray::clone() const {
    auto copy = std::make_unique<JsonArray>();
    copy->m_elements.reserve(m_elements.size());
    for (const auto& element : m_elements)
        copy->m_elements.push_back(element->clone());
    return copy;
}

} // namespace ScriptingInterface
