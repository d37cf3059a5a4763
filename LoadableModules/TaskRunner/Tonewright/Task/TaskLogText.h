// The voice-application task's log texts: values streamed one after another into a wide string
// (handles print as their operator<< says, e.g. Dialog 0x<address> ("<name>")).
#pragma once

#include <sstream>
#include <string>

namespace Tonewright {

template <typename... Parts> std::wstring logText(const Parts&... parts) {
    std::wostringstream out;
    (out << ... << parts);
    return out.str();
}

} // namespace Tonewright
