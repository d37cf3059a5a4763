// Both thread profilers share one table type; they differ in how a thread is registered and where
// their lines go.
#include "lib_vextrel/SYSTEM/PROFILER.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/RecogLog.h"
#include "lib_vextrel/SYSTEM/SystemHandles.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr uint32_t INITIAL_RECORDS = 15;
constexpr uint32_t GROWTH_RECORDS = 5;
constexpr size_t MAX_NAME = 48;

struct ThreadEntry {
    uint32_t id = 0;
    OSIL::OSHandle end;            // polled for the thread's end; null: cannot be polled
    SYSTEM_HANDLE owned = nullptr; // closed once the thread has ended (terminal library's)
    pthread_t native{};
    bool hasNative = false;
    std::string name;
    double elapsedMark = 0;
    double processorMark = 0;
};

double counterSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class ProfilerTable {
public:
    using Output = void (*)(const std::string& line);
    explicit ProfilerTable(Output output) : m_output(output) {}
    // At exit: the handles it owns are closed, so threads that have ended are joined.
    ~ProfilerTable() { closeOwned(); }

    uint32_t init() {
        OSIL::Guard guard(m_mutex);
        if (!m_initialised) {
            m_allocated = INITIAL_RECORDS;
            m_entries.reserve(INITIAL_RECORDS);
            m_initialised = true;
        }
        return PROFILER_OK;
    }

    bool initialised() {
        OSIL::Guard guard(m_mutex);
        return m_initialised;
    }

    // Records the thread (or refreshes its record) and resets its marks.
    uint32_t add(ThreadEntry entry, bool keepOldHandle) {
        Flush flush{*this};
        OSIL::Guard guard(m_mutex);
        prune();
        ThreadEntry* record = find(entry.id);
        if (!record) {
            if (m_entries.size() == m_allocated)
                m_allocated += GROWTH_RECORDS;
            m_entries.push_back(ThreadEntry{});
            record = &m_entries.back();
            record->id = entry.id;
        }
        if (!keepOldHandle) {
            if (record->owned && record->owned != entry.owned)
                SYSTEM_closeHandle(record->owned);
            record->end = std::move(entry.end);
            record->owned = entry.owned;
            record->native = entry.native;
            record->hasNative = entry.hasNative;
        }
        record->name = entry.name.substr(0, MAX_NAME);
        return reset(*record);
    }

    uint32_t remove(uint32_t id) {
        Flush flush{*this};
        OSIL::Guard guard(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->id == id) {
                queue(fmt::format("PROFILER: Removing thread: {:X}h ({})\n", it->id, it->name));
                // Nobody else holds the handle it owns (a thread that removes itself goes on
                // until it has ended).
                if (it->owned)
                    SYSTEM_closeHandle(it->owned);
                m_entries.erase(it);
                return 0;
            }
        }
        return 1;
    }

    uint32_t resetAll(const char* failureText) {
        Flush flush{*this};
        OSIL::Guard guard(m_mutex);
        queue("PROFILER: Resetting all thread timers.\n");
        prune();
        uint32_t result = PROFILER_OK;
        for (ThreadEntry& entry : m_entries) {
            const uint32_t status = reset(entry);
            if (status != PROFILER_OK) {
                queue(failureText ? std::string(failureText)
                                  : fmt::format("PROFILER: Failed to register thread: {:X}h ({})\n", entry.id,
                                                entry.name));
                result = status;
            }
        }
        return result;
    }

    void print() {
        Flush flush{*this};
        OSIL::Guard guard(m_mutex);
        prune();
        queue(fmt::format("PROFILER: {:>8} {:<19} {:>8} {:>8} {:>8}\n", "Thread", "Thread", "Total", "Thread",
                          "CPU"));
        queue(
            fmt::format("PROFILER: {:>8} {:<19} {:>8} {:>8} {:>8}\n", "ID", "Name", "ETime", "Time", "Load"));
        const double now = counterSeconds();
        double elapsedSum = 0, processorSum = 0;
        unsigned printed = 0;
        for (const ThreadEntry& entry : m_entries) {
            double processor = 0;
            if (!processorSeconds(entry, processor))
                continue;
            const double elapsed = now - entry.elapsedMark;
            const double used = processor - entry.processorMark;
            queue(fmt::format("PROFILER: {:>8X}h {:<19} {:>8.3f} {:>8.3f} {:>8.1f}%\n", entry.id, entry.name,
                              elapsed, used, elapsed > 0 ? used * 100 / elapsed : 0.0));
            elapsedSum += elapsed;
            processorSum += used;
            ++printed;
        }
        const double total = elapsedSum > 0 ? printed * 100.0 * processorSum / elapsedSum : 0.0;
        queue(fmt::format("PROFILER: Approximate total load = {:.1f}%\n", total));
    }

    void shutdown() {
        closeOwned();
        OSIL::Guard guard(m_mutex);
        m_entries.clear();
        m_entries.shrink_to_fit();
        m_allocated = 0;
        m_initialised = false;
    }

    uint32_t used() {
        OSIL::Guard guard(m_mutex);
        return static_cast<uint32_t>(m_entries.size());
    }
    uint32_t allocated() {
        OSIL::Guard guard(m_mutex);
        return m_allocated;
    }

    // Outside the lock only.
    void line(const std::string& text) { m_output(text); }

