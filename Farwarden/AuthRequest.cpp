// Authenticate requests read with JsonCpp, set to take what JSON.lua takes where it can, and ids
// written as JSON.lua writes values.
#include "Farwarden/AuthRequest.h"

#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence that lead starts and the range of its second byte; 0 when it
// starts none (a continuation byte, C0, C1, F5 to FF).
size_t sequenceOf(unsigned char lead, unsigned char& low, unsigned char& high) {
    low = 0x80;
    high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead == 0xE0) {
        low = 0xA0;
        return 3;
    }
    if (lead == 0xED) {
        high = 0x9F;
        return 3;
    }
    if (lead >= 0xE1 && lead <= 0xEF)
        return 3;
    if (lead == 0xF0) {
        low = 0x90;
        return 4;
    }
    if (lead >= 0xF1 && lead <= 0xF3)
        return 4;
    if (lead == 0xF4) {
        high = 0x8F;
        return 4;
    }
    return 0;
}

bool isContinuation(unsigned char c) {
    return c >= 0x80 && c <= 0xBF;
}

// Well-formed UTF-8 unchanged; each maximal ill-formed part of a sequence becomes U+FFFD. A run
// is a byte above 127 and the continuation bytes after it.
std::string wellFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && isContinuation(static_cast<unsigned char>(text[end])))
            ++end;
        const size_t run = end - i;
        unsigned char low = 0, high = 0;
        const size_t need = sequenceOf(lead, low, high);
        const auto second = run >= 2 ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (need == 0 || run < 2 || second < low || second > high) {
            for (size_t k = 0; k < run; ++k)
                out += REPLACEMENT; // the lead alone is ill-formed, and each byte after it
        } else if (run < need) {
            out += REPLACEMENT; // a sequence cut short
        } else {
            out += text.substr(i, need);
            for (size_t k = need; k < run; ++k)
                out += REPLACEMENT;
        }
        i = end;
    }
    return out;
}

void writeString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : wellFormedUtf8(text)) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// A number from the request's own digits as Lua reads them (strtod) and writes them (%.14g); JSON
// has no infinity and no NaN: null.
void writeNumber(std::string& out, std::string_view digits) {
    const std::string text(digits);
    const double value = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char written[32];
    std::snprintf(written, sizeof written, "%.14g", value);
    out += written;
}

void writeValue(std::string& out, const Json::Value& value, std::string_view message) {
    switch (value.type()) {
    case Json::nullValue:
        out += "null";
        return;
    case Json::booleanValue:
        out += value.asBool() ? "true" : "false";
        return;
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue: {
        const auto start = static_cast<size_t>(value.getOffsetStart());
        writeNumber(out, message.substr(start, static_cast<size_t>(value.getOffsetLimit()) - start));
        return;
    }
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        writeString(out, std::string_view(begin, static_cast<size_t>(end - begin)));
        return;
    }
    case Json::arrayValue: {
        out += '[';
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            if (i > 0)
                out += ',';
            writeValue(out, value[i], message);
        }
        out += ']';
        return;
    }
    case Json::objectValue: {
        // A Lua table keeps no member that is null; one without members is written as an array.
        std::string members;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it->isNull())
                continue;
            if (!members.empty())
                members += ',';
            writeString(members, it.name());
            members += ':';
            writeValue(members, *it, message);
        }
        out += members.empty() ? "[]" : "{" + members + "}";
        return;
    }
    }
}

} // namespace

AuthRequest readAuthRequest(std::string_view message) {
    AuthRequest request;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = true; // JSON.lua skips /* */ and // comments
    builder["allowTrailingCommas"] = false;
    builder["strictRoot"] = false;
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    builder["allowSingleQuotes"] = false;
    builder["failIfExtra"] = false; // what follows the first value is ignored
    builder["rejectDupKeys"] = false;
    builder["allowSpecialFloats"] = false;
    builder["skipBom"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(message.data(), message.data() + message.size(), &root, &errors) || !root.isObject())
        return request;
    request.readable = true;
    const Json::Value& object = root; // looked up, never added to
    const Json::Value& method = object["method"];
    request.authenticate = method.isString() && method.asString() == "authenticate";
    const Json::Value& params = object["params"];
    if (params.isArray() && !params.empty() && params[0].isString())
        request.secret = params[0].asString();
    const Json::Value& id = object["id"];
    if (!id.isNull())
        writeValue(request.id, id, message);
    return request;
}

std::string authAnswer(const AuthRequest& request, bool granted) {
    if (request.id.empty())
        return {};
    return "{\"id\":" + request.id +
           (granted ? R"(,"result":true,"error":null})"
                    : R"(,"result":null,"error":"Authentication required."})");
}
