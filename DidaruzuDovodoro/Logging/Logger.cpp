// Level names.
#include "DidaruzuDovodoro/Logging/Logger.h"

#include <stdexcept>

namespace DidaruzuDovodoro {

namespace {
// Indexed by level number in both translations, so the order must follow LogLevel.
const wchar_t* const LEVEL_NAMES[] = {L"ALL",  L"DEBUG", L"INFO",  L"WARN",
                                      L"PERF", L"ERROR", L"FATAL", L"OFF"};
}

std::wstring Logger::translateLogLevelToString(int level) {
    if (level < LOG_LEVEL_ALL || level > LOG_LEVEL_OFF) {
        throw std::invalid_argument(
            "Illegal logging level enum value was given to Logger::translateLogLevelToString");
    }
    return LEVEL_NAMES[level];
}

int Logger::translateStringToLogLevel(const std::wstring& name, int defaultLevel) {
    // Holds each level once, and the names all differ, so the order does not affect the result.
    // "WARN" gives 3; "warn", "WARN " and an empty name give defaultLevel.
    static const int order[] = {LOG_LEVEL_OFF,  LOG_LEVEL_FATAL, LOG_LEVEL_ERROR, LOG_LEVEL_PERF,
                                LOG_LEVEL_WARN, LOG_LEVEL_INFO,  LOG_LEVEL_DEBUG, LOG_LEVEL_ALL};
    for (int level : order) {
        if (name == LEVEL_NAMES[level]) {
            return level;
        }
    }
    return defaultLevel;
}

} // namespace DidaruzuDovodoro
