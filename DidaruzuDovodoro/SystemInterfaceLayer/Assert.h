// The assertion report: a line to the debugger output; the program goes on.
#pragma once

#include <functional>
#include <string>

namespace DidaruzuDovodoro::OSIL {

// Writes "<tick>: OSIL_Assert(<expression>): FILE: <file> LINE: <line>\r\n" to the debugger output.
void OSIL_Assert(const char* expression, const char* file, int line);

// OSIL_Assert when the condition is false; answers the condition, for a check the caller acts on:
// if (!OSIL_Check(p != nullptr, "p != NULL", SOURCE, __LINE__)) return ...
inline bool OSIL_Check(bool condition, const char* expression, const char* file, int line) {
    if (!condition)
        OSIL_Assert(expression, file, line);
    return condition;
}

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
