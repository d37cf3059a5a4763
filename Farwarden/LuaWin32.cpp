// The win32 Lua library: the Windows-shaped function names and constants scripts and remote
// callers use, registered here from the facility files (Win32System, Win32Sync, Win32Files,
// Win32Serial, Win32Registry, Win32Process); the handle table, the last error and the stop.
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "Farwarden/Win32Library.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace win32lib {

using namespace DidaruzuDovodoro::OSIL;

namespace {

std::map<int32_t, HandleObject> g_handles;
int32_t g_nextHandle = 0x100;

char g_stopSignalKey; // its address keys the stop signal in the Lua registry

void stopHook(lua_State* L, lua_Debug*) {
    const StopSignal* stop = scriptStopSignal(L);
    if (stop != nullptr && stop->raised())
        raiseStopped(L);
}

} // namespace

void setLastError(uint32_t code) {
    DidaruzuDovodoro::OSIL::setLastError(code);
}
uint32_t lastError() {
    return DidaruzuDovodoro::OSIL::getLastError();
}
uint32_t takeErrno() {
    const uint32_t code = lastOsError();
    DidaruzuDovodoro::OSIL::setLastError(code);
    return code;
}

std::mutex& handleMutex() {
    static std::mutex mutex;
    return mutex;
}

HandleObject* lookUpHandleLocked(int32_t handle) {
    auto found = g_handles.find(handle);
    return found == g_handles.end() ? nullptr : &found->second;
}

int32_t addHandle(HandleObject object) {
    std::lock_guard lock(handleMutex());
    int32_t handle = g_nextHandle;
    g_nextHandle += 4;
    g_handles.emplace(handle, std::move(object));
    return handle;
}

bool takeHandle(lua_State* L, int arg, bool (*accept)(const HandleObject&), HandleObject& object) {
    auto handle = static_cast<int32_t>(static_cast<int64_t>(luaL_checknumber(L, arg)));
    std::lock_guard lock(handleMutex());
    auto found = g_handles.find(handle);
    if (found == g_handles.end() || !accept(found->second))
        return false;
    object = std::move(found->second);
    g_handles.erase(found);
    return true;
}

uint64_t nowTick() {
    return getTickCount64();
}

const StopSignal* scriptStopSignal(lua_State* L) {
    return luasupport::registryPointer<StopSignal>(L, &g_stopSignalKey);
}

int raiseStopped(lua_State* L) {
    return luaL_error(L, "Service stopping.");
}

int w_closeHandle(lua_State* L) {
    HandleObject object;
    if (!takeHandle(
            L, 1,
            [](const HandleObject& o) { return !std::holds_alternative<std::shared_ptr<FindHandle>>(o); },
            object)) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, fmt::format("CloseHandle failed, lasterror: {}", OS_ERROR_INVALID_HANDLE));
    }
    if (auto* file = std::get_if<std::shared_ptr<FileHandle>>(&object)) {
        if ((*file)->fd >= 0)
            ::close((*file)->fd);
        (*file)->fd = -1;
        if ((*file)->serial)
            (*file)->serial->close();
    } else if (auto* process = std::get_if<std::shared_ptr<ProcessHandle>>(&object)) {
        (*process)->process.reset(); // the foundation reaps the child once it ends
    }
    pushOk(L);
    return 1;
}

