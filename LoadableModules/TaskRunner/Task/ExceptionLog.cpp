// An exception's text in the log, one escaped line at a time.
#include "LoadableModules/TaskRunner/Task/ExceptionLog.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"

#include <string>
#include <vector>

namespace TaskExecution {

using DidaruzuDovodoro::Logger;
using DidaruzuDovodoro::LogLevel;

namespace {

void write(Logger& logger, LogLevel level, const std::wstring& line) {
    switch (level) {
    case DidaruzuDovodoro::LOG_LEVEL_FATAL:
        logger.fatal(line);
        break;
    case DidaruzuDovodoro::LOG_LEVEL_ERROR:
        logger.error(line);
        break;
    case DidaruzuDovodoro::LOG_LEVEL_PERF:
        logger.perf(line);
        break;
    case DidaruzuDovodoro::LOG_LEVEL_WARN:
        logger.warn(line);
        break;
    case DidaruzuDovodoro::LOG_LEVEL_INFO:
        logger.info(line);
        break;
    default:
        logger.debug(line);
        break;
    }
}

} // namespace

void logExceptionText(const std::shared_ptr<Logger>& logger, LogLevel level, std::wstring_view head,
                      std::string_view text, std::wstring_view tail) {
    if (!DidaruzuDovodoro::isLoggingOn(logger))
        return;
    const std::vector<std::wstring> lines = DidaruzuDovodoro::loggablePeerLines(text);
    write(*logger, level, std::wstring(head) + lines.front() + std::wstring(tail));
    for (size_t i = 1; i < lines.size(); ++i)
        write(*logger, level, lines[i]);
}

void logExceptionText(const std::shared_ptr<Logger>& logger, LogLevel level, std::wstring_view head,
                      const std::exception& error, std::wstring_view tail) {
    logExceptionText(logger, level, head, std::string_view(error.what()), tail);
}

} // namespace TaskExecution
