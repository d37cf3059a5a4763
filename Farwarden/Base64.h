// Base64 (standard alphabet, "=" padding) as the console tool's scripts carry file contents:
// a line feed after every 72 characters and at the end of a non-empty text.
#pragma once
#include <optional>
#include <string>
#include <string_view>

std::string base64Encode(std::string_view data);
// Skips characters outside the alphabet; fails when the counted characters are not a multiple of 4.
std::optional<std::string> base64Decode(std::string_view text);