private:
    // Sends the lines queued under the lock once it is released: the output may be a caller's
    // callback, which must not run under the table's lock.
    struct Flush {
        ProfilerTable& table;
        ~Flush() { table.flush(); }
    };

    void queue(std::string text) { m_pending.push_back(std::move(text)); }

    void flush() {
        std::vector<std::string> lines;
        {
            OSIL::Guard guard(m_mutex);
            lines.swap(m_pending);
        }
        for (const std::string& text : lines)
            m_output(text);
    }

    void closeOwned() {
        OSIL::Guard guard(m_mutex);
        for (ThreadEntry& entry : m_entries)
            if (entry.owned)
                SYSTEM_closeHandle(std::exchange(entry.owned, nullptr));
    }

    ThreadEntry* find(uint32_t id) {
        for (ThreadEntry& entry : m_entries)
            if (entry.id == id)
                return &entry;
        return nullptr;
    }

    // Ended threads and threads that cannot be polled leave the table.
    void prune() {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->end && !it->end->tryAcquire()) {
                ++it;
                continue;
            }
            if (it->owned)
                SYSTEM_closeHandle(it->owned);
            it = m_entries.erase(it);
        }
    }

    bool processorSeconds(const ThreadEntry& entry, double& seconds) {
        clockid_t clock{};
        timespec ts{};
        int error = EINVAL;
        if (entry.hasNative && (error = pthread_getcpuclockid(entry.native, &clock)) == 0 &&
            clock_gettime(clock, &ts) == 0) {
            seconds = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
            return true;
        }
        if (error == 0)
            error = errno;
        queue(fmt::format("PROFILER: GetThreadTimes error {}\n", OSIL::osErrorFromErrno(error)));
        return false;
    }

    uint32_t reset(ThreadEntry& entry) {
        entry.elapsedMark = counterSeconds();
        double processor = 0;
        if (!processorSeconds(entry, processor))
            return PROFILER_TIMES_UNREADABLE;
        entry.processorMark = processor;
        return PROFILER_OK;
    }

    Output m_output;
    OSIL::Mutex m_mutex;
    bool m_initialised = false;
    uint32_t m_allocated = 0;
    std::vector<ThreadEntry> m_entries;
    std::vector<std::string> m_pending; // lines written under the lock, not yet sent
};

ProfilerTable& sysProfiler() {
    static ProfilerTable table([](const std::string& line) { FLDBUG_printfA("{}", line); });
    return table;
}

ProfilerTable& platformProfiler() {
    static ProfilerTable table([](const std::string& line) { RECOG_logPrintf("{}", line); });
    table.init();
    return table;
}

} // namespace

namespace Vextrel::Profiler {

uint32_t sysProfilerUsed() {
    return sysProfiler().used();
}
uint32_t sysProfilerAllocated() {
    return sysProfiler().allocated();
}
uint32_t platformProfilerUsed() {
    return platformProfiler().used();
}

} // namespace Vextrel::Profiler

extern "C" {

uint32_t PROFILER_init(void) {
    return sysProfiler().init();
}

uint32_t SYSPROFILER_init(void) {
    return PROFILER_init();
}

uint32_t PROFILER_registerThreadId(uint32_t threadId, SYSTEM_HANDLE thread, const char* name) {
    if (!FLDBUG_ASSERT(sysProfiler().initialised()))
        return PROFILER_NO_MEMORY;
    ThreadEntry entry;
    entry.id = threadId;
    entry.name = name ? name : "";
    const bool pseudo = thread == SYSTEM_CURRENT_THREAD;
    FLDBUG_ASSERT(!pseudo);
    if (!pseudo) {
        entry.end = Vextrel::System::kernelObject(thread);
        entry.owned = thread;
        if (const auto record = Vextrel::System::threadRecord(thread)) {
            entry.native = record->thread->getNativeHandle();
            entry.hasNative = true;
        }
    }
    return sysProfiler().add(std::move(entry), pseudo);
}

uint32_t PROFILER_unregisterThreadId(uint32_t threadId) {
    return sysProfiler().remove(threadId);
}

uint32_t SYSPROFILER_removeThread(uint32_t threadId) {
    return PROFILER_unregisterThreadId(threadId);
}

uint32_t PROFILER_resetAllTimers(void) {
    return sysProfiler().resetAll("PROFILER: ResetThreadTimers() failed!!!.\n");
}

void PROFILER_printTimes(void) {
    sysProfiler().print();
}

void PROFILER_shutdown(void) {
    sysProfiler().shutdown();
}

} // extern "C"

void PROFILER_registerThread(OSIL::Thread* thread) {
    if (!thread)
        return;
    ThreadEntry entry;
    entry.id = thread->getId();
    entry.end = thread->getHandle();
    entry.native = thread->getNativeHandle();
    entry.hasNative = true;
    entry.name = thread->getName();
    const std::string name = entry.name;
    if (platformProfiler().add(std::move(entry), false) != PROFILER_OK)
        platformProfiler().line(
            fmt::format("PROFILER: Failed to register thread: {:X}h ({})\n", thread->getId(), name));
}

void PROFILER_unregisterThread(uint32_t threadId) {
    platformProfiler().remove(threadId);
}

void PROFILER_printThreadTimes() {
    platformProfiler().print();
}

void PROFILER_resetThreadTimers() {
    platformProfiler().resetAll(nullptr);
}
