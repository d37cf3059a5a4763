// Process control: process handles, stopping a process through its shutdown event, launching a
// program and waiting for its start-up report.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

// Wait windows of the stop and launch procedures; tests shorten them.
struct ProcessControlTimeouts {
    uint32_t shutdownWindowMs = 80000; // each wait for a stopping process (renewed by "KolvPsShuttingDown")
    uint32_t terminateWaitMs = 80000;  // wait for the end after the kill
    uint32_t startupWindowMs = 60000;  // each wait for a starting process (renewed by "KolvPsStartingUp")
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

// Asks the process to shut down, waits, kills it when it does not end, and waits once more.
// True when the process is gone at the end (also when there was none).
bool stopProcess(uint32_t processId);
// The same for a handle from openProcess: what was checked of it is what gets stopped, even when
// its id is reused meanwhile. False with errno EBADF for any other handle.
bool stopProcess(const OSHandle& process);

// Waits for "KolvPsStartSuccessful", for a further window after each "KolvPsStartingUp"; false
// when the process ends first, on time-out and on a failed wait.
bool waitForProcessStartup(const OSHandle& process);

// How spawnProcess starts a program.
struct SpawnOptions {
    bool searchPath = false;    // a program name without '/' is looked for along $PATH
    std::string workingFolder;  // empty: the caller's
    std::string standardOutput; // a file that replaces standard output; empty: the caller's
};

// Starts the program with the argument vector (arguments[0] is the name the program sees; an
// empty vector gives the program alone), never through a shell. Only the standard streams are
// inherited; the signal mask is empty and every signal has its default action; the environment
// is the caller's. Returns a handle as openProcess gives and stores the id when asked; null with
// errno set when the program cannot be started. Nobody needs to wait for the child: it is reaped
// once it ends, its exit code kept for getProcessExitCode while a handle of it lives.
OSHandle spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                      uint32_t* processId = nullptr, const SpawnOptions& options = {});
// The exit code of an ended process from spawnProcess (1 when a signal ended it); false while it
// runs, and with errno EBADF for any other handle.
bool getProcessExitCode(const OSHandle& process, uint32_t& exitCode);

// Starts the program through spawnProcess and waits for its start-up report. The argument
// vector is the command line split by splitCommandLine, as the started program would split it
// (so it normally starts with the program's name); an empty command line gives the path alone.
// On success stores the id and returns true; a program that does not report its start is stopped.
bool launchProcess(const std::wstring& programPath, const std::wstring& commandLine, uint32_t& processId);
// The name the restart utility's callers use.
inline bool startProcess(const std::wstring& programPath, const std::wstring& commandLine,
                         uint32_t& processId) {
    return launchProcess(programPath, commandLine, processId);
}

} // namespace DidaruzuDovodoro::OSIL
