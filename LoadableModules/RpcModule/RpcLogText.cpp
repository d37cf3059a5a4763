// Masking of credential values, escaping and bounding of clients' texts in the RPC server's log
// lines.
#include "LoadableModules/RpcModule/RpcLogText.h"

#include "ConfigurationMgr/ConfigLineFormat.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/RpcModule/CompactJsonWriter.h"

#include <string_view>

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

std::string withoutLineFeed(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// A name written with \u escapes ("Pass\u0077ord") reads as a credential only once parsed.
bool mayNameCredential(const std::string& text) {
    return text.find("\\u") != std::string::npos || Format::mayHoldCredentialName(widen(text));
}

// One log line: every control character escaped but the writer's closing line feed.
std::string escapedAndBounded(const std::string& text) {
    const bool endsWithLineFeed = !text.empty() && text.back() == '\n';
    const std::string_view line(text.data(), text.size() - (endsWithLineFeed ? 1 : 0));
    return DidaruzuDovodoro::loggablePeerTextUtf8(line, RPC_LOG_TEXT_LIMIT) + (endsWithLineFeed ? "\n" : "");
}

std::string maskedJsonText(const std::string& text) {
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
    if (!readJson(body, value))
        return "(text withheld: it may hold a credential)";
    const bool endsWithLineFeed = !text.empty() && text.back() == '\n';
    maskValue(value);
    std::string out = prefix + writeCompactJson(value);
    return endsWithLineFeed ? out : withoutLineFeed(out);
}

// True when a member name or a text anywhere in the value names a credential: a request that
// asks for one by name alone (["WifiPassword"]) names it too.
bool namesCredential(const Json::Value& value) {
    if (value.isString())
        return isCredential(value.asString());
    if (value.isObject()) {
        for (const std::string& name : value.getMemberNames())
            if (isCredential(name) || namesCredential(value[name]))
                return true;
    } else if (value.isArray()) {
        for (const Json::Value& element : value)
            if (namesCredential(element))
                return true;
    }
    return false;
}

std::string maskedReplyText(const std::string& reply, const std::string& request) {
    Json::Value requestValue;
    if (!mayNameCredential(request) || !readJson(request, requestValue) || !namesCredential(requestValue))
        return maskedJsonText(reply);
    Json::Value value;
    if (!readJson(reply, value) || !value.isObject())
        return maskedJsonText(reply);
    maskValue(value);
    if (value.isMember("result") && !value["result"].isNull() && !value["result"].isBool())
        value["result"] = masked("password", value["result"]);
    return writeCompactJson(value);
}

} // namespace

std::string loggableJsonText(const std::string& text) {
    return escapedAndBounded(maskedJsonText(text));
}

std::string loggableReplyText(const std::string& reply, const std::string& request) {
    return escapedAndBounded(maskedReplyText(reply, request));
}

std::wstring loggableStyledJson(const Json::Value& value) {
    Json::Value shown = value;
    maskValue(shown);
    return DidaruzuDovodoro::loggablePeerText(writeStyledJson(shown), RPC_LOG_TEXT_LIMIT);
}

} // namespace RpcModule
