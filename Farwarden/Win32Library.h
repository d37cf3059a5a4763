// Inside the win32 Lua library: the handle table, the thread's last error, stop-aware waits and
// the functions of each facility (Win32Sync, Win32Files, Win32Serial, Win32Registry,
// Win32Process), which LuaWin32.cpp registers.
#pragma once
#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SerialDevice.h"
#include "Farwarden/LuaLibraries.h"
#include "Farwarden/LuaSupport.h"
#include "Farwarden/StopSignal.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace win32lib {

using namespace luasupport;

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t INFINITE = 0xFFFFFFFF;
constexpr uint32_t STILL_ACTIVE = 259;

// The error getLastError reports, per thread as on Windows.
void setLastError(uint32_t code);
uint32_t lastError();
// Takes errno as the last error and returns it.
uint32_t takeErrno();

struct EventState {
    std::mutex mutex;
    std::condition_variable changed;
    bool manualReset = false;
    bool signalled = false;
};
// A file, or a serial port (then fd is -1 and serial is open).
struct FileHandle {
    int fd = -1;
    std::shared_ptr<DidaruzuDovodoro::OSIL::SerialDevice> serial;
    uint32_t dcb[28] = {}; // device-control block fields as last set or read
    uint32_t timeouts[5] =
        {}; // read interval, read multiplier, read constant, write multiplier, write constant
    uint32_t eventMask = 0;
};
struct FindHandle {
    std::vector<std::pair<uint32_t, std::string>> entries;
    size_t next = 0;
};
struct ProcessHandle {
    DidaruzuDovodoro::OSIL::OSHandle process;
};
struct ThreadHandle {};

using HandleObject =
    std::variant<std::shared_ptr<EventState>, std::shared_ptr<FileHandle>, std::shared_ptr<FindHandle>,
                 std::shared_ptr<ProcessHandle>, std::shared_ptr<ThreadHandle>>;

int32_t addHandle(HandleObject object);
// The object behind the handle argument when it is of that kind, else null.
template <typename T> std::shared_ptr<T> getHandle(lua_State* L, int arg);
// Removes the handle when accept(object) says so; false (and nothing removed) otherwise.
bool takeHandle(lua_State* L, int arg, bool (*accept)(const HandleObject&), HandleObject& object);

// The script's stop: an error raised in the script, and waits that end early.
int raiseStopped(lua_State* L);
const StopSignal* scriptStopSignal(lua_State* L);
enum class WaitResult { READY, TIMED_OUT, STOPPED };
// Calls ready(sliceMs) in slices of at most 100 ms until it answers true, waitMs passes (INFINITE:
// never; a last call with 0 then) or the script's stop is raised.
template <typename Ready> WaitResult waitUnlessStopped(lua_State* L, uint32_t waitMs, Ready ready);

// Serial ports (Win32Serial.cpp).
bool openSerialPort(FileHandle& file, const std::string& path);
// Moves up to length bytes within the handle's time-outs; STOPPED when the stop came first.
WaitResult serialTransfer(lua_State* L, FileHandle& file, unsigned char* in, const unsigned char* out,
                          size_t length, size_t& done, int& error);

// The functions, by facility.
int w_getLocalTime(lua_State* L);
int w_setLocalTime(lua_State* L);
int w_getTickCount(lua_State* L);
int w_getLastError(lua_State* L);
int w_sleep(lua_State* L);
int w_createEvent(lua_State* L);
int w_pulseEvent(lua_State* L);
int w_resetEvent(lua_State* L);
int w_setEvent(lua_State* L);
int w_waitForSingleObject(lua_State* L);
int w_createDirectory(lua_State* L);
int w_removeDirectory(lua_State* L);
int w_closeHandle(lua_State* L);
int w_createFile(lua_State* L);
int w_readFile(lua_State* L);
int w_writeFile(lua_State* L);
int w_setFilePointer(lua_State* L);
int w_copyFile(lua_State* L);
int w_deleteFile(lua_State* L);
int w_findFirstFile(lua_State* L);
int w_findNextFile(lua_State* L);
int w_findClose(lua_State* L);
int w_getCommState(lua_State* L);
int w_setCommState(lua_State* L);
int w_setCommMask(lua_State* L);
int w_getCommTimeouts(lua_State* L);
int w_setCommTimeouts(lua_State* L);
int w_regWriteDWord(lua_State* L);
int w_regReadDWord(lua_State* L);
int w_regWriteString(lua_State* L);
int w_regReadString(lua_State* L);
int w_regDeleteKey(lua_State* L);
int w_regDeleteValue(lua_State* L);
int w_createProcess(lua_State* L);
int w_getExitCodeProcess(lua_State* L);
int w_terminateProcess(lua_State* L);
int w_globalMemoryStatus(lua_State* L);

// ---- templates ----------------------------------------------------------------------------

std::mutex& handleMutex();
HandleObject* lookUpHandleLocked(int32_t handle);

template <typename T> std::shared_ptr<T> getHandle(lua_State* L, int arg) {
    auto handle = static_cast<int32_t>(static_cast<int64_t>(luaL_checknumber(L, arg)));
    std::lock_guard lock(handleMutex());
    HandleObject* object = lookUpHandleLocked(handle);
    if (object == nullptr)
        return nullptr;
    if (auto* typed = std::get_if<std::shared_ptr<T>>(object))
        return *typed;
    return nullptr;
}

// Milliseconds on the monotonic clock.
uint64_t nowTick();
inline uint64_t elapsedMsSince(uint64_t startTick) {
    return nowTick() - startTick;
}

template <typename Ready> WaitResult waitUnlessStopped(lua_State* L, uint32_t waitMs, Ready ready) {
    const StopSignal* stop = scriptStopSignal(L);
    constexpr uint32_t SLICE_MS = 100;
    const uint64_t start = nowTick();
    for (;;) {
        uint32_t slice = SLICE_MS;
        if (waitMs != INFINITE) {
            const uint64_t elapsed = elapsedMsSince(start);
            if (elapsed >= waitMs)
                return ready(0) ? WaitResult::READY : WaitResult::TIMED_OUT;
            slice = static_cast<uint32_t>(std::min<uint64_t>(SLICE_MS, waitMs - elapsed));
        }
        if (ready(slice))
            return WaitResult::READY;
        if (stop != nullptr && stop->raised())
            return WaitResult::STOPPED;
    }
}

} // namespace win32lib
