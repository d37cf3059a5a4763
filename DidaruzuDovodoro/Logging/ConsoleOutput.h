// Diagnostic lines of the logging framework itself: single lines on standard output,
// never through a logger (the host redirects standard output to a file).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace DidaruzuDovodoro {

// Writes the text and a line end to standard output in one write, so lines of concurrent
// callers do not interleave.
void writeConsoleLine(std::string_view text);

// Tests capture the lines; an empty function restores standard output.
void setConsoleLineSink(std::function<void(const std::string&)> sink);

// Drops the lines from here on: a tool that runs the host's services shows its user only what it
// needs, and the log holds what went wrong.
void discardConsoleLines();

} // namespace DidaruzuDovodoro
