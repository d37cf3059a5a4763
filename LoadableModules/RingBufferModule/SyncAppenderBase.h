// Base of appenders that write each event on the logging thread itself.
#pragma once

#include "DidaruzuDovodoro/Logging/AppenderBase.h"

namespace DidaruzuDovodoro {

// doAppend runs under the logging framework's dispatch lock; close is called only after the
// appender left the registry, so the closed flag needs no lock of its own.
class SyncAppenderBase : public AppenderBase {
public:
    SyncAppenderBase() = default;
    ~SyncAppenderBase() override = default;

    // Drops the event when closed or below the threshold, else append(event).
    void doAppend(const LoggingEvent& event) override;
    void flush() override {}
    void close() override { m_bClosed = true; }
    bool isClosed() const { return m_bClosed; }
};

} // namespace DidaruzuDovodoro
