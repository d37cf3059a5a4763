// One log call as the appenders see it: time, tick count, thread, level, text and logger name.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <cstdint>

namespace DidaruzuDovodoro {

// Lives on the stack of the log call and points at the caller's text and the logger's name;
// an appender that keeps an event copies it (AsyncLoggingEvent).
class LoggingEvent {
public:
    // Stamps the current local time.
    LoggingEvent(uint32_t tickCount, uint32_t threadId, int level, const wchar_t* message,
                 const wchar_t* loggerName);
    // For copies and internal events that carry a time of their own.
    LoggingEvent(const OSIL::SystemTime& localTime, uint32_t tickCount, uint32_t threadId, int level,
                 const wchar_t* message, const wchar_t* loggerName);
    virtual ~LoggingEvent() = default;
    LoggingEvent(const LoggingEvent&) = delete;
    LoggingEvent& operator=(const LoggingEvent&) = delete;

    virtual const wchar_t* getMessage() const { return m_message; }
    virtual const wchar_t* getLoggerName() const { return m_loggerName; }
    virtual uint32_t getTickCount() const { return m_tickCount; }
    virtual int getLevel() const { return m_level; }
    virtual uint32_t getThreadId() const { return m_threadId; }

    const OSIL::SystemTime& getLocalTime() const { return m_localTime; }

    // Local wall-clock time as the events stamp it: the calendar fields are computed once per
    // second and thread, so stamping costs one clock read.
    static OSIL::SystemTime currentLocalTime();

protected:
    // For events that are filled again for each use (the queue slots of an asynchronous appender).
    void setFields(const OSIL::SystemTime& localTime, uint32_t tickCount, uint32_t threadId, int level) {
        m_localTime = localTime;
        m_tickCount = tickCount;
        m_threadId = threadId;
        m_level = level;
    }

private:
    OSIL::SystemTime m_localTime;
    uint32_t m_tickCount;
    uint32_t m_threadId;
    int m_level;
    const wchar_t* m_message;
    const wchar_t* m_loggerName;
};

} // namespace DidaruzuDovodoro
