// The win32 library's processes, started through the foundation's launcher.
#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Farwarden/Win32Library.h"

using namespace DidaruzuDovodoro::OSIL;

namespace win32lib {

// The program is the application path, else the first word of the command line looked for along
// $PATH; the arguments are the command line split as the program would split it.
int w_createProcess(lua_State* L) {
    std::string application = lua_isnoneornil(L, 1) ? std::string() : checkText(L, 1);
    std::string commandLine = lua_isnoneornil(L, 2) ? std::string() : checkText(L, 2);
    uint32_t flags = lua_isnoneornil(L, 3) ? 0 : checkUnsigned(L, 3);
    (void)flags; // priority and console flags have no counterpart here
    std::vector<std::wstring> words;
    splitCommandLine(widen(commandLine), words);
    std::string program =
        application.empty() ? (words.empty() ? std::string() : narrow(words[0])) : scriptPath(application);
    if (program.empty()) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return luaFail(L, "Failed to create process.");
    }
    std::vector<std::string> arguments;
    for (const auto& word : words)
        arguments.push_back(narrow(word));
    SpawnOptions options;
    options.searchPath = application.empty();
    uint32_t pid = 0;
    auto process = std::make_shared<ProcessHandle>();
    process->process = spawnProcess(program, arguments, &pid, options);
    if (!process->process) {
        takeErrno();
        return luaFail(L, "Failed to create process.");
    }
    pushOk(L);
    lua_pushnumber(L, addHandle(process));
    lua_pushnumber(L, addHandle(std::make_shared<ThreadHandle>()));
    pushUnsigned(L, pid);
    pushUnsigned(L, pid);
    return 5;
}

int w_getExitCodeProcess(lua_State* L) {
    auto process = getHandle<ProcessHandle>(L, 1);
    if (!process) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, "Failed to get exit code.");
    }
    uint32_t exitCode = STILL_ACTIVE;
    if (!getProcessExitCode(process->process, exitCode))
        exitCode = STILL_ACTIVE;
    pushOk(L);
    pushUnsigned(L, exitCode);
    return 2;
}

int w_terminateProcess(lua_State* L) {
    auto process = getHandle<ProcessHandle>(L, 1);
    checkUnsigned(L, 2);
    if (!process) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, "Failed to terminate process.");
    }
    if (!terminateProcess(process->process)) {
        takeErrno();
        return luaFail(L, "Failed to terminate process.");
    }
    process->process->waitFor(INFINITE_WAIT);
    pushOk(L);
    return 1;
}

} // namespace win32lib
