// The assertion report: a line to the debugger output; the program goes on.
#pragma once

#include <functional>
#include <string>

namespace DidaruzuDovodoro::OSIL {

// Writes "<tick>: OSIL_Assert(<expression>): FILE: <file> LINE: <line>\r\n" to the debugger output.
void OSIL_Assert(const char* expression, const char* file, int line);

// The debugger output: standard error, or the file named by $BRONTHEIM_DEBUG_OUTPUT (appended).
void writeDebugOutput(const std::wstring& text);

// Tests capture the debugger output; an empty function restores the default.
void setDebugOutputSink(std::function<void(const std::wstring&)> sink);

} // namespace DidaruzuDovodoro::OSIL

#define OSIL_ASSERT(expr)                                                                                    \
    do {                                                                                                     \
        if (!(expr))                                                                                         \
            ::DidaruzuDovodoro::OSIL::OSIL_Assert(#expr, __FILE__, __LINE__);                                \
    } while (0)
