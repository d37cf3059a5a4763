// Process control: process handles, stopping a process through its shutdown event, launching a
// program and waiting for its start-up report.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::OSIL {

// Wait windows of the stop and launch procedures; tests shorten them.
struct ProcessControlTimeouts {
    uint32_t shutdownWindowMs = 80000;  // each wait for a stopping process (renewed by "KolvPsShuttingDown")
    uint32_t terminateWaitMs = 80000;   // wait for the end after the kill
    uint32_t startupWindowMs = 60000;   // each wait for a starting process (renewed by "KolvPsStartingUp")
};
ProcessControlTimeouts getProcessControlTimeouts();
void setProcessControlTimeouts(const ProcessControlTimeouts& timeouts);

// A handle of a running (or ended, not yet reaped) process over a pidfd: signalled once the
// process has ended. Null with errno set when there is no such process; ids of 0 and above
// INT32_MAX name no process.
OSHandle openProcess(uint32_t processId);
// The id behind a handle from openProcess or launchProcess; 0 for anything else.
uint32_t getProcessIdOf(const OSHandle& process);
// Kills the process (SIGKILL: Linux cannot make it end with exit code 1). False with errno set
// when the signal was refused; a process that has already ended counts as killed.
bool terminateProcess(const OSHandle& process);

// Waits for the process to end, for a further window after each "KolvPsShuttingDown".
// False on time-out, and also when the wait itself fails (the process may still run).
bool waitForProcessShutdown(const OSHandle& process);
inline bool waitForProcessExit(const OSHandle& process) { return waitForProcessShutdown(process); }

// Asks the process to shut down, waits, kills it when it does not end, and waits once more.
// True when the process is gone at the end (also when there was none).
bool stopProcess(uint32_t processId);
// The same for a handle from openProcess: what was checked of it is what gets stopped, even when
// its id is reused meanwhile. False with errno EBADF for any other handle.
bool stopProcess(const OSHandle& process);

// Waits for "KolvPsStartSuccessful", for a further window after each "KolvPsStartingUp"; false
// when the process ends first, on time-out and on a failed wait.
bool waitForProcessStartup(const OSHandle& process);
inline bool waitForProcessStart(const OSHandle& process) { return waitForProcessStartup(process); }

// Starts the program (never through a shell) and waits for its start-up report. The argument
// vector is the command line split by splitCommandLine, as the started program would split it
// (so it normally starts with the program's name); an empty command line gives the path alone.
// No descriptors are inherited; environment and working folder are the caller's. On success
// stores the id and returns true; a program that does not report its start is stopped.
bool launchProcess(const std::wstring& programPath, const std::wstring& commandLine, uint32_t& processId);
inline bool startProcess(const std::wstring& programPath, const std::wstring& commandLine, uint32_t& processId) {
    return launchProcess(programPath, commandLine, processId);
}

} // namespace DidaruzuDovodoro::OSIL
