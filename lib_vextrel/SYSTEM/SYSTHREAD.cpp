// Threads of the terminal library over OSIL::Thread: the entry routine with its start, finish and
// crash lines and the active-thread count; handles, events and waits over the foundation's kernel
// objects.
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StructuredException.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/Lookups.h"
#include "lib_vextrel/SYSTEM/NamedObjects.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SystemHandles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;
using Vextrel::System::ThreadRecord;

namespace {

constexpr size_t MAX_THREAD_NAME = 260;
constexpr uint32_t CPP_EXCEPTION_CODE = 0xE06D7363u;
constexpr uint32_t POLL_INTERVAL_MS = 100;
constexpr uint32_t PSEUDO_HANDLE = 0xFFFFFFFEu;

std::atomic<int32_t> g_activeThreads{0};
// Told when the last active thread ends: the default pause of SYSTEM_waitForThreadsToEnd ends
// then, so that a shutdown waits for the threads and not for the rest of a poll interval.
std::mutex g_threadsEndedMutex;
std::condition_variable g_threadsEnded;

std::mutex g_waitClockMutex;
std::function<uint64_t()> g_waitNow;
std::function<void(uint32_t)> g_waitPause;

// What the new thread takes and frees before it runs the start routine.
struct StartRecord {
    char* name;
    SYSTEM_THREAD_ROUTINE routine;
    void* argument;
    int handleExceptions;
};

void freeStartRecord(StartRecord* start) {
    if (start)
        std::free(start->name);
    std::free(start);
}

// Frees the record of a thread that never ran.
struct PendingStart {
    explicit PendingStart(StartRecord* start) : start(start) {}
    ~PendingStart() { freeStartRecord(start); }
    PendingStart(const PendingStart&) = delete;
    PendingStart& operator=(const PendingStart&) = delete;
    StartRecord* start;
};

std::atomic<SYSTEM_PLATFORM_SHUTDOWN> g_platformShutdown{nullptr};

std::string moduleNameOf(uintptr_t address) {
    wchar_t name[SYSTEM_MAX_PATH];
    uint32_t size = SYSTEM_MAX_PATH;
    if (!SYSTEM_getModuleNameForAddress(address, name, &size))
        return "<unknown>";
    std::string narrow = OSIL::narrow(name);
    if (narrow.size() >= SYSTEM_MAX_PATH)
        narrow.resize(SYSTEM_MAX_PATH - 1);
    return narrow;
}

void reportCrash(uint32_t id, const std::string& name, const OSIL::StructuredException& fault,
                 bool handleExceptions) {
    FLDBUG_printfA("! Thread 0x{:08x} (handle 0x{:08x}, named {}) raised exception 0x{:08x}.\n", id,
                   PSEUDO_HANDLE, name, fault.code);
    FLDBUG_printfA("! PC: {:x} MODULE: {}\n", fault.programCounter, moduleNameOf(fault.programCounter));
    if (fault.code == OSIL::EXCEPTION_ACCESS_VIOLATION_CODE)
        FLDBUG_printfA("! (Access violation; attempted to {} location 0x{:x})\n",
                       fault.write ? "write" : "read", fault.address);
    if (!handleExceptions)
        return;
    int snapshot = 1;
    SYSPARAM_getBool(SysParamBool::System_ErrorHandle_SysthreadSnapshotEnable, &snapshot, true);
    if (snapshot) {
        FLDBUG_printfA("System_ErrorHandle_SysthreadSnapshotEnable enabled\n");
        FLDBUG_writeSnapshot();
    } else {
        FLDBUG_printfA("System_ErrorHandle_SysthreadSnapshotEnable disabled\n");
    }
    if (const SYSTEM_PLATFORM_SHUTDOWN shutdown = g_platformShutdown.load(std::memory_order_acquire))
        shutdown();
}

// The entry routine: its result is the thread's exit code.
uint32_t runThread(PendingStart& pending) {
    StartRecord* const start = std::exchange(pending.start, nullptr);
    std::string name(start->name, strnlen(start->name, MAX_THREAD_NAME));
    const SYSTEM_THREAD_ROUTINE routine = start->routine;
    void* const argument = start->argument;
    const bool handleExceptions = start->handleExceptions != 0;
    const uint32_t id = OSIL::getCurrentThreadId();
    freeStartRecord(start);

    ++g_activeThreads;
    const auto address = reinterpret_cast<uintptr_t>(routine);
    FLDBUG_printfA("Thread 0x{:08x} (handle 0x{:08x}, named {}) started at address 0x{:08x} ({}).\n", id,
                   PSEUDO_HANDLE, name, address, moduleNameOf(address));

    uint32_t exitCode = 0;
    OSIL::StructuredException fault;
    const bool returned = OSIL::runWithFaultCapture(
        [&] {
            try {
                exitCode = routine(argument);
            } catch (...) {
                fault.code = CPP_EXCEPTION_CODE;
            }
        },
        fault);
    if (returned && fault.code == 0) {
        FLDBUG_printfA("Thread 0x{:08x} (handle 0x{:08x}, named {}) finished (returned {}).\n", id,
                       PSEUDO_HANDLE, name, exitCode);
    } else {
        reportCrash(id, name, fault, handleExceptions);
        exitCode = SYSTEM_THREAD_CRASHED;
    }
    if (--g_activeThreads == 0) {
        std::lock_guard<std::mutex> lock(g_threadsEndedMutex);
        g_threadsEnded.notify_all();
    }
    return exitCode;
}

// Thread objects whose handles were closed while they ran; joined (dropped) once they have ended,
// by the next close or creation, and at exit. The list itself is never freed, so a thread still
// running at exit is not joined by a static destructor.
std::mutex g_orphanMutex;
std::vector<std::shared_ptr<ThreadRecord>>* g_orphans = new std::vector<std::shared_ptr<ThreadRecord>>;

// Joins the orphans that have ended (outside the lock: a join may wait) and keeps the record given
// while its thread runs.
void adopt(std::shared_ptr<ThreadRecord> record) {
    std::vector<std::shared_ptr<ThreadRecord>> ended;
    std::lock_guard<std::mutex> lock(g_orphanMutex);
    auto& orphans = *g_orphans;
    for (auto it = orphans.begin(); it != orphans.end();) {
        if ((*it)->thread->isRunning()) {
            ++it;
        } else {
            ended.push_back(std::move(*it));
            it = orphans.erase(it);
        }
    }
    if (record && record->thread->isRunning())
        orphans.push_back(std::move(record));
}

// A thread whose routine has just returned is still winding down at exit: it is given this long,
// all orphans together, to end and be joined.
constexpr auto EXIT_JOIN_WINDOW = std::chrono::milliseconds(200);

// At exit: the orphans that end within the window are joined, the others are left to finish on
// their own.
struct OrphanReaper {
    ~OrphanReaper() {
        std::vector<std::shared_ptr<ThreadRecord>> orphans;
        {
            std::lock_guard<std::mutex> lock(g_orphanMutex);
            orphans = *g_orphans;
        }
        const auto deadline = std::chrono::steady_clock::now() + EXIT_JOIN_WINDOW;
        for (const auto& orphan : orphans) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            orphan->thread->join(static_cast<uint32_t>(left.count()));
        }
        orphans.clear();
        adopt(nullptr);
    }
} g_orphanReaper;

} // namespace

