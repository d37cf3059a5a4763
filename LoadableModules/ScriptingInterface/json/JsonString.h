// A JSON string: bytes as received, not checked as UTF-8.
#pragma once

#include "LoadableModules/ScriptingInterface/json/JsonValue.h"

#include <utility>

namespace ScriptingInterface {

class JsonString : public JsonValue {
public:
    explicit JsonString(std::string text) : m_text(std::move(text)) {}
    const std::string& text() const { return m_text; }

    // Escapes backspace, tab, line feed, form feed, carriage return, the double quote, the slash
    // and the backslash, and writes the other control bytes as \u00XX; bytes that are not UTF-8
    // become U+FFFD, every other byte is written as it is. The result is always valid JSON.
    std::string serialize() const override;
    std::unique_ptr<JsonValue> clone() const override { return std::make_unique<JsonString>(m_text); }

    // The quoted, escaped form of any text (member names are written this way too).
    static void appendQuoted(std::string& out, const std::string& text);

private:
    std::string m_text;
};

} // namespace ScriptingInterface
