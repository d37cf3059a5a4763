// Client texts made safe for one log line.
#pragma once

#include <string>

namespace RpcModule {

// CR and LF as \r and \n, a backslash doubled, every other control character (and DEL) as \xNN,
// so that a client's text can neither end its log line nor forge the next one.
std::wstring escapeLogText(const std::wstring& text);

} // namespace RpcModule