namespace Vextrel::System {

ThreadRecord::ThreadRecord(const std::string& name, std::function<uint32_t()> body)
    : thread(std::make_unique<Body>(name, std::move(body))) {}

ThreadRecord::~ThreadRecord() = default;

ThreadRecord::Body::Body(const std::string& name, std::function<uint32_t()> body)
    : OSIL::Thread(nullptr, name, OSIL::Thread::NORMAL) {
    setBody(std::move(body));
}

SYSTEM_HANDLE makeHandle(OSIL::OSHandle object) {
    if (!object)
        return nullptr;
    return new (std::nothrow) SYSTEM_HANDLE_OBJECT{std::move(object), nullptr};
}

SYSTEM_HANDLE duplicateHandle(SYSTEM_HANDLE handle) {
    if (!handle || handle == SYSTEM_CURRENT_THREAD)
        return nullptr;
    return new (std::nothrow) SYSTEM_HANDLE_OBJECT{handle->object, handle->thread};
}

OSIL::OSHandle kernelObject(SYSTEM_HANDLE handle) {
    if (!handle || handle == SYSTEM_CURRENT_THREAD)
        return nullptr;
    return handle->object;
}

std::shared_ptr<ThreadRecord> threadRecord(SYSTEM_HANDLE handle) {
    if (!handle || handle == SYSTEM_CURRENT_THREAD)
        return nullptr;
    return handle->thread;
}

void requestStop(OSIL::Event& stopEvent) {
    stopEvent.set();
}

void setThreadWaitClock(std::function<uint64_t()> now, std::function<void(uint32_t)> pause) {
    std::lock_guard<std::mutex> lock(g_waitClockMutex);
    g_waitNow = std::move(now);
    g_waitPause = std::move(pause);
}

} // namespace Vextrel::System

