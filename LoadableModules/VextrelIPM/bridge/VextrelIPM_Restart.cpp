// Platform restart: PsReviver is started with an argument vector (no command-line string is ever
// parsed again) and owns the restart from there.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Restart.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/HostRestart.h"

#include <cerrno>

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

} // namespace VextrelApplication::Bridge

std::wstring VextrelApplication::Bridge::restartProgramPath() {
    return OSIL::hostRestartProgramPath();
}

QXLD_API bool QXLD_RestartPlatform(int) {
    const OSIL::HostRestartRequest restart = OSIL::makeHostRestartRequest();
    const std::wstring formatted = formatRestartCommandLine(restart.commandLine);
    log(LogLevel::Info, L"PS Reviver raw command line: ", restart.commandLine);
    log(LogLevel::Info, L"PS Reviver formatted command line: ", formatted);
    const std::wstring request = L"-PsExePath \"" + restart.exePath + L"\" -PsCmdLine " + formatted +
                                 L" -PsProcId " + restart.processId;
    log(LogLevel::Info, L"Invoking PsReviver: <", restart.program, L"> CmdLine <", request, L">");
    if (!OSIL::startHostRestart(restart)) {
        log(LogLevel::Info, L"QXLD could not start PsReviver.exe, Error Code - ", errno);
        return false;
    }
    return true;
}

QXLD_API void QXLD_RestartTerminal() {
    QXLD_RestartPlatform(0);
}
