// The compact JSON writer of replies and notifications, the styled text of logs and errors, and
// the reader of requests.
#include "LoadableModules/RpcModule/CompactJsonWriter.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

namespace RpcModule {

namespace {

// The text up to its first zero byte, as valid UTF-8: a client's request may carry any bytes,
// and the foundation's codec turns each invalid sequence into U+FFFD.
std::string_view validUtf8(const char* begin, const char* end, std::string& converted) {
    const std::string_view text(begin, static_cast<size_t>(std::find(begin, end, '\0') - begin));
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    const std::string original(text);
    converted = DidaruzuDovodoro::OSIL::narrow(DidaruzuDovodoro::OSIL::widen(original));
    return converted == original ? text : std::string_view(converted);
}

void writeString(const char* begin, const char* end, std::string& out) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string converted;
    const std::string_view text = validUtf8(begin, end, converted);
    out += '"';
    for (const char* p = text.data(); p != text.data() + text.size(); ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 0x0F];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// "%#.16g", then trailing zeros after the decimal point cut to one digit behind the last
// non-zero digit; exponent forms and texts without a point are left as printed. JSON has no
// infinity nor NaN: they are written as null, as JavaScript's JSON.stringify does.
void writeReal(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%#.16g", value);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
        out += buffer;
        return;
    }
    char* ch = buffer + length - 1;
    if (*ch == '0') {
        while (ch > buffer && *ch == '0')
            --ch;
        char* lastNonZero = ch;
        while (ch >= buffer) {
            if (*ch >= '0' && *ch <= '9') {
                --ch;
                continue;
            }
            if (*ch == '.')
                lastNonZero[2] = '\0';
            break;
        }
    }
    out += buffer;
}

void writeValue(const Json::Value& value, std::string& out) {
    switch (value.type()) {
    case Json::nullValue:
        out += "null";
        break;
    case Json::intValue:
        out += std::to_string(value.asLargestInt());
        break;
    case Json::uintValue:
        out += std::to_string(value.asLargestUInt());
        break;
    case Json::realValue:
        writeReal(value.asDouble(), out);
        break;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value.getString(&begin, &end))
            writeString(begin, end, out);
        else
            out += "\"\"";
        break;
    }
    case Json::booleanValue:
        out += value.asBool() ? "true" : "false";
        break;
    case Json::arrayValue: {
        out += '[';
        const Json::ArrayIndex size = value.size();
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            if (i > 0)
                out += ',';
            writeValue(value[i], out);
        }
        out += ']';
        break;
    }
    case Json::objectValue: {
        // The value's own map keeps its members in byte order of their names.
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            writeString(name, nameEnd, out);
            out += ':';
            writeValue(*it, out);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

std::string writeCompactJson(const Json::Value& value) {
    std::string out;
    writeValue(value, out);
    out += '\n';
    return out;
}

std::string writeStyledJson(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

bool readJson(const std::string& text, Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    try {
        Json::Reader reader;
        return reader.parse(text, value, true);
    } catch (const std::exception&) {
        return false;
    }
#pragma GCC diagnostic pop
}

} // namespace RpcModule
