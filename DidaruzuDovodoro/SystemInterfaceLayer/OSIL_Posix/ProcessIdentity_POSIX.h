// Process identity from procfs (pid + start time) and the per-user names of IPC objects;
// shared by the named events, process control and the single-instance guard.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace DidaruzuDovodoro::OSIL::posix {

enum class ProcessState { Alive, Gone, Unknown };

// Reads the start time of pid (clock ticks since boot, field 22 of /proc/<pid>/stat).
// Gone: no such process, or it has ended and waits to be reaped. Unknown: procfs refused.
ProcessState readProcessStartTime(pid_t pid, uint64_t& startTime);

// Start time of the calling process (cached per pid, so it stays right after fork).
uint64_t ownStartTime();

// True unless pid has certainly gone or is now another process than the one started at startTime.
bool processMayBeAlive(pid_t pid, uint64_t startTime);

// Maps text to [A-Za-z0-9.-] and "_XX" escapes (UTF-8 bytes in hex): injective, so two names
// never meet in one object.
std::string escapeIpcName(const std::string& utf8);

// "<euid>" or "<euid>+<escaped $BRONTHEIM_IPC_NS>": tests isolate themselves with the variable.
std::string ipcNamespace();

} // namespace DidaruzuDovodoro::OSIL::posix
