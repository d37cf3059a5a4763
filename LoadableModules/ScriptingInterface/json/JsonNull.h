// The JSON null value.
#pragma once

#include "LoadableModules/ScriptingInterface/json/JsonValue.h"

namespace ScriptingInterface {

class JsonNull : public JsonValue {
public:
    std::string serialize() const override { return "null"; }
    std::unique_ptr<JsonValue> clone() const override { return std::make_unique<JsonNull>(); }
};

} // namespace ScriptingInterface
