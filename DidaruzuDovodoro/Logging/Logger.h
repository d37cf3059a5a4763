// The logger interface every component logs through, and the log levels.
#pragma once

#include <memory>
#include <string>

namespace DidaruzuDovodoro {

enum LogLevel : int {
    LOG_LEVEL_ALL = 0,
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARN = 3,
    LOG_LEVEL_PERF = 4,
    LOG_LEVEL_ERROR = 5,
    LOG_LEVEL_FATAL = 6,
    LOG_LEVEL_OFF = 7,
};

// A named logger. It has no level of its own: every event reaches every appender, whose
// threshold decides. The log operations default to doing nothing.
class Logger {
public:
    virtual ~Logger() = default;

    virtual std::wstring getName() const = 0;

    virtual void fatal(const wchar_t*) {}
    virtual void fatal(const std::wstring&) {}
    virtual void error(const wchar_t*) {}
    virtual void error(const std::wstring&) {}
    virtual void perf(const wchar_t*) {}
    virtual void perf(const std::wstring&) {}
    virtual void warn(const wchar_t*) {}
    virtual void warn(const std::wstring&) {}
    virtual void info(const wchar_t*) {}
    virtual void info(const std::wstring&) {}
    virtual void debug(const wchar_t*) {}
    virtual void debug(const std::wstring&) {}

    virtual std::shared_ptr<Logger> getSubLogger(const std::wstring& suffix) = 0;

    // The process-wide logging switch; callers test it before building expensive messages.
    virtual bool isLoggingEnabled() = 0;

    // Level names "ALL" .. "OFF"; an unknown number throws std::invalid_argument.
    static std::wstring translateLogLevelToString(int level);
    // Exact, case-sensitive match of a level name; anything else gives defaultLevel.
    static int translateStringToLogLevel(const std::wstring& name, int defaultLevel);
};

using LoggerPtr = std::shared_ptr<Logger>;

// True when there is a logger and logging is on: the test before a log line is built.
inline bool isLoggingOn(Logger* logger) {
    return logger && logger->isLoggingEnabled();
}
inline bool isLoggingOn(const std::shared_ptr<Logger>& logger) {
    return isLoggingOn(logger.get());
}

} // namespace DidaruzuDovodoro

// Logs at level (debug, info, warn, perf, error or fatal) when there is a logger and logging is
// on; the text, everything after level, is built only then. logger is evaluated once.
#define BRONTHEIM_LOG(logger, level, ...)                                                                    \
    do {                                                                                                     \
        if (auto&& brontheimLogger = (logger); ::DidaruzuDovodoro::isLoggingOn(brontheimLogger))             \
            brontheimLogger->level(__VA_ARGS__);                                                             \
    } while (0)
