// A JSON array owning its elements.
#pragma once

#include "LoadableModules/ScriptingInterface/json/JsonValue.h"

#include <cstddef>
#include <vector>

namespace ScriptingInterface {

class JsonArray : public JsonValue {
public:
    // Takes ownership of the element.
    void append(std::unique_ptr<JsonValue> element) { m_elements.push_back(std::move(element)); }
    size_t size() const { return m_elements.size(); }
    // The element at `index`, which must be below size().
    const JsonValue* at(size_t index) const { return m_elements.at(index).get(); }

    std::string serialize() const override;
    std::unique_ptr<JsonValue> clone() const override;

private:
    std::vector<std::unique_ptr<JsonValue>> m_elements;
};

} // namespace ScriptingInterface
