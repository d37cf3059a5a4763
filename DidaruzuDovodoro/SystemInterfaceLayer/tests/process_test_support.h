// Shared pieces of the process and named-event tests: an IPC namespace of their own, unique
// names and the helper process.
#pragma once

#include "testing/support/ChildProcess.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace processtest {

// A name not used before in this test process.
std::string uniqueName(const std::string& stem);
std::wstring uniqueWideName(const std::string& stem);

// Starts the helper with the given script; returns its pid (a child of the test).
pid_t spawnHelper(const std::vector<std::string>& script);
// Starts any program with the given argument vector. The test waits for it (waitChild,
// exitCodeOf) or hands its pid to the code under test.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& argv);

using testsupport::exitCodeOf;
using testsupport::waitChild;

// A file path in the test's temporary folder.
std::string tempPath(const std::string& name);

std::string helperPath();

} // namespace processtest
