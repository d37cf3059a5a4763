#include "DidaruzuDovodoro/SystemInterfaceLayer/HostRestart.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

std::wstring hostRestartProgramPath() {
    const std::wstring folder = getExeDirectory();
    const std::wstring exact = folder + L"PsReviver.exe";
    if (fileExists(exact))
        return exact;
    return folder + L"PsReviver";
}

HostRestartRequest makeHostRestartRequest() {
    HostRestartRequest request;
    request.program = hostRestartProgramPath();
    request.exePath = getExeDirectory() + getExeName();
    for (wchar_t& c : request.exePath) {
        if (c == L'\\')
            c = L'/';
    }
    request.commandLine = getProcessCommandLine();
    request.processId = std::to_wstring(static_cast<unsigned long>(getpid()));
    return request;
}

bool startHostRestart(const HostRestartRequest& request) {
    const std::vector<std::string> arguments{
        narrow(getFileName(request.program)), "-PsExePath", narrow(request.exePath),  "-PsCmdLine",
        narrow(request.commandLine),          "-PsProcId",  narrow(request.processId)};
    return static_cast<bool>(spawnProcess(nativePath(request.program), arguments));
}

} // namespace DidaruzuDovodoro::OSIL
