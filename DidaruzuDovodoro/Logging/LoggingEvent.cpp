// Logging events and their cheap local-time stamp.
#include "DidaruzuDovodoro/Logging/LoggingEvent.h"

#include <ctime>

namespace DidaruzuDovodoro {

// Builds log events around text pointers it borrows and stamps them with local time. The
// constructor without a time argument takes one from currentLocalTime and delegates to the other,
// which turns a null message or logger name into an empty string. The stamp comes from a
// per-thread cache of calendar fields, so threads share nothing there and need no lock.
LoggingEvent::LoggingEvent(uint32_t tickCount, uint32_t threadId, int level, const wchar_t* message,
                           const wchar_t* loggerName)
    : LoggingEvent(currentLocalTime(), tickCount, threadId, level, message, loggerName) {}

LoggingEvent::LoggingEvent(const OSIL::SystemTime& localTime, uint32_t tickCount, uint32_t threadId,
                           int level, const wchar_t* message, const wchar_t* loggerName)
    : m_localTime(localTime), m_tickCount(tickCount), m_threadId(threadId), m_level(level),
      m_message(message ? message : L""), m_loggerName(loggerName ? loggerName : L"") {}

OSIL::SystemTime LoggingEvent::currentLocalTime() {
    struct Cache {
        time_t second = -1;
        OSIL::SystemTime fields{};
    };
    thread_local Cache cache;

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Comparing for inequality also refreshes the fields when the clock is set back.
    if (now.tv_sec != cache.second) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        cache.second = now.tv_sec;
        cache.fields = OSIL::SystemTime{
            static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
            static_cast<uint16_t>(local.tm_wday),        static_cast<uint16_t>(local.tm_mday),
            static_cast<uint16_t>(local.tm_hour),        static_cast<uint16_t>(local.tm_min),
            static_cast<uint16_t>(local.tm_sec),         0};
    }
    OSIL::SystemTime result = cache.fields;
    // Set on the copy, so the cached fields keep 0 here; 987654321 ns gives 987.
    result.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
    return result;
}

} // namespace DidaruzuDovodoro
