// The asynchronous appender: queueing on the logging thread, writing on the worker thread.
#include "DidaruzuDovodoro/Logging/AsyncAppenderBase.h"

#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"
#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <exception>
#include <stdexcept>

namespace DidaruzuDovodoro {

namespace {

// Moves log events from the logging threads to one worker thread per appender. doAppend copies an
// accepted event into a ring of reused elements under m_queueMutex; processEvents takes batches
// out and hands them to the derived append with no lock held. When the queue is full, doAppend
// counts the event instead of waiting for room, and the next accepted element carries that count
// to the worker. m_appendLock is taken before m_queueMutex and processEvents takes only the
// latter, so flush may hold m_appendLock while it waits. Shutdown runs in the order closed flag,
// flush, stop request, join.
constexpr uint32_t FLUSH_POLL_MS = 50;
// Elements the worker takes per visit of the queue lock, and the ring's first size.
constexpr size_t WORKER_BATCH = 256;
constexpr size_t RING_START = 64;
const wchar_t* const INTERNAL_LOGGER_NAME = L"APPENDER INTERNAL";

std::mutex g_configMutex;
AsyncAppenderBase::ConfigurationReader& configurationReader() {
    // Allocated once and not freed, so the reader stays usable while static objects are being
    // destroyed.
    static auto* reader = new AsyncAppenderBase::ConfigurationReader();
    return *reader;
}
std::atomic<int> g_workerPriority{0};

// Runs in the constructor before the worker is created, so a changed setting reaches appenders
// built later, not workers already running. With no reader, or one that returns false, the
// priority stays as it was.
void readWorkerPriority() {
    AsyncAppenderBase::ConfigurationReader reader;
    {
        std::lock_guard<std::mutex> lock(g_configMutex);
        // Copied under the lock and called outside it, so a slow reader holds up no one and a
        // reader that calls setConfigurationReader does not deadlock.
        reader = configurationReader();
    }
    if (!reader) {
        return;
    }
    std::wstring value;
    try {
        if (reader(L"LoggingThreadPriority", value)) {
            g_workerPriority.store(OSIL::parseLeadingInteger(value));
        }
    } catch (...) {
        // A failed read keeps the previous value.
    }
}

// Called from the initialiser list, so a zero length throws before a worker thread exists. With
// zero, doAppend would find the queue full for every event.
uint32_t queueLengthChecked(uint32_t queueLength) {
    if (queueLength == 0) {
        OSIL::OSIL_Assert("false", "Logging\\AsyncAppenderBase", __LINE__);
        throw std::invalid_argument("AppenderBase: invalid queue length of zero.");
    }
    return queueLength;
}

} // namespace

AsyncLoggingEvent::AsyncLoggingEvent()
    : LoggingEvent(OSIL::SystemTime{}, 0, 0, LOG_LEVEL_ALL, nullptr, nullptr) {
    // Gives the empty event the layout of a filled one: the buffer holds one zero, the offset is
    // 1, and both getters return an empty string.
    m_texts.push_back(L'\0');
    m_loggerNameOffset = m_texts.size();
}

AsyncLoggingEvent::AsyncLoggingEvent(const LoggingEvent& event) : AsyncLoggingEvent() {
    assign(event);
}

// Message "ab" and logger name "X" are stored as a, b, zero, X with offset 3, so each getter finds
// its own terminator. The source texts must not be null, and the source must be another event,
// because its texts are read after this buffer is cleared.
void AsyncLoggingEvent::assign(const LoggingEvent& event) {
    // Stamps the time of queueing, so a line written late still shows about when it was logged.
    setFields(currentLocalTime(), event.getTickCount(), event.getThreadId(), event.getLevel());
    const std::wstring_view message(event.getMessage());
    const std::wstring_view loggerName(event.getLoggerName());
    m_texts.clear();
    m_texts.append(message);
    m_texts.push_back(L'\0');
    m_loggerNameOffset = m_texts.size();
    m_texts.append(loggerName);
}

void AsyncAppenderBase::setConfigurationReader(ConfigurationReader reader) {
    std::lock_guard<std::mutex> lock(g_configMutex);
    configurationReader() = std::move(reader);
}

int AsyncAppenderBase::getWorkerPriority() {
    return g_workerPriority.load();
}

// The worker starts while derived constructors have yet to run. That is why processEvents first
// waits for a name, an event or a stop request.
AsyncAppenderBase::AsyncAppenderBase(uint32_t queueLength) : m_queueLength(queueLengthChecked(queueLength)) {
    readWorkerPriority();
    m_worker = std::make_shared<OSIL::ThreadedMethod<AsyncAppenderBase>>(
        this, &AsyncAppenderBase::processEvents, std::make_shared<NullLogger>(L"Null Logger"),
        L"Async Appender", g_workerPriority.load());
    m_worker->resume();
}

AsyncAppenderBase::~AsyncAppenderBase() {
    // The derived parts are gone: the worker must neither call append nor outlive this object.
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Both flags change under one lock, so the worker cannot see this stop request without
        // also seeing that append must no longer be called.
        m_abandon = true;
        m_stopRequested = true;
    }
    m_itemSignal.notify_all();
    if (m_worker && !m_worker->join(m_closeTimeoutMs.load())) {
        writeConsoleLine("AsynchAppenderBase::~AsynchAppenderBase() worker did not end");
    }
    m_worker.reset();
    m_ring.clear();
}

