// The log lines of the host's start-up kept in memory until the log file exists: registered as the
// first appender, it hands what it holds to the log file appender when that is made, or writes it
// to the error stream when the start-up fails without one.
#pragma once

#include "DidaruzuDovodoro/Logging/AppenderBase.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

class AsyncLoggingEvent;

class StartupLog : public AppenderBase {
public:
    // The bound: the first MAX_LINES events, and no more once their texts reach MAX_TEXT
    // characters; later events are only counted, and the count is reported where they would have
    // been. FATAL texts are kept apart (the first MAX_FATAL) for the start-up failure report.
    static constexpr size_t MAX_LINES = 2000;
    static constexpr size_t MAX_TEXT = 256 * 1024;
    static constexpr size_t MAX_FATAL = 16;

    StartupLog();
    ~StartupLog() override;

    // Keeps a copy of the event (until handed over) and of a FATAL text. Called by the logging core
    // with the process-wide appender lock held.
    void doAppend(const LoggingEvent& event) override;
    void append(const LoggingEvent& event) override;
    void flush() override {}
    void close() override;

    // Passes the kept events, in order, to target's doAppend (so its threshold applies) and keeps
    // no more events from now on. Call before target is registered, so that nothing logged later
    // reaches it first.
    void handOver(AppenderBase& target);
    // Writes the kept events of minimumLevel and above as log file lines to stream and forgets
    // them all; no effect after a hand-over.
    void writeTo(FILE* stream, int minimumLevel = 0);
    bool handedOver() const;
    // FATAL texts of the start-up, in order.
    std::vector<std::wstring> fatalTexts() const;

private:
    template <class Sink> void drain(Sink&& sink);

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<AsyncLoggingEvent>> m_events;
    size_t m_text = 0;
    size_t m_dropped = 0;
    bool m_handedOver = false;
    std::vector<std::wstring> m_fatal;
};

} // namespace DidaruzuDovodoro
