// The compact JSON of replies and notifications: no white space, members in byte order of their
// names, raw UTF-8, reals as "%#.16g" cut to one digit after the last non-zero one, and a
// trailing line feed.
#pragma once

#include <json/value.h>

#include <string>

namespace RpcModule {

std::string writeCompactJson(const Json::Value& value);

// JsonCpp's styled text (indented, ending with a line feed), used inside log lines and errors.
std::string writeStyledJson(const Json::Value& value);

} // namespace RpcModule
