// Shared pieces of the process and named-event tests: an IPC namespace of their own, unique
// names and the helper process.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace process_test {

// A name not used before in this test process.
std::string uniqueName(const std::string& stem);
std::wstring uniqueWideName(const std::string& stem);

// Starts the helper with the given script; returns its pid (a child of the test).
pid_t spawnHelper(const std::vector<std::string>& script);
// Starts any program with the given argument vector.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& argv);

// Waits up to timeoutMs for the child to end and reaps it. Returns the waitpid status, or -1
// when it did not end in time (it is then killed and reaped).
int waitChild(pid_t pid, uint32_t timeoutMs);

// Exit code of a child that ended normally, -1 otherwise (killed, or did not end in time).
int exitCodeOf(pid_t pid, uint32_t timeoutMs = 5000);

// A file path in the test's temporary folder.
std::string tempPath(const std::string& name);

std::string helperPath();

} // namespace process_test
