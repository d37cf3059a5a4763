// An exception's text in the log. A Python error's what() is its message with the traceback under
// it, and any of its lines may hold what a task, a scanned value or a peer chose.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <exception>
#include <memory>
#include <string_view>

namespace TaskExecution {

// Logs at `level` head, the first line of `text` and tail as one line, then each further line of
// the text (a traceback's lines) as a line of its own: every line of the text escaped and bounded
// by DidaruzuDovodoro::loggablePeerLines, so that none can end its line or forge another.
void logExceptionText(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
                      DidaruzuDovodoro::LogLevel level, std::wstring_view head, std::string_view text,
                      std::wstring_view tail = {});
// The same for the exception's what().
void logExceptionText(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
                      DidaruzuDovodoro::LogLevel level, std::wstring_view head, const std::exception& error,
                      std::wstring_view tail = {});

} // namespace TaskExecution
