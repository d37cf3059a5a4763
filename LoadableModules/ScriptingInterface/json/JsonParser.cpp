// The scripting JSON parser: recursive descent over bytes, with the nesting depth and the exponent
// bounded so that text from the network cannot exhaust the stack or spin.
#include "LoadableModules/ScriptingInterface/json/JsonParser.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ScriptingInterface {
namespace {

[[noreturn]] void fail() {
    throw JsonParseException();
}

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skipWhitespace(const char*& pos, const char* end) {
    while (pos < end && isWhitespace(*pos))
        ++pos;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void expectWord(const char*& pos, const char* end, const char* word) {
    const size_t length = std::strlen(word);
    if (static_cast<size_t>(end - pos) < length || std::memcmp(pos, word, length) != 0)
        fail();
    pos += length;
}

// The containers carry the depth of the value they parse (1 for an outermost container).
std::unique_ptr<JsonValue> parseValueAt(const char*& pos, const char* end, int depth);
std::unique_ptr<JsonArray> parseArrayAt(const char*& pos, const char* end, int depth);
std::unique_ptr<JsonObject> parseObjectAt(const char*& pos, const char* end, int depth);

std::unique_ptr<JsonValue> parseValueAt(const char*& pos, const char* end, int depth) {
    skipWhitespace(pos, end);
    if (pos >= end)
        fail();
    switch (*pos) {
    case 't':
    case 'f':
        return JsonParser::parseBoolean(pos, end);
    case 'n':
        return JsonParser::parseNull(pos, end);
    case '"':
        return JsonParser::parseString(pos, end);
    case '[':
        return parseArrayAt(pos, end, depth + 1);
    case '{':
        return parseObjectAt(pos, end, depth + 1);
    default:
        if (*pos == '-' || isDigit(*pos))
            return JsonParser::parseNumber(pos, end);
        fail();
    }
}

std::unique_ptr<JsonArray> parseArrayAt(const char*& pos, const char* end, int depth) {
    if (pos >= end || *pos != '[')
        fail();
    if (depth > JsonParser::MAX_DEPTH)
        fail();
    ++pos;
    skipWhitespace(pos, end);
    if (pos >= end)
        fail();
    auto array = std::make_unique<JsonArray>();
    while (pos < end && *pos != ']') {
        if (array->size() > 0) {
            if (*pos != ',')
                fail();
            ++pos;
            skipWhitespace(pos, end);
        }
        array->append(parseValueAt(pos, end, depth));
        skipWhitespace(pos, end);
    }
    if (pos >= end)
        fail();
    ++pos;
    skipWhitespace(pos, end);
    return array;
}

std::unique_ptr<JsonObject> parseObjectAt(const char*& pos, const char* end, int depth) {
    if (pos >= end || *pos != '{')
        fail();
    if (depth > JsonParser::MAX_DEPTH)
        fail();
    ++pos;
    if (pos >= end)
        fail();
    skipWhitespace(pos, end);
    auto object = std::make_unique<JsonObject>();
    bool first = true;
    while (pos < end && *pos != '}') {
        if (!first) {
            if (*pos != ',')
                fail();
            ++pos;
            skipWhitespace(pos, end);
        }
        first = false;
        auto name = JsonParser::parseString(pos, end);
        skipWhitespace(pos, end);
        if (pos >= end || *pos != ':')
            fail();
        ++pos;
        skipWhitespace(pos, end);
        auto value = parseValueAt(pos, end, depth);
        skipWhitespace(pos, end);
        object->set(name->text(), std::move(value));
    }
    if (pos >= end)
        fail();
    ++pos;
    skipWhitespace(pos, end);
    return object;
}

template <typename Parsed>
std::unique_ptr<Parsed> parseWhole(const std::string& text,
                                   std::unique_ptr<Parsed> (*parse)(const char*&, const char*)) {
    const char* pos = text.data();
    return parse(pos, text.data() + text.size());
}

} // namespace

std::unique_ptr<JsonValue> JsonParser::parseValue(const char*& pos, const char* end) {
    return parseValueAt(pos, end, 0);
}

std::unique_ptr<JsonArray> JsonParser::parseArray(const char*& pos, const char* end) {
    return parseArrayAt(pos, end, 1);
}

std::unique_ptr<JsonObject> JsonParser::parseObject(const char*& pos, const char* end) {
    return parseObjectAt(pos, end, 1);
}

std::unique_ptr<JsonNumber> JsonParser::parseNumber(const char*& pos, const char* end) {
    bool negative = false;
    if (pos < end && *pos == '-') {
        negative = true;
        ++pos;
    }
    if (pos >= end || !isDigit(*pos))
        fail();
    double value = 0;
    if (*pos == '0') {
        ++pos;
    } else {
        while (pos < end && isDigit(*pos))
            value = value * 10 + (*pos++ - '0');
    }

    int32_t precision = 0;
    if (pos < end && *pos == '.') {
        ++pos;
        if (pos >= end || !isDigit(*pos))
            fail();
        double scale = 10;
        while (pos < end && isDigit(*pos)) {
            value += (*pos++ - '0') / scale;
            scale *= 10;
            if (precision < INT32_MAX - MAX_EXPONENT)
                ++precision;
        }
    }

    if (pos < end && (*pos == 'e' || *pos == 'E')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < end && (*pos == '+' || *pos == '-')) {
            negativeExponent = *pos == '-';
            ++pos;
        }
        if (pos >= end || !isDigit(*pos))
            fail();
        // Digits past the bound are still consumed, so the magnitude saturates instead of
        // overflowing; a bounded exponent is applied one power of ten at a time.
        int32_t exponent = 0;
        while (pos < end && isDigit(*pos)) {
            if (exponent <= MAX_EXPONENT)
                exponent = exponent * 10 + (*pos - '0');
            ++pos;
        }
        if (exponent > MAX_EXPONENT)
            fail();
        if (negativeExponent) {
            for (int32_t i = 0; i < exponent; ++i)
                value /= 10;
            precision += exponent;
        } else {
            for (int32_t i = 0; i < exponent; ++i) {
                value *= 10;
                if (precision > 0)
                    --precision;
            }
        }
    }
    if (!std::isfinite(value))
        fail();
    if (negative)
        value = -value;
    return std::make_unique<JsonNumber>(value, precision);
}

