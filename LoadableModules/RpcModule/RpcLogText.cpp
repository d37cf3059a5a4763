// Masking of credential values in the RPC server's DEBUG lines.
#include "LoadableModules/RpcModule/RpcLogText.h"

#include "ConfigurationMgr/ConfigLineFormat.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/RpcModule/CompactJsonWriter.h"

#include <json/reader.h>

#include <algorithm>
#include <cctype>

namespace RpcModule {

namespace {

namespace Format = DidaruzuDovodoro::ConfigLineFormat;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

bool isCredential(const std::string& name) {
    return Format::isCredentialName(widen(name));
}

Json::Value masked(const std::string& name, const Json::Value& value) {
    const std::string text = value.isString() ? value.asString() : writeCompactJson(value);
    return narrow(Format::loggableValue(widen(name), widen(text)));
}

// True when something was masked.
bool maskValue(Json::Value& value) {
    bool changed = false;
    if (value.isObject()) {
        for (const std::string& name : value.getMemberNames()) {
            if (isCredential(name)) {
                value[name] = masked(name, value[name]);
                changed = true;
            } else {
                changed = maskValue(value[name]) || changed;
            }
        }
    } else if (value.isArray()) {
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            if (value[i].isString() && isCredential(value[i].asString()) && i + 1 < value.size()) {
                value[i + 1] = masked(value[i].asString(), value[i + 1]);
                changed = true;
                ++i;
            } else {
                changed = maskValue(value[i]) || changed;
            }
        }
    }
    return changed;
}

bool parse(const std::string& text, Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
    return reader.parse(text, value, false);
#pragma GCC diagnostic pop
}

std::string withoutLineFeed(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

bool mayNameCredential(const std::string& text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"password", "key", "secret", "pin"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

std::string loggableJsonText(const std::string& text) {
    if (!mayNameCredential(text))
        return text;
    // A notification: the topic and comma stay as they are.
    std::string prefix;
    std::string body = text;
    const size_t brace = text.find('{');
    const size_t comma = text.find(',');
    if (comma != std::string::npos && brace != std::string::npos && comma < brace) {
        prefix = text.substr(0, comma + 1);
        body = text.substr(comma + 1);
    }
    Json::Value value;
    if (!parse(body, value))
        return "(text withheld: it may hold a credential)";
    const bool endsWithLineFeed = !text.empty() && text.back() == '\n';
    maskValue(value);
    std::string out = prefix + writeCompactJson(value);
    return endsWithLineFeed ? out : withoutLineFeed(out);
}

std::string loggableReplyText(const std::string& reply, const std::string& request) {
    Json::Value requestValue;
    if (!mayNameCredential(request) || !parse(request, requestValue) || !maskValue(requestValue))
        return loggableJsonText(reply);
    Json::Value value;
    if (!parse(reply, value) || !value.isObject())
        return loggableJsonText(reply);
    maskValue(value);
    if (value.isMember("result") && !value["result"].isNull() && !value["result"].isBool())
        value["result"] = masked("password", value["result"]);
    return writeCompactJson(value);
}

} // namespace RpcModule
