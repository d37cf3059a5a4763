// Reading the host's own parameters from the configuration manager: a parameter that is not
// configured (or cannot be read) keeps the value the caller already has.
#pragma once

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::HostConfig {

void readInt(const wchar_t* name, uint32_t& value);
void readBool(const wchar_t* name, bool& value);
// An empty text that is configured replaces the value as well.
void readString(const wchar_t* name, std::wstring& value);

// A level name of the loggers; anything else (lower case included) becomes "OFF".
std::wstring normaliseThreshold(const std::wstring& threshold);

} // namespace DidaruzuDovodoro::HostConfig