std::unique_ptr<JsonString> JsonParser::parseString(const char*& pos, const char* end) {
    if (pos >= end || *pos != '"')
        fail();
    ++pos;
    std::string text;
    while (true) {
        if (pos >= end)
            fail();
        const char c = *pos++;
        if (c == '"')
            break;
        if (c != '\\') {
            text += c;
            continue;
        }
        if (pos >= end)
            fail();
        switch (*pos++) {
        case '"':
            text += '"';
            break;
        case '/':
            text += '/';
            break;
        case '\\':
            text += '\\';
            break;
        case 'b':
            text += '\b';
            break;
        case 'f':
            text += '\f';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        case 't':
            text += '\t';
            break;
        case 'u':
            // Four hexadecimal digits, consumed and dropped.
            for (int i = 0; i < 4; ++i) {
                if (pos >= end || !isHexDigit(*pos))
                    fail();
                ++pos;
            }
            break;
        default:
            fail();
        }
    }
    return std::make_unique<JsonString>(std::move(text));
}

std::unique_ptr<JsonBoolean> JsonParser::parseBoolean(const char*& pos, const char* end) {
    if (pos < end && *pos == 't') {
        expectWord(pos, end, "true");
        return std::make_unique<JsonBoolean>(true);
    }
    expectWord(pos, end, "false");
    return std::make_unique<JsonBoolean>(false);
}

std::unique_ptr<JsonNull> JsonParser::parseNull(const char*& pos, const char* end) {
    expectWord(pos, end, "null");
    return std::make_unique<JsonNull>();
}

std::unique_ptr<JsonValue> JsonParser::parseValue(const std::string& text) {
    return parseWhole(text, &parseValue);
}
std::unique_ptr<JsonObject> JsonParser::parseObject(const std::string& text) {
    return parseWhole(text, &parseObject);
}
std::unique_ptr<JsonArray> JsonParser::parseArray(const std::string& text) {
    return parseWhole(text, &parseArray);
}
std::unique_ptr<JsonString> JsonParser::parseString(const std::string& text) {
    return parseWhole(text, &parseString);
}
std::unique_ptr<JsonNumber> JsonParser::parseNumber(const std::string& text) {
    return parseWhole(text, &parseNumber);
}
std::unique_ptr<JsonBoolean> JsonParser::parseBoolean(const std::string& text) {
    return parseWhole(text, &parseBoolean);
}
std::unique_ptr<JsonNull> JsonParser::parseNull(const std::string& text) {
    return parseWhole(text, &parseNull);
}

} // namespace ScriptingInterface
