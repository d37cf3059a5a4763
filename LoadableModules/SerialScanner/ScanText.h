// Scanned bytes to text in a Windows code page, and the rendering of raw bytes for the log.
#pragma once

#include <cstddef>
#include <string>

namespace SerialScanner {

// False when the code page is unknown here or the bytes are not valid in it. UTF-8 (65001)
// never fails: invalid sequences become U+FFFD.
bool widenCodePage(const std::string& bytes, int codePage, std::wstring& text);

// Renders bytes for the log: CR "<CR>", LF "<LF>", 0 "<NULL>", other bytes below 32 and above 127
// "<0xNN>", the rest as themselves.
std::string renderByte(unsigned char byte);

} // namespace SerialScanner
