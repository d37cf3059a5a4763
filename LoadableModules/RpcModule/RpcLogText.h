// Texts of clients as the RPC server's log lines may show them: values of credential names
// masked, escaped and bounded as every outside text in a log line.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <string>

namespace RpcModule {

// Characters of a client's text kept in one log line: generous for real log messages and
// requests, so that a client cannot push the log's history out with a few large ones.
inline constexpr std::size_t RPC_LOG_TEXT_LIMIT = 4096;

// The request or notification text ("topic," before the JSON allowed) with the value of every
// member whose name is a credential masked, and in arrays the element after a credential name;
// then escaped and bounded (DidaruzuDovodoro::loggablePeerText, RPC_LOG_TEXT_LIMIT). A line feed
// that ends the text (the compact writer's) is kept.
std::string loggableJsonText(const std::string& text);

// A reply as a DEBUG line may show it: as above, and its "result" masked as well when the
// request named a credential.
std::string loggableReplyText(const std::string& reply, const std::string& request);

// The styled JSON of a client's value (params, a method) in a WARN line: credentials masked, the
// writer's line breaks shown as \n like every other, bounded.
std::wstring loggableStyledJson(const Json::Value& value);

} // namespace RpcModule
