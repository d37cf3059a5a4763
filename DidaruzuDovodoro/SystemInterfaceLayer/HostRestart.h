// Restarting the host program through the restart utility PsReviver, which lies beside it: the
// utility stops this process, starts the program again with the same command line and waits for
// its start-up report.
#pragma once

#include <string>

namespace DidaruzuDovodoro::OSIL {

struct HostRestartRequest {
    std::wstring program;     // the restart utility
    std::wstring exePath;     // this program, with '/' separators
    std::wstring commandLine; // this process's command line
    std::wstring processId;   // this process's id, decimal
};

// "PsReviver.exe" in the program's folder, or the name without ".exe" where only that exists.
std::wstring hostRestartProgramPath();
// The request for this process.
HostRestartRequest makeHostRestartRequest();
// Starts the utility with the request as its argument vector (never through a shell) and returns
// at once; false with errno set when it could not be started.
bool startHostRestart(const HostRestartRequest& request);

} // namespace DidaruzuDovodoro::OSIL
