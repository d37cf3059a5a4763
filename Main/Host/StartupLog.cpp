/*
 * Buffers log events under one mutex, then empties the buffer through a single drain routine that
 * either forwards them to another appender or prints them. A hand-over ends buffering for good,
 * while printing leaves the object ready to collect again.
 */
#include "Main/Host/StartupLog.h"

#include "DidaruzuDovodoro/Logging/AsyncAppenderBase.h"
#include "DidaruzuDovodoro/Logging/LogLineFormat.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <cwchar>

namespace DidaruzuDovodoro {

StartupLog::StartupLog() {
    setName(L"StartupLog");
}

StartupLog::~StartupLog() {
    close();
}

// FATAL texts survive closing, so fatalTexts still answers afterwards.
void StartupLog::close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
    m_bClosed = true;
}

void StartupLog::doAppend(const LoggingEvent& event) {
    if (event.getLevel() < getThreshold())
        return;
    append(event);
}

void StartupLog::append(const LoggingEvent& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed)
        return;
    // Comes before the hand-over check, so FATAL texts are still collected once buffering has
    // ended.
    if (event.getLevel() == LOG_LEVEL_FATAL && m_fatal.size() < MAX_FATAL)
        m_fatal.emplace_back(event.getMessage());
    if (m_handedOver)
        return;
    const size_t length = std::wcslen(event.getMessage());
    // After one drop everything later is dropped too, keeping the buffer an unbroken prefix: with
    // 262,000 characters held, a 200-character text exceeds 262,144 and is refused, and so is a
    // 10-character one after it.
    if (m_dropped > 0 || m_events.size() >= MAX_LINES || m_text + length > MAX_TEXT) {
        ++m_dropped;
        return;
    }
    m_events.push_back(std::make_unique<AsyncLoggingEvent>(event));
    m_text += length;
}

// The sink runs with m_mutex held, so it must not log back into this object: the mutex is not
// recursive.
template <class Sink> void StartupLog::drain(Sink&& sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_handedOver)
        return;
    for (const std::unique_ptr<AsyncLoggingEvent>& event : m_events)
        sink(*event);
    if (m_dropped > 0) {
        const std::wstring text = std::to_wstring(m_dropped) +
                                  L" start-up log lines were dropped; the first " +
                                  std::to_wstring(m_events.size()) + L" were kept";
        const LoggingEvent notice(LoggingEvent::currentLocalTime(), OSIL::getTickCount(),
                                  OSIL::getCurrentThreadId(), LOG_LEVEL_WARN, text.c_str(), L"STARTUP");
        sink(notice);
    }
    m_events.clear();
    m_events.shrink_to_fit();
    m_text = 0;
    m_dropped = 0;
}

void StartupLog::handOver(AppenderBase& target) {
    drain([&](const LoggingEvent& event) { target.doAppend(event); });
    // Locked only now because drain takes the same mutex itself.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handedOver = true;
}

void StartupLog::writeTo(FILE* stream, int minimumLevel) {
    drain([&](const LoggingEvent& event) {
        if (event.getLevel() >= minimumLevel)
            std::fputs(formatLogFileLine(event).c_str(), stream);
    });
    std::fflush(stream);
}

bool StartupLog::handedOver() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handedOver;
}

std::vector<std::wstring> StartupLog::fatalTexts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fatal;
}

} // namespace DidaruzuDovodoro
