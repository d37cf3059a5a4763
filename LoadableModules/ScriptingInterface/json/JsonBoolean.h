// A JSON true or false.
#pragma once

#include "LoadableModules/ScriptingInterface/json/JsonValue.h"

namespace ScriptingInterface {

class JsonBoolean : public JsonValue {
public:
    explicit JsonBoolean(bool value) : m_value(value) {}
    bool value() const { return m_value; }
    std::string serialize() const override { return m_value ? "true" : "false"; }
    std::unique_ptr<JsonValue> clone() const override { return std::make_unique<JsonBoolean>(m_value); }

private:
    bool m_value;
};

} // namespace ScriptingInterface
