// The base of the scripting interface's own JSON values: a tree of owned values that writes
// itself back as compact text.
#pragma once

#include <memory>
#include <string>

namespace ScriptingInterface {

class JsonValue {
public:
    JsonValue() = default;
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;
    virtual ~JsonValue() = default;

    // The value's text without any whitespace.
    virtual std::string serialize() const = 0;
    // A deep copy owned by the caller.
    virtual std::unique_ptr<JsonValue> clone() const = 0;
};

} // namespace ScriptingInterface