namespace {

const luaL_Reg WIN32_FUNCTIONS[] = {
    {"getLocalTime", w_getLocalTime},
    {"setLocalTime", w_setLocalTime},
    {"getTickCount", w_getTickCount},
    {"getLastError", w_getLastError},
    {"sleep", w_sleep},
    {"createEvent", w_createEvent},
    {"pulseEvent", w_pulseEvent},
    {"resetEvent", w_resetEvent},
    {"setEvent", w_setEvent},
    {"waitForSingleObject", w_waitForSingleObject},
    {"createDirectory", w_createDirectory},
    {"removeDirectory", w_removeDirectory},
    {"closeHandle", w_closeHandle},
    {"createFile", w_createFile},
    {"readFile", w_readFile},
    {"writeFile", w_writeFile},
    {"setFilePointer", w_setFilePointer},
    {"copyFile", w_copyFile},
    {"deleteFile", w_deleteFile},
    {"findFirstFile", w_findFirstFile},
    {"findNextFile", w_findNextFile},
    {"findClose", w_findClose},
    {"getCommState", w_getCommState},
    {"setCommState", w_setCommState},
    {"setCommMask", w_setCommMask},
    {"getCommTimeouts", w_getCommTimeouts},
    {"setCommTimeouts", w_setCommTimeouts},
    {"regWriteDWord", w_regWriteDWord},
    {"regReadDWord", w_regReadDWord},
    {"regWriteString", w_regWriteString},
    {"regReadString", w_regReadString},
    {"regDeleteKey", w_regDeleteKey},
    {"regDeleteValue", w_regDeleteValue},
    {"createProcess", w_createProcess},
    {"getExitCodeProcess", w_getExitCodeProcess},
    {"terminateProcess", w_terminateProcess},
    {"globalMemoryStatus", w_globalMemoryStatus},
    {nullptr, nullptr},
};

struct Constant {
    const char* name;
    uint32_t value;
};
const Constant WIN32_CONSTANTS[] = {
    {"FALSE", 0},
    {"TRUE", 1},
    {"WAIT_FAILED", 0xFFFFFFFF},
    {"WAIT_OBJECT_0", 0},
    {"WAIT_TIMEOUT", 258},
    {"GENERIC_READ", 0x80000000},
    {"GENERIC_WRITE", 0x40000000},
    {"FILE_SHARE_READ", 1},
    {"FILE_SHARE_WRITE", 2},
    {"CREATE_NEW", 1},
    {"CREATE_ALWAYS", 2},
    {"OPEN_EXISTING", 3},
    {"OPEN_ALWAYS", 4},
    {"TRUNCATE_EXISTING", 5},
    {"FILE_ATTRIBUTE_ARCHIVE", 0x20},
    {"FILE_ATTRIBUTE_COMPRESSED", 0x800},
    {"FILE_ATTRIBUTE_DIRECTORY", 0x10},
    {"FILE_ATTRIBUTE_ENCRYPTED", 0x4000},
    {"FILE_ATTRIBUTE_HIDDEN", 0x2},
    {"FILE_ATTRIBUTE_NORMAL", 0x80},
    {"FILE_ATTRIBUTE_REPARSE_POINT", 0x400},
    {"FILE_ATTRIBUTE_READONLY", 0x1},
    {"FILE_ATTRIBUTE_SYSTEM", 0x4},
    {"FILE_ATTRIBUTE_TEMPORARY", 0x100},
    {"FILE_FLAG_WRITE_THROUGH", 0x80000000},
    {"FILE_FLAG_OVERLAPPED", 0x40000000},
    {"FILE_FLAG_RANDOM_ACCESS", 0x10000000},
    {"FILE_BEGIN", 0},
    {"FILE_CURRENT", 1},
    {"FILE_END", 2},
    {"DTR_CONTROL_DISABLE", 0},
    {"DTR_CONTROL_ENABLE", 1},
    {"DTR_CONTROL_HANDSHAKE", 2},
    {"RTS_CONTROL_DISABLE", 0},
    {"RTS_CONTROL_ENABLE", 1},
    {"RTS_CONTROL_HANDSHAKE", 2},
    {"RTS_CONTROL_TOGGLE", 3},
    {"EVENPARITY", 2},
    {"MARKPARITY", 3},
    {"NOPARITY", 0},
    {"ODDPARITY", 1},
    {"SPACEPARITY", 4},
    {"ONESTOPBIT", 0},
    {"ONE5STOPBITS", 1},
    {"TWOSTOPBITS", 2},
    {"EV_BREAK", 0x40},
    {"EV_CTS", 0x8},
    {"EV_DSR", 0x10},
    {"EV_ERR", 0x80},
    {"EV_RING", 0x100},
    {"EV_RLSD", 0x20},
    {"EV_RXCHAR", 0x1},
    {"EV_RXFLAG", 0x2},
    {"EV_TXEMPTY", 0x4},
    {"CREATE_SUSPENDED", 0x4},
    {"DEBUG_PROCESS", 0x1},
    {"DEBUG_ONLY_THIS_PROCESS", 0x2},
    {"CREATE_NEW_CONSOLE", 0x10},
    {"ABOVE_NORMAL_PRIORITY_CLASS", 0x8000},
    {"BELOW_NORMAL_PRIORITY_CLASS", 0x4000},
    {"HIGH_PRIORITY_CLASS", 0x80},
    {"IDLE_PRIORITY_CLASS", 0x40},
    {"NORMAL_PRIORITY_CLASS", 0x20},
    {"REALTIME_PRIORITY_CLASS", 0x100},
    {"STILL_ACTIVE", 259},
};

} // namespace

} // namespace win32lib

int luaFail(lua_State* L, const std::string& text) {
    lua_pushboolean(L, 0);
    lua_pushlstring(L, text.data(), text.size());
    return 2;
}

std::string scriptPath(const std::string& path) {
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

std::string comPortDevicePath(const std::string& name) {
    std::string rest = name;
    for (const char* prefix : {"//./", "\\\\.\\"}) {
        if (rest.rfind(prefix, 0) == 0)
            rest = rest.substr(std::strlen(prefix));
    }
    if (rest.size() < 4 || strncasecmp(rest.c_str(), "COM", 3) != 0)
        return name;
    std::string digits = rest.substr(3);
    if (!digits.empty() && digits.back() == ':')
        digits.pop_back();
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return name;
    int number = std::atoi(digits.c_str());
    if (const char* configured = std::getenv(("BRONTHEIM_COM" + std::to_string(number)).c_str()))
        return configured;
    return "/dev/ttyS" + std::to_string(number > 0 ? number - 1 : 0);
}

extern "C" int luaopen_win32(lua_State* L) {
    luaL_register(L, "win32", win32lib::WIN32_FUNCTIONS);
    for (const win32lib::Constant& constant : win32lib::WIN32_CONSTANTS) {
        lua_pushnumber(L, constant.value);
        lua_setfield(L, -2, constant.name);
    }
    return 1;
}

void setScriptStopSignal(lua_State* L, const StopSignal* stop) {
    luasupport::setRegistryPointer(L, &win32lib::g_stopSignalKey, stop);
    constexpr int INSTRUCTIONS_BETWEEN_CHECKS = 1000;
    lua_sethook(L, stop != nullptr ? win32lib::stopHook : nullptr, stop != nullptr ? LUA_MASKCOUNT : 0,
                INSTRUCTIONS_BETWEEN_CHECKS);
}
