// A JSON object: unique member names kept in byte order (unsigned bytes, a prefix first), so it is
// always written in name order.
#pragma once

#include "LoadableModules/ScriptingInterface/json/JsonValue.h"

#include <map>

namespace ScriptingInterface {

class JsonObject : public JsonValue {
public:
    using Members = std::map<std::string, std::unique_ptr<JsonValue>>;

    // Stores a copy of the value; the last value set under a name wins.
    void set(const std::string& name, const JsonValue& value) { set(name, value.clone()); }
    // Takes ownership of the value.
    void set(const std::string& name, std::unique_ptr<JsonValue> value) {
        m_members[name] = std::move(value);
    }
    // The member's value, or null when there is no member of that name.
    const JsonValue* find(const std::string& name) const;
    const Members& members() const { return m_members; }

    std::string serialize() const override;
    std::unique_ptr<JsonValue> clone() const override;

private:
    // std::string compares through char_traits<char>, which orders bytes as unsigned char.
    Members m_members;
};

} // namespace ScriptingInterface
