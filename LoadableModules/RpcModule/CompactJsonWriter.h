// The compact JSON of replies and notifications: no white space, members in byte order of their
// names, raw UTF-8, reals as "%#.16g" cut to one digit after the last non-zero one, and a
// trailing line feed. The output is always valid JSON: invalid UTF-8 in a text is written as
// U+FFFD, an infinite or NaN real as null.
#pragma once

#include <json/value.h>

#include <string>

namespace RpcModule {

std::string writeCompactJson(const Json::Value& value);

// JsonCpp's styled text (indented, ending with a line feed), used inside log lines and errors.
std::string writeStyledJson(const Json::Value& value);

// Reads a request or a reply with JsonCpp's reader (comments allowed and collected, any value at
// the top level). False for a text that does not parse, also for one nested past the reader's
// limit, where the reader throws rather than fails.
bool readJson(const std::string& text, Json::Value& value);

} // namespace RpcModule
