// Splitting a command line into arguments by the usual double-quote and backslash rules, and the
// value of a switch on it ("-l language", "-o operator", "-f package").
#pragma once

#include <string>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

// Fills arguments (emptied first). White space separates arguments and leading white space is
// skipped; a double quote toggles quoting; n backslashes before a double quote give n/2
// backslashes, and with n odd the quote is kept as a character; other backslashes stay as they
// are; an argument still quoted at the end is kept even when empty.
void splitCommandLine(const std::wstring& commandLine, std::vector<std::wstring>& arguments);

// The inverse for one argument: quoted only when it is empty or holds white space or quotes.
std::wstring quoteCommandLineArgument(const std::wstring& argument);

// The calling process's arguments, each quoted where needed and joined by blanks, so that
// splitting the result gives the arguments back. Empty when they cannot be read.
std::wstring getProcessCommandLine();

// True when an argument equal to switchName (exact, case-sensitive) is followed by another
// argument, which is stored in value; otherwise false and value is left as it was. The command
// line is split as splitCommandLine does; its first argument is the program.
bool getCommandLineSwitchValue(const std::wstring& commandLine, const std::wstring& switchName,
                               std::wstring& value);

} // namespace DidaruzuDovodoro::OSIL
