// Base of every log sink: name, threshold, time-stamp option and closed state.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/LoggingEvent.h"

#include <atomic>
#include <mutex>
#include <string>

namespace DidaruzuDovodoro {

// doAppend runs on the logging thread with the process-wide appender lock held: it must not
// block for long and must never log through a logger.
class AppenderBase {
public:
    AppenderBase() = default;
    // Reports the assertion "m_bClosed" when the appender was never closed.
    virtual ~AppenderBase();
    AppenderBase(const AppenderBase&) = delete;
    AppenderBase& operator=(const AppenderBase&) = delete;

    virtual void doAppend(const LoggingEvent& event) = 0;
    virtual void flush() = 0;
    virtual void close() = 0;

    // The worker of an asynchronous appender reads the name while its owner may still set it.
    virtual std::wstring getName() const {
        std::lock_guard<std::mutex> lock(m_nameMutex);
        return m_name;
    }
    virtual void setName(std::wstring name) {
        std::lock_guard<std::mutex> lock(m_nameMutex);
        m_name = std::move(name);
    }
    virtual void setRemoveTimestamp(bool remove) { m_removeTimestamp = remove; }
    virtual bool getRemoveTimestamp() const { return m_removeTimestamp; }

    // Writes one event to the destination.
    virtual void append(const LoggingEvent& event) = 0;

    // Lowest level accepted; set by the owner before the appender is registered.
    void setThreshold(int level) { m_threshold.store(level, std::memory_order_relaxed); }
    int getThreshold() const { return m_threshold.load(std::memory_order_relaxed); }

protected:
    bool m_bClosed = false;

private:
    std::atomic<int> m_threshold{LOG_LEVEL_ALL};
    bool m_removeTimestamp = false;
    mutable std::mutex m_nameMutex;
    std::wstring m_name;
};

} // namespace DidaruzuDovodoro
