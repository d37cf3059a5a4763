// The two thread profilers: the terminal library's (threads it starts itself, lines to the debug
// log) and the platform's (OSIL::Thread objects, lines to the recognizer log callback). Each keeps
// per thread its name, handle and the marks of its last timer reset, and prints a table of
// elapsed time, processor time and load.
#pragma once

#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Results of the terminal library's profiler.
#define PROFILER_OK 0u
#define PROFILER_TIMES_UNREADABLE 1u
#define PROFILER_NO_MEMORY 2u

// First call only: 15 records and the counter frequency; 0 (2 when the table cannot be had).
uint32_t PROFILER_init(void);
// The name the voice-client engine initialises the profiler by.
uint32_t SYSPROFILER_init(void);
// Records (or re-records) the thread and resets its marks; the profiler then owns the handle and
// closes it once the thread has ended. 0, 1 when its times were not readable, 2 without memory or
// before PROFILER_init.
uint32_t PROFILER_registerThreadId(uint32_t threadId, SYSTEM_HANDLE thread, const char* name);
// 1 when the id is not registered, else 0; the handle the profiler owned is closed (a running
// thread goes on).
uint32_t PROFILER_unregisterThreadId(uint32_t threadId);
// The name the recognizer removes a thread by.
uint32_t SYSPROFILER_removeThread(uint32_t threadId);
uint32_t PROFILER_resetAllTimers(void);
void PROFILER_printTimes(void);
void PROFILER_shutdown(void);

#ifdef __cplusplus
} // extern "C"

namespace DidaruzuDovodoro::OSIL {
class Thread;
}

// The platform profiler, over thread objects that outlive their registration.
void PROFILER_registerThread(DidaruzuDovodoro::OSIL::Thread* thread);
void PROFILER_unregisterThread(uint32_t threadId);
void PROFILER_printThreadTimes();
void PROFILER_resetThreadTimers();

namespace Vextrel::Profiler {

// Records in use and allocated in the terminal library's profiler.
uint32_t sysProfilerUsed();
uint32_t sysProfilerAllocated();
// The same for the platform profiler.
uint32_t platformProfilerUsed();

} // namespace Vextrel::Profiler
#endif
