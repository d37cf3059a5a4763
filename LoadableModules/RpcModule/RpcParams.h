// Reading positional RPC parameters the way every handler does.
#pragma once

#include <json/value.h>

#include <stdexcept>
#include <string>

namespace RpcModule {

// The JSON library's text for a value that has no text.
inline constexpr const char* NOT_CONVERTIBLE_TO_STRING = "Type is not convertible to string";

// Element `index` of params; null when params is not an array or is shorter.
const Json::Value& rpcParam(const Json::Value& params, unsigned index);

// Null, an empty array or an empty object.
bool isEmptyParam(const Json::Value& value);

// A string's text, "" for null, "true"/"false" for a boolean; any other kind throws
// std::runtime_error(NOT_CONVERTIBLE_TO_STRING).
std::string rpcParamText(const Json::Value& value);

// rpcParamText of element `index`, as a wide string.
std::wstring rpcParamWideText(const Json::Value& params, unsigned index);

} // namespace RpcModule
