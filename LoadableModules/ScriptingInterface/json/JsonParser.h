// The scripting JSON parser. Each operation reads from `pos` (moved past what it consumed) up to
// `end` and returns a new value the caller owns, or throws JsonParseException. The forms taking a
// whole text parse from its first byte and ignore what follows the first complete value.
//
// Whitespace is exactly space, tab, LF and CR. Input is bounded: containers nest at most
// MAX_DEPTH deep and an exponent's magnitude is at most MAX_EXPONENT; a number too large for a
// double fails.
#pragma once

#include "LoadableModules/ScriptingInterface/json/JsonArray.h"
#include "LoadableModules/ScriptingInterface/json/JsonBoolean.h"
#include "LoadableModules/ScriptingInterface/json/JsonNull.h"
#include "LoadableModules/ScriptingInterface/json/JsonNumber.h"
#include "LoadableModules/ScriptingInterface/json/JsonObject.h"
#include "LoadableModules/ScriptingInterface/json/JsonParseException.h"
#include "LoadableModules/ScriptingInterface/json/JsonString.h"

#include <memory>
#include <string>

namespace ScriptingInterface {

class JsonParser {
public:
    static constexpr int MAX_DEPTH = 64;
    static constexpr int MAX_EXPONENT = 400;

    // Leading whitespace, then one value chosen by its first byte.
    static std::unique_ptr<JsonValue> parseValue(const char*& pos, const char* end);
    static std::unique_ptr<JsonObject> parseObject(const char*& pos, const char* end);
    static std::unique_ptr<JsonArray> parseArray(const char*& pos, const char* end);
    static std::unique_ptr<JsonString> parseString(const char*& pos, const char* end);
    static std::unique_ptr<JsonNumber> parseNumber(const char*& pos, const char* end);
    static std::unique_ptr<JsonBoolean> parseBoolean(const char*& pos, const char* end);
    static std::unique_ptr<JsonNull> parseNull(const char*& pos, const char* end);

    static std::unique_ptr<JsonValue> parseValue(const std::string& text);
    static std::unique_ptr<JsonObject> parseObject(const std::string& text);
    static std::unique_ptr<JsonArray> parseArray(const std::string& text);
    static std::unique_ptr<JsonString> parseString(const std::string& text);
    static std::unique_ptr<JsonNumber> parseNumber(const std::string& text);
    static std::unique_ptr<JsonBoolean> parseBoolean(const std::string& text);
    static std::unique_ptr<JsonNull> parseNull(const std::string& text);
};

} // namespace ScriptingInterface
