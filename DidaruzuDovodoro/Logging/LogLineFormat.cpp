// Formatting of log lines: time of day, tick count, thread id, level padded to five, texts.
#include "DidaruzuDovodoro/Logging/LogLineFormat.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>

namespace DidaruzuDovodoro {

namespace {

const char* levelName(int level) {
    static const char* const names[] = {"ALL", "DEBUG", "INFO", "WARN", "PERF", "ERROR", "FATAL", "OFF"};
    if (level < LOG_LEVEL_ALL || level > LOG_LEVEL_OFF) {
        Logger::translateLogLevelToString(level); // throws std::invalid_argument
    }
    return names[level];
}

std::string formatLine(const LoggingEvent& event, bool fileStyle) {
    const OSIL::SystemTime& t = event.getLocalTime();
    const char* level = levelName(event.getLevel());
    const std::string logger = OSIL::narrow(event.getLoggerName());
    const std::string message = OSIL::narrow(event.getMessage());
    std::string line;
    line.reserve(64 + logger.size() + message.size());
    auto out = std::back_inserter(line);
    if (fileStyle) {
        fmt::format_to(out, "{:02}:{:02}:{:02}.{:03} [tickCount: {}] [tid: {:X}] -- {:<5} ", t.hour, t.minute,
                       t.second, t.milliseconds, event.getTickCount(), event.getThreadId(), level);
    } else {
        fmt::format_to(out, "{:02}:{:02}:{:02}.{:03} [tickCount: {}] [tid: {}] {:<5} ", t.hour, t.minute, t.second,
                       t.milliseconds, event.getTickCount(), event.getThreadId(), level);
    }
    line.append(logger);
    line.append(" - ");
    line.append(message);
    line.append("\r\n");
    return line;
}

} // namespace

std::string formatLogFileLine(const LoggingEvent& event) { return formatLine(event, true); }

std::string formatLogStreamLine(const LoggingEvent& event) { return formatLine(event, false); }

} // namespace DidaruzuDovodoro
