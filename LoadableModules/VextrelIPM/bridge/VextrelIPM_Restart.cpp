// Platform restart: PsReviver is started with an argument vector (no command-line string is ever
// parsed again) and owns the restart from there.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Restart.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cerrno>
#include <filesystem>
#include <unistd.h>

using namespace VextrelApplication::Bridge;
namespace OSIL = DidaruzuDovodoro::OSIL;

namespace VextrelApplication::Bridge {

std::wstring formatRestartCommandLine(const std::wstring& commandLine) {
    std::wstring quoted = L"\"";
    for (const wchar_t c : commandLine) {
        if (c == L'"')
            quoted += L'\\';
        quoted += c;
    }
    quoted += L'"';
    return quoted;
}

std::wstring toForwardSlashes(const std::wstring& path) {
    std::wstring result = path;
    for (wchar_t& c : result) {
        if (c == L'\\')
            c = L'/';
    }
    return result;
}

} // namespace VextrelApplication::Bridge

namespace {

// "PsReviver.exe" in the host's folder, or the name without ".exe" where only that exists.
std::wstring reviverPath(const std::wstring& folder) {
    const std::wstring exact = folder + L"PsReviver.exe";
    if (std::filesystem::exists(OSIL::nativePath(exact)))
        return exact;
    return folder + L"PsReviver";
}

} // namespace

std::wstring VextrelApplication::Bridge::restartProgramPath() {
    return reviverPath(OSIL::getExeDirectory());
}

QXLD_API bool QXLD_RestartPlatform(int) {
    const std::wstring folder = OSIL::getExeDirectory();
    const std::wstring exePath = toForwardSlashes(folder) + OSIL::getExeName();
    const std::wstring commandLine = OSIL::getProcessCommandLine();
    const std::wstring processId = std::to_wstring(static_cast<unsigned long>(getpid()));

    const std::wstring formatted = formatRestartCommandLine(commandLine);
    log(LogLevel::Info, L"PS Reviver raw command line: ", commandLine);
    log(LogLevel::Info, L"PS Reviver formatted command line: ", formatted);
    const std::wstring request =
        L"-PsExePath \"" + exePath + L"\" -PsCmdLine " + formatted + L" -PsProcId " + processId;

    const std::wstring program = reviverPath(folder);
    log(LogLevel::Info, L"Invoking PsReviver: <", program, L"> CmdLine <", request, L">");

    const std::vector<std::string> arguments{OSIL::narrow(OSIL::getFileName(program)),
                                             "-PsExePath",
                                             OSIL::narrow(exePath),
                                             "-PsCmdLine",
                                             OSIL::narrow(commandLine),
                                             "-PsProcId",
                                             OSIL::narrow(processId)};
    if (!OSIL::spawnProcess(OSIL::nativePath(program), arguments)) {
        log(LogLevel::Info, L"QXLD could not start PsReviver.exe, Error Code - ", errno);
        return false;
    }
    return true;
}

QXLD_API void QXLD_RestartTerminal() {
    QXLD_RestartPlatform(0);
}