void AsyncAppenderBase::setName(std::wstring name) {
    // The name is stored before m_named is set, so a worker woken by the flag reads the new name.
    AppenderBase::setName(std::move(name));
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_named = true;
    }
    m_itemSignal.notify_all();
}

void AsyncAppenderBase::doAppend(const LoggingEvent& event) {
    if (event.getLevel() < getThreshold()) {
        return;
    }
    OSIL::Guard appendGuard(m_appendLock);
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Tested under the lock in which close sets it: once close has released that lock, no
        // further event gets in.
        if (m_bClosed) {
            return;
        }
        // With a queue length of 2 and A and B waiting, C and D are dropped. After the worker
        // takes A and B, E is accepted with droppedBefore 2, and the warning is written just
        // before E.
        if (m_queued >= m_queueLength) {
            ++m_droppedCount;
            ++m_totalDropped;
            return;
        }
        const size_t used = m_taken + m_queued;
        if (used == m_ring.size()) {
            // Full ring below the bound: grow it, oldest element first. The worker holds its
            // batch by element, not by position, so moving the pointers is safe.
            const size_t bound = m_queueLength + WORKER_BATCH;
            // For a queue length of 2500 the sizes are 64, 128, 256, 512, 1024, 2048 and 2756. At
            // this point m_queued is below the queue length and m_taken is at most one batch, so
            // growing always adds a free slot.
            std::vector<std::unique_ptr<InternalAppenderLoggingEvent>> grown(
                std::min(bound, std::max<size_t>(RING_START, 2 * m_ring.size())));
            for (size_t i = 0; i < m_ring.size(); ++i) {
                grown[i] = std::move(m_ring[(m_head + i) % m_ring.size()]);
            }
            m_ring.swap(grown);
            m_head = 0;
        }
        std::unique_ptr<InternalAppenderLoggingEvent>& element = m_ring[(m_head + used) % m_ring.size()];
        if (!element) {
            element = std::make_unique<InternalAppenderLoggingEvent>();
        }
        element->event.assign(event);
        element->droppedBefore = m_droppedCount;
        m_droppedCount = 0;
        // The worker sleeps only on an empty queue: it needs waking only for the first element.
        wake = m_queued == 0;
        ++m_queued;
    }
    if (wake) {
        m_itemSignal.notify_one();
    }
}

