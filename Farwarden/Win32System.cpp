// The win32 library's time, tick count, last error and memory status.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "Farwarden/Win32Library.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

using namespace DidaruzuDovodoro::OSIL;

namespace win32lib {

namespace {

SetClockFn g_setClock = [](long long seconds, int milliseconds) {
    timespec ts{static_cast<time_t>(seconds), static_cast<long>(milliseconds) * 1000000L};
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
};

} // namespace

int w_getLocalTime(lua_State* L) {
    SystemTime now = getSystemLocalTime();
    pushOk(L);
    lua_createtable(L, 8, 0);
    const uint16_t fields[8] = {now.year, now.month,  now.dayOfWeek, now.day,
                                now.hour, now.minute, now.second,    now.milliseconds};
    for (int i = 0; i < 8; ++i) {
        lua_pushnumber(L, fields[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 2;
}

int w_setLocalTime(lua_State* L) {
    int values[8];
    for (int i = 0; i < 8; ++i)
        values[i] = lua_isnumber(L, i + 1) ? static_cast<int>(lua_tonumber(L, i + 1)) : 0;
    std::tm tm{};
    tm.tm_year = values[0] - 1900;
    tm.tm_mon = values[1] - 1;
    tm.tm_mday = values[3];
    tm.tm_hour = values[4];
    tm.tm_min = values[5];
    tm.tm_sec = values[6];
    tm.tm_isdst = -1;
    time_t seconds = mktime(&tm);
    if (seconds == static_cast<time_t>(-1) || !g_setClock(seconds, values[7])) {
        takeErrno();
        return luaFail(L, "SetLocalTime failed.");
    }
    pushOk(L);
    return 1;
}

int w_getTickCount(lua_State* L) {
    pushOk(L);
    pushUnsigned(L, getTickCount());
    return 2;
}

int w_getLastError(lua_State* L) {
    pushOk(L);
    pushUnsigned(L, lastError());
    return 2;
}

int w_globalMemoryStatus(lua_State* L) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t value = 0;
    std::string unit;
    uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
    while (meminfo >> key >> value >> unit) {
        if (key == "MemTotal:")
            total = value * 1024;
        else if (key == "MemAvailable:")
            available = value * 1024;
        else if (key == "SwapTotal:")
            swapTotal = value * 1024;
        else if (key == "SwapFree:")
            swapFree = value * 1024;
    }
    uint64_t vmSize = 0;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            vmSize = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    }
    const uint64_t totalVirtual = 1ull << 47; // user address space of x86-64
    pushOk(L);
    pushUnsigned(L, 32);
    pushUnsigned(L, total == 0 ? 0 : 100 - available * 100 / total);
    pushUnsigned(L, total);
    pushUnsigned(L, available);
    pushUnsigned(L, total + swapTotal);
    pushUnsigned(L, available + swapFree);
    pushUnsigned(L, totalVirtual);
    pushUnsigned(L, totalVirtual - vmSize);
    return 9;
}

} // namespace win32lib

void setSystemClockSetter(SetClockFn fn) {
    win32lib::g_setClock = fn;
}
