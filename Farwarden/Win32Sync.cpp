// The win32 library's sleep, events and waits; each wait ends early when the script's stop is
// raised.
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "Farwarden/Win32Library.h"

#include <fmt/format.h>

#include <poll.h>

#include <chrono>

using namespace DidaruzuDovodoro::OSIL;

namespace win32lib {

int w_sleep(lua_State* L) {
    uint32_t ms = std::min(checkUnsigned(L, 1), MAX_SCRIPT_SLEEP_MS);
    const StopSignal* stop = scriptStopSignal(L);
    if (stop == nullptr)
        DidaruzuDovodoro::OSIL::sleep(ms);
    else if (stop->waitFor(ms))
        return raiseStopped(L);
    pushOk(L);
    return 1;
}

int w_createEvent(lua_State* L) {
    auto event = std::make_shared<EventState>();
    event->manualReset = checkFlag(L, 1);
    event->signalled = checkFlag(L, 2);
    pushOk(L);
    lua_pushnumber(L, addHandle(event));
    return 2;
}

static int eventOp(lua_State* L, const char* failText, int op) {
    auto event = getHandle<EventState>(L, 1);
    if (!event) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, fmt::format(fmt::runtime(failText), OS_ERROR_INVALID_HANDLE));
    }
    std::lock_guard lock(event->mutex);
    if (op == 0) { // pulse: releases the waiters present now, then leaves the event reset
        event->signalled = true;
        event->changed.notify_all();
        event->signalled = false;
    } else if (op == 1) {
        event->signalled = false;
    } else {
        event->signalled = true;
        event->changed.notify_all();
    }
    pushOk(L);
    return 1;
}
int w_pulseEvent(lua_State* L) {
    return eventOp(L, "PulseEvent failed with error code {}.", 0);
}
int w_resetEvent(lua_State* L) {
    return eventOp(L, "ResetEvent failed with error code {}.", 1);
}
int w_setEvent(lua_State* L) {
    return eventOp(L, "SetEvent failed with error code {}.", 2);
}

int w_waitForSingleObject(lua_State* L) {
    uint32_t timeout = checkUnsigned(L, 2);
    if (auto event = getHandle<EventState>(L, 1)) {
        bool signalled = false;
        const WaitResult result = waitUnlessStopped(L, timeout, [&](uint32_t sliceMs) {
            std::unique_lock lock(event->mutex);
            signalled = event->changed.wait_for(lock, std::chrono::milliseconds(sliceMs),
                                                [&] { return event->signalled; });
            if (signalled && !event->manualReset)
                event->signalled = false;
            return signalled;
        });
        if (result == WaitResult::STOPPED)
            return raiseStopped(L);
        pushOk(L);
        pushUnsigned(L, signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        return 2;
    }
    if (auto process = getHandle<ProcessHandle>(L, 1)) {
        int ready = 0;
        const WaitResult result = waitUnlessStopped(L, timeout, [&](uint32_t sliceMs) {
            pollfd pfd{process->process->pollDescriptor(), POLLIN, 0};
            ready = ::poll(&pfd, 1, static_cast<int>(sliceMs));
            return ready != 0;
        });
        if (result == WaitResult::STOPPED)
            return raiseStopped(L);
        if (ready < 0)
            return luaFail(L, fmt::format("WaitForSingleObject failed with error code {}.", takeErrno()));
        pushOk(L);
        pushUnsigned(L, ready > 0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        return 2;
    }
    if (getHandle<FileHandle>(L, 1) || getHandle<ThreadHandle>(L, 1)) {
        pushOk(L);
        pushUnsigned(L, WAIT_OBJECT_0);
        return 2;
    }
    setLastError(OS_ERROR_INVALID_HANDLE);
    return luaFail(L, fmt::format("WaitForSingleObject failed with error code {}.", OS_ERROR_INVALID_HANDLE));
}

} // namespace win32lib
