// Switches on the process command line ("-l language", "-c path"), and the process command line
// itself in the quoted form the switch lookup splits.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"

#include <string>

namespace DidaruzuDovodoro {

// True when an argument equal to switchName (exact, case-sensitive) is followed by another
// argument, which is stored in value; otherwise false and value is left as it was. The command
// line is split by the double-quote and backslash rules; its first argument is the program.
bool getCommandLineSwitchValue(const std::wstring& commandLine, const std::wstring& switchName,
                               std::wstring& value);

using OSIL::getProcessCommandLine;

} // namespace DidaruzuDovodoro