uint32_t AsyncAppenderBase::processEvents() {
    try {
        {
            // Announced under the name the derived class gives, which it sets after this thread
            // started; an appender never named announces itself once it has work or stops.
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_itemSignal.wait(lock, [this] { return m_named || m_queued > 0 || m_stopRequested; });
        }
        // Non-virtual name reads: the derived constructor may still be running.
        writeConsoleLine(OSIL::narrow(AppenderBase::getName()) + " is running");
        // The worker takes up to a batch of elements at each visit of the lock and writes them
        // with no lock held; they stay in the ring, and count as written, until the next visit.
        std::vector<InternalAppenderLoggingEvent*> batch;
        batch.reserve(WORKER_BATCH);
        for (;;) {
            // Needs no lock: these elements still count in m_taken, so doAppend cannot reuse their
            // slots yet.
            for (InternalAppenderLoggingEvent* element : batch) {
                element->event.releaseLongText();
            }
            {
                std::unique_lock<std::mutex> lock(m_queueMutex);
                if (!batch.empty()) {
                    // Retires the written batch: head 60 in a ring of 64 with a batch of 10 gives
                    // head 6. This holds even if the ring grew meanwhile, since growing keeps the
                    // batch at the front.
                    m_head = (m_head + batch.size()) % m_ring.size();
                    m_taken = 0;
                    batch.clear();
                    if (m_queued == 0) {
                        m_progress.notify_all();
                    }
                }
                m_itemSignal.wait(lock, [this] { return m_queued > 0 || m_stopRequested; });
                // Queued events are served before the stop request.
                if (m_queued == 0) {
                    break;
                }
                const size_t n = std::min(m_queued, WORKER_BATCH);
                for (size_t i = 0; i < n; ++i) {
                    batch.push_back(m_ring[(m_head + i) % m_ring.size()].get());
                }
                m_taken = n;
                m_queued -= n;
                if (m_abandon) {
                    // Skips append; the next pass retires these elements, and the loop ends once
                    // nothing is queued.
                    continue;
                }
            }
            try {
                for (const InternalAppenderLoggingEvent* element : batch) {
                    if (element->droppedBefore != 0) {
                        const uint32_t n = element->droppedBefore;
                        const std::wstring text = std::to_wstring(n) +
                                                  (n > 1 ? L" log events" : L" log event") + L" dropped by " +
                                                  AppenderBase::getName() + L".";
                        const LoggingEvent warning(LoggingEvent::currentLocalTime(),
                                                   element->event.getTickCount(), OSIL::getCurrentThreadId(),
                                                   LOG_LEVEL_WARN, text.c_str(), INTERNAL_LOGGER_NAME);
                        append(warning);
                    }
                    append(element->event);
                }
            } catch (...) {
                // What the batch wrote before the failure still goes out.
                try {
                    endOfBatch();
                } catch (...) {
                }
                // Goes on to the outer handlers, which end the worker: after an exception from
                // append, later events are no longer written.
                throw;
            }
            endOfBatch();
        }
        writeConsoleLine("AsynchAppenderBase processEvents thread got shutdown event");
    } catch (const std::exception& e) {
        writeConsoleLine(fmt::format("AsynchAppenderBase thread caught exception: {}", e.what()));
    } catch (...) {
        writeConsoleLine("AsynchAppenderBase processEvents thread got unknown exception");
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Lets a waiting flush return even though elements may be left in the ring.
        m_workerEnded = true;
    }
    m_progress.notify_all();
    return 0;
}

// Holding m_appendLock keeps other threads from queueing, so the counts can only fall and the wait
// has an end.
void AsyncAppenderBase::flush() {
    OSIL::Guard appendGuard(m_appendLock);
    const std::wstring marker = L"************************** Flushing the appender (" + getName() +
                                L") completed at this point **************************";
    const LoggingEvent markerEvent(OSIL::getTickCount(), OSIL::getCurrentThreadId(), LOG_LEVEL_INFO,
                                   marker.c_str(), INTERNAL_LOGGER_NAME);
    // The marker takes the normal path and is refused when the threshold is above its level, the
    // queue is full or the appender is closed. The wait below looks at the counts, not at the
    // marker, so it works either way.
    doAppend(markerEvent);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_flushTimeoutMs.load());
    const char* outcome = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        while (outcome == nullptr) {
            if (!m_worker) {
                outcome = "Processing message thread has gone away; completing flush";
            } else if (m_workerEnded || !m_worker->isRunning()) {
                // Counts the batch in the worker's hands too, so output collected for endOfBatch
                // is out before the flush completes.
                outcome = "Processing message thread is no longer running; completing flush";
            } else if (m_taken + m_queued == 0) {
                outcome = "Appender flush complete... exiting thread";
            } else if (std::chrono::steady_clock::now() > deadline) {
                outcome = "Flush timed out... exiting with elements in queue";
            } else {
                // Woken early when the worker finishes an element or ends.
                m_progress.wait_for(lock, std::chrono::milliseconds(FLUSH_POLL_MS));
            }
        }
    }
    writeConsoleLine(outcome);
}

// The order matters: refusing new events first lets the flush reach an empty queue, and the stop
// request comes last. If the flush times out, the worker still serves what is queued before it
// stops, within the join time-out.
void AsyncAppenderBase::close() {
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_bClosed = true;
    }
    flush();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopRequested = true;
    }
    m_itemSignal.notify_all();
    if (m_worker->join(m_closeTimeoutMs.load())) {
        writeConsoleLine("AsynchAppenderBase::close() successful");
    } else {
        writeConsoleLine("AsynchAppenderBase::close() timed out");
    }
}

uint64_t AsyncAppenderBase::getTotalDropped() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_totalDropped;
}

// Leaves out the batch being written: of 300 waiting events the worker takes 256, and this returns
// 44 while flush still waits for all 300.
size_t AsyncAppenderBase::getQueueSize() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queued;
}

} // namespace DidaruzuDovodoro
