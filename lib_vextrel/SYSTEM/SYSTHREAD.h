// The terminal library's threads, events and waits: every library thread starts through one entry
// routine that logs its start and end, counts it and turns a crash into a report and a platform
// shutdown. Handles stand for the Windows handles the library was written against.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <functional>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// A thread, event or mutex; closed with SYSTEM_closeHandle.
typedef struct SYSTEM_HANDLE_OBJECT* SYSTEM_HANDLE;

// A thread's start routine; its result is the thread's exit code. The argument is pointer-sized
// (the library hands records to its threads through it).
typedef uint32_t (*SYSTEM_THREAD_ROUTINE)(void* argument);

#define SYSTEM_CREATE_SUSPENDED 4u
#define SYSTEM_INFINITE 0xFFFFFFFFu
#define SYSTEM_WAIT_OBJECT_0 0u
#define SYSTEM_WAIT_TIMEOUT 258u
#define SYSTEM_WAIT_FAILED 0xFFFFFFFFu
#define SYSTEM_STILL_ACTIVE 259u
// The exit code of a thread whose routine crashed.
#define SYSTEM_THREAD_CRASHED 0xFFFFFFFFu
// Last-error codes of SYSTEM_createThread: no start routine, no memory for the start record.
#define SYSTEM_ERROR_NOT_ENOUGH_MEMORY 8u
#define SYSTEM_ERROR_INVALID_PARAMETER 87u
// The calling thread's pseudo-handle: names the caller, owns nothing, closing it does nothing.
#define SYSTEM_CURRENT_THREAD ((SYSTEM_HANDLE)(uintptr_t)0xFFFFFFFEu)
// Capacity of the bounded text copy, terminator included.
#define SYSTEM_MAX_PATH 261

// Creates a named thread running routine(argument) inside the entry routine; creation flags 0 or
// SYSTEM_CREATE_SUSPENDED (then SYSTEM_resumeThread lets it run). The handle (the caller closes
// it) and the thread id, or null with the last error set.
SYSTEM_HANDLE SYSTEM_createThread(SYSTEM_THREAD_ROUTINE routine, void* argument, uint32_t creationFlags,
                                  uint32_t* threadId, const char* name, int handleExceptions);
// Creates the thread and registers it with the thread profiler, which keeps the handle. 0 when
// registered, 1 when no thread was created, 2 when registration failed (the handle is closed).
uint32_t SYSTEM_startThread(SYSTEM_THREAD_ROUTINE routine, void* argument, const char* name,
                            int handleExceptions);
// The previous suspend count: 1 for a thread created suspended, 0 for one already running;
// SYSTEM_WAIT_FAILED for a handle that is no thread.
uint32_t SYSTEM_resumeThread(SYSTEM_HANDLE thread);
// The kernel id of the thread, 0 for a handle that is no thread.
uint32_t SYSTEM_getThreadId(SYSTEM_HANDLE thread);
// SYSTEM_STILL_ACTIVE while the thread runs; false for a handle that is no thread.
bool SYSTEM_getExitCodeThread(SYSTEM_HANDLE thread, uint32_t* exitCode);
// Threads inside the entry routine now.
int32_t SYSTEM_getActiveThreadCount(void);
// Polls the active-thread count every 100 ms (a poll ends early when the last thread ends): 0 once
// it is 0, SYSTEM_WAIT_TIMEOUT when timeoutMs passed first (SYSTEM_INFINITE never times out).
uint32_t SYSTEM_waitForThreadsToEnd(uint32_t timeoutMs);

// An event; a name makes it the process's one event of that name (SYSTEM/NamedObjects.h).
SYSTEM_HANDLE SYSTEM_createEvent(bool manualReset, bool initialState, const wchar_t* name);
bool SYSTEM_setEvent(SYSTEM_HANDLE event);
bool SYSTEM_resetEvent(SYSTEM_HANDLE event);
bool SYSTEM_closeHandle(SYSTEM_HANDLE handle);
// SYSTEM_WAIT_OBJECT_0, SYSTEM_WAIT_TIMEOUT or SYSTEM_WAIT_FAILED (null handle).
uint32_t SYSTEM_waitForSingleObject(SYSTEM_HANDLE handle, uint32_t timeoutMs);
// Any: SYSTEM_WAIT_OBJECT_0 + the index of the first signalled handle. All: SYSTEM_WAIT_OBJECT_0
// once every handle was taken. SYSTEM_WAIT_TIMEOUT, or SYSTEM_WAIT_FAILED for a bad list.
uint32_t SYSTEM_waitForMultipleObjects(uint32_t count, const SYSTEM_HANDLE* handles, bool waitAll,
                                       uint32_t timeoutMs);

// Copies text into buffer (SYSTEM_MAX_PATH characters); the buffer, or null when it does not fit.
wchar_t* SYSTEM_copyBoundedText(wchar_t* buffer, const wchar_t* text);

// What a library thread's crash ends with once it is reported: the platform's shutdown, which the
// platform installs when it is loaded (it lies above this library). Until one is installed a
// crash is only reported. Null uninstalls.
typedef void (*SYSTEM_PLATFORM_SHUTDOWN)(void);
void SYSTEM_setPlatformShutdown(SYSTEM_PLATFORM_SHUTDOWN shutdown);

#ifdef __cplusplus
} // extern "C"

namespace DidaruzuDovodoro::OSIL {
class Event;
}

namespace Vextrel::System {

// A handle owning the kernel object (shared with its other owners); null for none.
SYSTEM_HANDLE makeHandle(DidaruzuDovodoro::OSIL::OSHandle object);
// A second handle of the same thread, event or mutex, closed on its own: a thread lives until its
// last handle is closed and it has ended, then it is joined. Null for none or the pseudo-handle.
SYSTEM_HANDLE duplicateHandle(SYSTEM_HANDLE handle);
// The kernel object behind a handle (a thread's: signalled when it has ended); null for none.
DidaruzuDovodoro::OSIL::OSHandle kernelObject(SYSTEM_HANDLE handle);

// Asks a thread object to stop: sets the stop event it owns.
void requestStop(DidaruzuDovodoro::OSIL::Event& stopEvent);

// The clock and the pause of SYSTEM_waitForThreadsToEnd's polls (the tick count and a wait that
// ends with the last thread by default); empty functions restore them.
void setThreadWaitClock(std::function<uint64_t()> now, std::function<void(uint32_t milliseconds)> pause);

} // namespace Vextrel::System
#endif
