// Native Lua libraries of the console tool (win32, base64, fts, voiceclient, farwarden), its
// embedded script resources and the formatter of Lua error texts.
#pragma once
#include <lua5.1/lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

class StopSignal;
namespace DidaruzuDovodoro::OSIL {
struct Peer;
}

extern "C" {
int luaopen_win32(lua_State* L);
int luaopen_base64(lua_State* L);
int luaopen_fts(lua_State* L);
int luaopen_voiceclient(lua_State* L);
int luaopen_farwarden(lua_State* L);
}

struct LuaResource {
    const char* name;
    const unsigned char* data;
    size_t size;
};
// The embedded scripts ("JSON", "JSONRPC", "VOICECLIENT-OPERATOR", "VOICECLIENT-BUTTONS").
const LuaResource* findLuaResource(const std::string& name);

// 0 when the resource ran, 1 when it failed (error value on the stack), -1 when it is missing.
int loadLuaResource(lua_State* L, const char* name);
// Text for a Lua status and the error value on top of the stack; returns its length, 0 for status
// 0, or -1 (needed size stored in *size) when the buffer is too small.
int formatLuaError(lua_State* L, int status, char* buffer, size_t* size);

// Helpers shared by the libraries: the result convention (true and values, or false and a text).
int luaFail(lua_State* L, const std::string& text);
// A path from a script: '\' taken as a separator.
std::string scriptPath(const std::string& path);
// Installation folders, each ending with '/'.
std::string installDataFolder(); // P
std::string managementFolder();  // P + "Common/MgmtFiles/"
std::string moduleFolder();      // P + "Common/Modules/"
std::string logFolder();         // P + "Log/"
// The device path of "COMn", "COMn:" or "\\.\COMn": $BRONTHEIM_COMn, else /dev/ttyS<n-1>; other
// names unchanged.
std::string comPortDevicePath(const std::string& name);
// Sets the system clock; replaceable so that nothing sets the real clock in tests.
using SetClockFn = bool (*)(long long secondsSinceEpoch, int milliseconds);
void setSystemClockSetter(SetClockFn fn);

// The stop that ends a running script: win32.sleep and waitForSingleObject return early and the
// script raises an error at once, so that a stopping service does not wait for a long method.
void setScriptStopSignal(lua_State* L, const StopSignal* stop);
// The peer of the request being run, null outside one: a file transfer that a request starts
// takes its data only from that peer. Not owned; the caller keeps it alive while it is set.
void setRequestPeer(lua_State* L, const DidaruzuDovodoro::OSIL::Peer* peer);
const DidaruzuDovodoro::OSIL::Peer* requestPeer(lua_State* L);
// The longest win32.sleep, in milliseconds; longer sleeps (-1 included) are cut to it.
constexpr uint32_t MAX_SCRIPT_SLEEP_MS = 60000;