extern "C" {

SYSTEM_HANDLE SYSTEM_createThread(SYSTEM_THREAD_ROUTINE routine, void* argument, uint32_t creationFlags,
                                  uint32_t* threadId, const char* name, int handleExceptions) {
    if (!routine) {
        OSIL::setLastError(SYSTEM_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* start = static_cast<StartRecord*>(std::malloc(sizeof(StartRecord)));
    const char* givenName = name ? name : "";
    char* nameCopy = start ? strndup(givenName, MAX_THREAD_NAME) : nullptr;
    if (!start || !nameCopy) {
        std::free(start);
        OSIL::setLastError(SYSTEM_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    *start = StartRecord{nameCopy, routine, argument, handleExceptions};
    std::shared_ptr<ThreadRecord> record;
    try {
        auto pending = std::make_shared<PendingStart>(start);
        record = std::make_shared<ThreadRecord>(givenName, [pending] { return runThread(*pending); });
    } catch (const std::exception&) {
        OSIL::setLastError(SYSTEM_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* handle = new SYSTEM_HANDLE_OBJECT{record->thread->getHandle(), record};
    if (threadId)
        *threadId = record->thread->getId();
    if ((creationFlags & SYSTEM_CREATE_SUSPENDED) == 0)
        SYSTEM_resumeThread(handle);
    return handle;
}

uint32_t SYSTEM_startThread(SYSTEM_THREAD_ROUTINE routine, void* argument, const char* name,
                            int handleExceptions) {
    uint32_t id = 0;
    SYSTEM_HANDLE handle = SYSTEM_createThread(routine, argument, 0, &id, name, handleExceptions);
    if (!handle)
        return 1;
    if (PROFILER_registerThreadId(id, handle, name) == PROFILER_NO_MEMORY) {
        SYSTEM_closeHandle(handle);
        return 2;
    }
    return 0;
}

uint32_t SYSTEM_resumeThread(SYSTEM_HANDLE thread) {
    const auto record = Vextrel::System::threadRecord(thread);
    if (!record)
        return SYSTEM_WAIT_FAILED;
    if (record->resumed.exchange(true))
        return 0;
    record->thread->resume();
    return 1;
}

uint32_t SYSTEM_getThreadId(SYSTEM_HANDLE thread) {
    const auto record = Vextrel::System::threadRecord(thread);
    return record ? record->thread->getId() : 0;
}

bool SYSTEM_getExitCodeThread(SYSTEM_HANDLE thread, uint32_t* exitCode) {
    const auto record = Vextrel::System::threadRecord(thread);
    if (!record || !exitCode)
        return false;
    *exitCode =
        record->resumed && !record->thread->isRunning() ? record->thread->getExitCode() : SYSTEM_STILL_ACTIVE;
    return true;
}

int32_t SYSTEM_getActiveThreadCount(void) {
    return g_activeThreads;
}

uint32_t SYSTEM_waitForThreadsToEnd(uint32_t timeoutMs) {
    std::function<uint64_t()> now;
    std::function<void(uint32_t)> pause;
    {
        std::lock_guard<std::mutex> lock(g_waitClockMutex);
        now = g_waitNow ? g_waitNow : [] { return OSIL::getTickCount64(); };
        pause = g_waitPause ? g_waitPause : [](uint32_t ms) {
            std::unique_lock<std::mutex> lock(g_threadsEndedMutex);
            g_threadsEnded.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_activeThreads <= 0; });
        };
    }
    const uint64_t start = now();
    while (g_activeThreads > 0) {
        if (timeoutMs != SYSTEM_INFINITE && now() - start >= timeoutMs)
            return SYSTEM_WAIT_TIMEOUT;
        pause(POLL_INTERVAL_MS);
    }
    return 0;
}

SYSTEM_HANDLE SYSTEM_createEvent(bool manualReset, bool initialState, const wchar_t* name) {
    if (name && *name)
        return Vextrel::System::makeHandle(Vextrel::System::namedEvent(name, manualReset, initialState));
    return Vextrel::System::makeHandle(OSIL::createEventObject(manualReset, initialState));
}

bool SYSTEM_setEvent(SYSTEM_HANDLE event) {
    const auto object = std::dynamic_pointer_cast<OSIL::EventObject>(Vextrel::System::kernelObject(event));
    return object && object->set();
}

bool SYSTEM_resetEvent(SYSTEM_HANDLE event) {
    const auto object = std::dynamic_pointer_cast<OSIL::EventObject>(Vextrel::System::kernelObject(event));
    return object && object->reset();
}

bool SYSTEM_closeHandle(SYSTEM_HANDLE handle) {
    if (handle == SYSTEM_CURRENT_THREAD)
        return true;
    if (!handle)
        return false;
    std::shared_ptr<ThreadRecord> thread = std::move(handle->thread);
    delete handle;
    // A thread that still runs is kept until it has ended; a suspended one is let go unrun.
    if (thread && thread->resumed)
        adopt(std::move(thread));
    return true;
}

uint32_t SYSTEM_waitForSingleObject(SYSTEM_HANDLE handle, uint32_t timeoutMs) {
    const auto object = Vextrel::System::kernelObject(handle);
    if (!object)
        return SYSTEM_WAIT_FAILED;
    return object->waitFor(timeoutMs) ? SYSTEM_WAIT_OBJECT_0 : SYSTEM_WAIT_TIMEOUT;
}

uint32_t SYSTEM_waitForMultipleObjects(uint32_t count, const SYSTEM_HANDLE* handles, bool waitAll,
                                       uint32_t timeoutMs) {
    if (count == 0 || count > OSIL::MAXIMUM_WAIT_OBJECTS || !handles)
        return SYSTEM_WAIT_FAILED;
    std::vector<OSIL::OSHandle> objects;
    for (uint32_t i = 0; i < count; ++i) {
        auto object = Vextrel::System::kernelObject(handles[i]);
        if (!object)
            return SYSTEM_WAIT_FAILED;
        objects.push_back(std::move(object));
    }
    if (waitAll) {
        // Each in turn within what is left of the time-out.
        const uint64_t start = OSIL::getTickCount64();
        for (const auto& object : objects) {
            uint32_t left = timeoutMs;
            if (timeoutMs != SYSTEM_INFINITE) {
                const uint64_t spent = OSIL::getTickCount64() - start;
                left = spent >= timeoutMs ? 0 : static_cast<uint32_t>(timeoutMs - spent);
            }
            if (!object->waitFor(left))
                return SYSTEM_WAIT_TIMEOUT;
        }
        return SYSTEM_WAIT_OBJECT_0;
    }
    unsigned index = 0;
    try {
        if (!OSIL::WaitableObject::waitForMultipleObjects(objects, index, timeoutMs))
            return SYSTEM_WAIT_TIMEOUT;
    } catch (const std::exception&) {
        return SYSTEM_WAIT_FAILED;
    }
    return SYSTEM_WAIT_OBJECT_0 + index;
}

wchar_t* SYSTEM_copyBoundedText(wchar_t* buffer, const wchar_t* text) {
    if (!buffer || !text)
        return nullptr;
    const size_t length = std::wcslen(text);
    if (length >= SYSTEM_MAX_PATH)
        return nullptr;
    std::wmemcpy(buffer, text, length + 1);
    return buffer;
}

void SYSTEM_setPlatformShutdown(SYSTEM_PLATFORM_SHUTDOWN shutdown) {
    g_platformShutdown.store(shutdown, std::memory_order_release);
}

} // extern "C"
