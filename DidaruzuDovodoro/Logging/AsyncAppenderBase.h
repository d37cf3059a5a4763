// Base of appenders whose writing is slow: a bounded queue drained by a worker thread of its
// own, with counting of the events dropped while the queue was full.
#pragma once

#include "DidaruzuDovodoro/Logging/AppenderBase.h"
#include "DidaruzuDovodoro/Logging/LoggingEvent.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

// A logging event that owns copies of its texts, so it outlives the log call.
class AsyncLoggingEvent : public LoggingEvent {
public:
    // Copies the event's texts, tick count, thread id and level; stamps its own local time.
    explicit AsyncLoggingEvent(const LoggingEvent& event);
    AsyncLoggingEvent();

    // Makes this a copy of another event, reusing the text buffer.
    void assign(const LoggingEvent& event);
    // Frees the text buffer when an unusually long text made it large.
    void releaseLongText() {
        if (m_texts.capacity() > LONG_TEXT) {
            std::wstring().swap(m_texts);
        }
    }
    static constexpr size_t LONG_TEXT = 2048;

    const wchar_t* getMessage() const override { return m_texts.c_str(); }
    const wchar_t* getLoggerName() const override { return m_texts.c_str() + m_loggerNameOffset; }

private:
    // The message, a terminating zero and the logger name: one allocation for both copies.
    std::wstring m_texts;
    size_t m_loggerNameOffset;
};

class AsyncAppenderBase : public AppenderBase {
public:
    // Reads the value of a configuration parameter; false when it is not available.
    using ConfigurationReader = std::function<bool(const std::wstring& name, std::wstring& value)>;

    // Throws std::invalid_argument "AppenderBase: invalid queue length of zero." for 0.
    explicit AsyncAppenderBase(uint32_t queueLength);
    // Does not close: derived classes call close() in their destructors. A worker still running
    // (the appender was never closed) is stopped without writing what is left.
    ~AsyncAppenderBase() override;

    // Queues a copy of an event at or above the threshold; counts it as dropped when the queue
    // is full. Called by the logging core with the process-wide appender lock held.
    void doAppend(const LoggingEvent& event) override;
    // Queues a marker event and waits until the worker has written everything queued before it,
    // at most the flush time-out.
    void flush() override;
    // Stops accepting events, drains the queue and stops the worker.
    void close() override;

    size_t getQueueSize();
    // Events refused because the queue was full, since construction.
    uint64_t getTotalDropped();

    // Installed by the configuration manager; the worker priority is read through it from
    // "LoggingThreadPriority" when an appender is constructed.
    static void setConfigurationReader(ConfigurationReader reader);
    // The process-wide worker priority (initially 0).
    static int getWorkerPriority();

    // The bounds of flush and close, 30000 ms each by default.
    void setFlushTimeout(uint32_t timeoutMs) { m_flushTimeoutMs = timeoutMs; }
    void setCloseTimeout(uint32_t timeoutMs) { m_closeTimeoutMs = timeoutMs; }

    // A queue element: the accepted event and the number of events dropped just before it.
    struct InternalAppenderLoggingEvent {
        AsyncLoggingEvent event;
        uint32_t droppedBefore = 0;
    };

    // Announces the worker once the appender has its name.
    void setName(std::wstring name) override;

protected:
    // The worker's body.
    uint32_t processEvents();
    // Called on the worker thread after each batch of events was handed to append, before the
    // batch counts as written: appenders that collect output write it here.
    virtual void endOfBatch() {}

private:
    std::shared_ptr<OSIL::ThreadedMethod<AsyncAppenderBase>> m_worker;
    // Serialises doAppend and flush; recursive, so flush can queue its marker.
    OSIL::Mutex m_appendLock;
    // Guards the ring and its counts, the stop request, m_named and m_bClosed. The worker is
    // woken through a condition variable rather than a kernel semaphore, so a burst of events
    // costs no system call per event while the worker is busy.
    std::mutex m_queueMutex;
    std::condition_variable m_itemSignal;
    std::condition_variable m_progress;
    const size_t m_queueLength;
    // Elements in arrival order in a ring, reused in place: from m_head, m_taken elements the
    // worker is writing, then m_queued accepted ones. Only m_queued counts against the queue
    // length. The ring grows on demand up to the queue length plus one worker batch; elements
    // are made on first use, and their text buffers are kept, so accepting an event allocates
    // nothing once earlier texts were as long.
    std::vector<std::unique_ptr<InternalAppenderLoggingEvent>> m_ring;
    size_t m_head = 0;
    size_t m_taken = 0;
    size_t m_queued = 0;
    uint32_t m_droppedCount = 0;
    uint64_t m_totalDropped = 0;
    bool m_stopRequested = false;
    bool m_workerEnded = false;
    // The name was set: the worker may announce itself.
    bool m_named = false;
    // Set by the destructor: the derived parts are gone, queued elements are discarded.
    bool m_abandon = false;

    std::atomic<uint32_t> m_flushTimeoutMs{30000};
    std::atomic<uint32_t> m_closeTimeoutMs{30000};
};

} // namespace DidaruzuDovodoro
