// Which program a running process executes: lets a tool stop only its own installation's host.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::OSIL {

enum class ProcessImageMatch {
    Program,      // the process executes the program file
    OtherProgram, // it executes another file
    Gone,         // there is no such process, or it has ended
    Unreadable,   // its image cannot be read (a process of another user)
};

// Compares the image of a process with the program file at programPath (a native path): the
// same file, or, when the file the process was started from has since been removed or
// replaced, a file that was at the same place. OtherProgram when programPath names no file.
ProcessImageMatch matchProcessImage(uint32_t processId, const std::string& programPath);

// The same for a handle from openProcess: Gone also when the process ended during the check, so
// that a match always speaks of the process behind the handle, never of a later one with its id.
ProcessImageMatch matchProcessImage(const OSHandle& process, const std::string& programPath);

} // namespace DidaruzuDovodoro::OSIL
