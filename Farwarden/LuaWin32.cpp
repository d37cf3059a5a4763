// The win32 and base64 Lua libraries: the Windows-shaped function names and constants scripts and
// remote callers use, over POSIX descriptors, processes, termios and the registry store.
#include "Farwarden/Base64.h"
#include "Farwarden/LuaLibraries.h"
#include "Farwarden/StopSignal.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

extern char** environ;

using namespace DidaruzuDovodoro::OSIL;

namespace {

thread_local uint32_t t_lastError = 0;

void setLastError(uint32_t code) {
    t_lastError = code;
}
uint32_t takeErrno() {
    t_lastError = lastOsError();
    return t_lastError;
}

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t INFINITE = 0xFFFFFFFF;
constexpr uint32_t STILL_ACTIVE = 259;

constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t CREATE_NEW = 1, CREATE_ALWAYS = 2, OPEN_EXISTING = 3, OPEN_ALWAYS = 4, TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1, FILE_ATTRIBUTE_HIDDEN = 0x2, FILE_ATTRIBUTE_DIRECTORY = 0x10,
                   FILE_ATTRIBUTE_ARCHIVE = 0x20, FILE_ATTRIBUTE_DEVICE = 0x40, FILE_ATTRIBUTE_NORMAL = 0x80;

struct EventState {
    std::mutex mutex;
    std::condition_variable changed;
    bool manualReset = false;
    bool signalled = false;
};

struct FileHandle {
    int fd = -1;
    uint32_t dcb[28] = {};      // device-control block fields as last set or read
    uint32_t timeouts[5] = {};  // read interval, read multiplier, read constant, write multiplier, write constant
    uint32_t eventMask = 0;
};
struct FindHandle {
    std::vector<std::pair<uint32_t, std::string>> entries;
    size_t next = 0;
};
struct ProcessHandle {
    pid_t pid = 0;
    int pidfd = -1;
    bool reaped = false;
    int exitCode = 0;
};
struct ThreadHandle {};

using HandleObject = std::variant<std::shared_ptr<EventState>, std::shared_ptr<FileHandle>,
                                  std::shared_ptr<FindHandle>, std::shared_ptr<ProcessHandle>,
                                  std::shared_ptr<ThreadHandle>>;

std::mutex g_handleMutex;
std::map<int32_t, HandleObject> g_handles;
int32_t g_nextHandle = 0x100;

int32_t addHandle(HandleObject object) {
    std::lock_guard lock(g_handleMutex);
    int32_t handle = g_nextHandle;
    g_nextHandle += 4;
    g_handles.emplace(handle, std::move(object));
    return handle;
}

template <typename T>
std::shared_ptr<T> getHandle(lua_State* L, int arg) {
    auto handle = static_cast<int32_t>(static_cast<int64_t>(luaL_checknumber(L, arg)));
    std::lock_guard lock(g_handleMutex);
    auto found = g_handles.find(handle);
    if (found == g_handles.end())
        return nullptr;
    if (auto* object = std::get_if<std::shared_ptr<T>>(&found->second))
        return *object;
    return nullptr;
}

void pushOk(lua_State* L) {
    lua_pushboolean(L, 1);
}
void pushUnsigned(lua_State* L, uint64_t value) {
    lua_pushnumber(L, static_cast<lua_Number>(value));
}
uint32_t checkUnsigned(lua_State* L, int arg) {
    return static_cast<uint32_t>(static_cast<int64_t>(luaL_checknumber(L, arg)));
}
bool checkFlag(lua_State* L, int arg) {
    if (lua_isboolean(L, arg))
        return lua_toboolean(L, arg) != 0;
    return luaL_checknumber(L, arg) != 0;
}
std::string checkText(lua_State* L, int arg) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, arg, &length);
    return std::string(text, length);
}

uint32_t attributesOf(const struct stat& info, const std::string& name) {
    uint32_t attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DEVICE;
    else
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if ((info.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

SetClockFn g_setClock = [](long long seconds, int milliseconds) {
    timespec ts{static_cast<time_t>(seconds), static_cast<long>(milliseconds) * 1000000L};
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
};

// --- time, events -------------------------------------------------------------------------

int w_getLocalTime(lua_State* L) {
    SystemTime now = getSystemLocalTime();
    pushOk(L);
    lua_createtable(L, 8, 0);
    const uint16_t fields[8] = {now.year, now.month, now.dayOfWeek, now.day, now.hour, now.minute, now.second, now.milliseconds};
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
    pushUnsigned(L, t_lastError);
    return 2;
}

char g_stopSignalKey; // its address keys the stop signal in the Lua registry

const StopSignal* scriptStopSignal(lua_State* L) {
    lua_pushlightuserdata(L, &g_stopSignalKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* stop = static_cast<const StopSignal*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return stop;
}

int raiseStopped(lua_State* L) {
    return luaL_error(L, "Service stopping.");
}

void stopHook(lua_State* L, lua_Debug*) {
    const StopSignal* stop = scriptStopSignal(L);
    if (stop != nullptr && stop->raised())
        raiseStopped(L);
}

// Waits up to waitMs (INFINITE: no limit) in slices for ready(); false when the stop came first.
template <typename Ready>
bool waitUnlessStopped(lua_State* L, uint32_t waitMs, Ready ready) {
    const StopSignal* stop = scriptStopSignal(L);
    constexpr uint32_t SLICE_MS = 100;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        uint32_t slice = SLICE_MS;
        if (waitMs != INFINITE) {
            auto elapsed = static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
            if (elapsed >= waitMs)
                return ready(0);
            slice = static_cast<uint32_t>(std::min<uint64_t>(SLICE_MS, waitMs - elapsed));
        }
        if (ready(slice))
            return true;
        if (stop != nullptr && stop->raised())
            return false;
    }
}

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

int eventOp(lua_State* L, const char* failText, int op) {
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
int w_pulseEvent(lua_State* L) { return eventOp(L, "PulseEvent failed with error code {}.", 0); }
int w_resetEvent(lua_State* L) { return eventOp(L, "ResetEvent failed with error code {}.", 1); }
int w_setEvent(lua_State* L) { return eventOp(L, "SetEvent failed with error code {}.", 2); }

bool reapProcess(ProcessHandle& process, bool wait) {
    if (process.reaped)
        return true;
    int status = 0;
    pid_t result = waitpid(process.pid, &status, wait ? 0 : WNOHANG);
    if (result == process.pid) {
        process.reaped = true;
        process.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        return true;
    }
    if (result < 0 && errno == ECHILD) { // not our child: the pidfd tells whether it ended
        pollfd pfd{process.pidfd, POLLIN, 0};
        if (process.pidfd >= 0 && ::poll(&pfd, 1, 0) > 0) {
            process.reaped = true;
            return true;
        }
    }
    return false;
}

int w_waitForSingleObject(lua_State* L) {
    uint32_t timeout = checkUnsigned(L, 2);
    if (auto event = getHandle<EventState>(L, 1)) {
        bool signalled = false;
        bool finished = waitUnlessStopped(L, timeout, [&](uint32_t sliceMs) {
            std::unique_lock lock(event->mutex);
            signalled = event->changed.wait_for(lock, std::chrono::milliseconds(sliceMs), [&] { return event->signalled; });
            if (signalled && !event->manualReset)
                event->signalled = false;
            return signalled;
        });
        if (!finished)
            return raiseStopped(L);
        pushOk(L);
        pushUnsigned(L, signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        return 2;
    }
    if (auto process = getHandle<ProcessHandle>(L, 1)) {
        int ready = 0;
        bool finished = waitUnlessStopped(L, timeout, [&](uint32_t sliceMs) {
            pollfd pfd{process->pidfd, POLLIN, 0};
            ready = ::poll(&pfd, 1, static_cast<int>(sliceMs));
            return ready != 0;
        });
        if (!finished)
            return raiseStopped(L);
        if (ready < 0) {
            takeErrno();
            return luaFail(L, fmt::format("WaitForSingleObject failed with error code {}.", t_lastError));
        }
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

// --- files ------------------------------------------------------------------------------------

int w_createDirectory(lua_State* L) {
    std::string path = scriptPath(checkText(L, 1));
    if (::mkdir(path.c_str(), 0755) != 0)
        return luaFail(L, fmt::format("CreateDirectory failed, lasterror: {}", takeErrno()));
    pushOk(L);
    return 1;
}

int w_removeDirectory(lua_State* L) {
    std::string path = scriptPath(checkText(L, 1));
    if (::rmdir(path.c_str()) != 0)
        return luaFail(L, fmt::format("RemoveDirectory failed, lasterror: {}", takeErrno()));
    pushOk(L);
    return 1;
}

int w_closeHandle(lua_State* L) {
    auto handle = static_cast<int32_t>(static_cast<int64_t>(luaL_checknumber(L, 1)));
    HandleObject object;
    {
        std::lock_guard lock(g_handleMutex);
        auto found = g_handles.find(handle);
        if (found == g_handles.end() || std::holds_alternative<std::shared_ptr<FindHandle>>(found->second)) {
            setLastError(OS_ERROR_INVALID_HANDLE);
            return luaFail(L, fmt::format("CloseHandle failed, lasterror: {}", OS_ERROR_INVALID_HANDLE));
        }
        object = found->second;
        g_handles.erase(found);
    }
    if (auto* file = std::get_if<std::shared_ptr<FileHandle>>(&object)) {
        if ((*file)->fd >= 0)
            ::close((*file)->fd);
        (*file)->fd = -1;
    } else if (auto* process = std::get_if<std::shared_ptr<ProcessHandle>>(&object)) {
        reapProcess(**process, false);
        if ((*process)->pidfd >= 0)
            ::close((*process)->pidfd);
        (*process)->pidfd = -1;
    }
    pushOk(L);
    return 1;
}

void readCommState(FileHandle& file);

int w_createFile(lua_State* L) {
    std::string path = comPortDevicePath(scriptPath(checkText(L, 1)));
    uint32_t access = checkUnsigned(L, 2);
    checkUnsigned(L, 3); // sharing is not enforced on this platform
    uint32_t disposition = checkUnsigned(L, 4);
    checkUnsigned(L, 5);
    int flags = O_CLOEXEC | O_NOCTTY;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default:
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return luaFail(L, fmt::format("CreateFile failed, lasterror: {}", OS_ERROR_INVALID_PARAMETER));
    }
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return luaFail(L, fmt::format("CreateFile failed, lasterror: {}", takeErrno()));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        setLastError(OS_ERROR_ACCESS_DENIED);
        return luaFail(L, fmt::format("CreateFile failed, lasterror: {}", OS_ERROR_ACCESS_DENIED));
    }
    auto file = std::make_shared<FileHandle>();
    file->fd = fd;
    if (isatty(fd))
        readCommState(*file);
    pushOk(L);
    lua_pushnumber(L, addHandle(file));
    return 2;
}

int w_readFile(lua_State* L) {
    auto file = getHandle<FileHandle>(L, 1);
    uint32_t count = checkUnsigned(L, 2);
    if (!file) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, fmt::format("ReadFile failed, lasterror: {}", OS_ERROR_INVALID_HANDLE));
    }
    std::string buffer;
    try {
        buffer.assign(count, '\0');
    } catch (...) {
        return luaFail(L, "Unable to allocate memory.");
    }
    ssize_t n = ::read(file->fd, buffer.data(), count);
    if (n < 0)
        return luaFail(L, fmt::format("ReadFile failed, lasterror: {}", takeErrno()));
    pushOk(L);
    lua_pushlstring(L, buffer.data(), static_cast<size_t>(n));
    pushUnsigned(L, static_cast<uint64_t>(n));
    return 3;
}

int w_writeFile(lua_State* L) {
    auto file = getHandle<FileHandle>(L, 1);
    size_t length = 0;
    const char* data = luaL_checklstring(L, 2, &length);
    uint32_t count = checkUnsigned(L, 3);
    if (!file) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, fmt::format("WriteFile failed, lasterror: {}", OS_ERROR_INVALID_HANDLE));
    }
    size_t total = std::min<size_t>(count, length); // never past the data given
    size_t written = 0;
    while (written < total) {
        ssize_t n = ::write(file->fd, data + written, total - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return luaFail(L, fmt::format("WriteFile failed, lasterror: {}", takeErrno()));
        }
        if (n == 0) {
            setLastError(OS_ERROR_HANDLE_DISK_FULL);
            return luaFail(L, fmt::format("WriteFile failed, lasterror: {}", OS_ERROR_HANDLE_DISK_FULL));
        }
        written += static_cast<size_t>(n);
    }
    pushOk(L);
    pushUnsigned(L, written);
    return 2;
}

int w_setFilePointer(lua_State* L) {
    auto file = getHandle<FileHandle>(L, 1);
    auto distance = static_cast<int32_t>(static_cast<int64_t>(luaL_checknumber(L, 2)));
    uint32_t method = checkUnsigned(L, 3);
    if (!file) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, fmt::format("SetFilePointer failed, lasterror: {}", OS_ERROR_INVALID_HANDLE));
    }
    int whence = method == 1 ? SEEK_CUR : method == 2 ? SEEK_END : SEEK_SET;
    off_t position = ::lseek(file->fd, distance, whence);
    if (position < 0)
        return luaFail(L, fmt::format("SetFilePointer failed, lasterror: {}", takeErrno()));
    pushOk(L);
    pushUnsigned(L, static_cast<uint64_t>(position) & 0xFFFFFFFFu);
    return 2;
}

int w_copyFile(lua_State* L) {
    std::string source = scriptPath(checkText(L, 1));
    std::string target = scriptPath(checkText(L, 2));
    bool failIfExists = checkFlag(L, 3);
    auto fail = [&]() { return luaFail(L, fmt::format("CopyFile failed, lasterror: {}", takeErrno())); };
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail();
    if (failIfExists && ::access(target.c_str(), F_OK) == 0) {
        ::close(in);
        setLastError(OS_ERROR_FILE_EXISTS);
        return luaFail(L, fmt::format("CopyFile failed, lasterror: {}", OS_ERROR_FILE_EXISTS));
    }
    // Through a temporary file and a rename, so readers never see half a copy.
    std::string temporary = target + ".fwcopy";
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        uint32_t code = takeErrno();
        ::close(in);
        return luaFail(L, fmt::format("CopyFile failed, lasterror: {}", code));
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 || ::write(out, buffer, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    uint32_t code = takeErrno();
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temporary.c_str());
        return luaFail(L, fmt::format("CopyFile failed, lasterror: {}", code));
    }
    pushOk(L);
    return 1;
}

int w_deleteFile(lua_State* L) {
    std::string path = scriptPath(checkText(L, 1));
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        setLastError(OS_ERROR_ACCESS_DENIED);
        return luaFail(L, fmt::format("DeleteFile failed, lasterror: {}", OS_ERROR_ACCESS_DENIED));
    }
    if (::unlink(path.c_str()) != 0)
        return luaFail(L, fmt::format("DeleteFile failed, lasterror: {}", takeErrno()));
    pushOk(L);
    return 1;
}

int pushFindEntry(lua_State* L, FindHandle& find) {
    auto& [attributes, name] = find.entries[find.next++];
    pushUnsigned(L, attributes);
    lua_pushlstring(L, name.data(), name.size());
    return 2;
}

} // namespace

// Entries of the folder part of a search pattern matching its last component, "." and ".."
// included, in name order. False (errno set) when the folder cannot be read.
bool findMatchingEntries(const std::string& pattern, std::vector<std::pair<uint32_t, std::string>>& entries,
                         std::string& folder) {
    size_t slash = pattern.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (mask == "*.*")
        mask = "*";
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return false;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        if (::fnmatch(mask.c_str(), entry->d_name, FNM_CASEFOLD) == 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat info {};
        ::stat((folder + name).c_str(), &info);
        entries.emplace_back(attributesOf(info, name), name);
    }
    return true;
}

namespace {

int w_findFirstFile(lua_State* L) {
    std::string pattern = scriptPath(checkText(L, 1));
    auto find = std::make_shared<FindHandle>();
    std::string folder;
    if (!findMatchingEntries(pattern, find->entries, folder))
        return luaFail(L, fmt::format("FindFirstFile failed, lasterror: {}", takeErrno()));
    if (find->entries.empty()) {
        setLastError(OS_ERROR_FILE_NOT_FOUND);
        return luaFail(L, fmt::format("FindFirstFile failed, lasterror: {}", OS_ERROR_FILE_NOT_FOUND));
    }
    pushOk(L);
    lua_pushnumber(L, addHandle(find));
    return 1 + pushFindEntry(L, *find);
}

int w_findNextFile(lua_State* L) {
    auto find = getHandle<FindHandle>(L, 1);
    if (!find) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, fmt::format("FindNextFile failed, lasterror: {}", OS_ERROR_INVALID_HANDLE));
    }
    pushOk(L);
    if (find->next >= find->entries.size()) {
        setLastError(OS_ERROR_NO_MORE_ITEMS);
        return 1;
    }
    return 1 + pushFindEntry(L, *find);
}

int w_findClose(lua_State* L) {
    auto handle = static_cast<int32_t>(static_cast<int64_t>(luaL_checknumber(L, 1)));
    std::lock_guard lock(g_handleMutex);
    auto found = g_handles.find(handle);
    if (found == g_handles.end() || !std::holds_alternative<std::shared_ptr<FindHandle>>(found->second)) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, fmt::format("FindClose failed, lasterror: {}", OS_ERROR_INVALID_HANDLE));
    }
    g_handles.erase(found);
    pushOk(L);
    return 1;
}

// --- serial ports -----------------------------------------------------------------------------

struct BaudEntry {
    uint32_t rate;
    speed_t speed;
};
const BaudEntry BAUDS[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
                           {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
                           {230400, B230400}, {460800, B460800}, {921600, B921600}};

// DCB field indexes (0-based) of the 28-entry record.
enum { D_LENGTH, D_BAUD, D_BINARY, D_PARITY_CHECK, D_CTS, D_DSR, D_DTR, D_DSR_SENS, D_TX_CONT, D_OUTX, D_INX,
       D_ERRCHAR_ON, D_NULL, D_RTS, D_ABORT, D_DUMMY, D_RES1, D_XON_LIM, D_XOFF_LIM, D_BYTESIZE, D_PARITY,
       D_STOPBITS, D_XON, D_XOFF, D_ERRCHAR, D_EOF, D_EVT, D_RES2 };

void readCommState(FileHandle& file) {
    termios tio{};
    if (tcgetattr(file.fd, &tio) != 0)
        return;
    file.dcb[D_LENGTH] = 28;
    speed_t speed = cfgetospeed(&tio);
    for (const BaudEntry& entry : BAUDS) {
        if (entry.speed == speed)
            file.dcb[D_BAUD] = entry.rate;
    }
    file.dcb[D_BINARY] = 1;
    switch (tio.c_cflag & CSIZE) {
    case CS5: file.dcb[D_BYTESIZE] = 5; break;
    case CS6: file.dcb[D_BYTESIZE] = 6; break;
    case CS7: file.dcb[D_BYTESIZE] = 7; break;
    default: file.dcb[D_BYTESIZE] = 8; break;
    }
    if (!(tio.c_cflag & PARENB))
        file.dcb[D_PARITY] = 0;
    else if (tio.c_cflag & CMSPAR)
        file.dcb[D_PARITY] = (tio.c_cflag & PARODD) ? 3 : 4;
    else
        file.dcb[D_PARITY] = (tio.c_cflag & PARODD) ? 1 : 2;
    file.dcb[D_PARITY_CHECK] = (tio.c_iflag & INPCK) ? 1 : 0;
    file.dcb[D_STOPBITS] = (tio.c_cflag & CSTOPB) ? 2 : 0;
    file.dcb[D_CTS] = (tio.c_cflag & CRTSCTS) ? 1 : 0;
    file.dcb[D_OUTX] = (tio.c_iflag & IXON) ? 1 : 0;
    file.dcb[D_INX] = (tio.c_iflag & IXOFF) ? 1 : 0;
    file.dcb[D_XON] = tio.c_cc[VSTART];
    file.dcb[D_XOFF] = tio.c_cc[VSTOP];
}

bool applyCommState(FileHandle& file) {
    termios tio{};
    if (tcgetattr(file.fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    for (const BaudEntry& entry : BAUDS) {
        if (entry.rate == file.dcb[D_BAUD])
            cfsetspeed(&tio, entry.speed);
    }
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL;
    switch (file.dcb[D_BYTESIZE]) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }
    switch (file.dcb[D_PARITY]) {
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (file.dcb[D_PARITY_CHECK])
        tio.c_iflag |= INPCK;
    if (file.dcb[D_STOPBITS] == 2)
        tio.c_cflag |= CSTOPB;
    if (file.dcb[D_CTS])
        tio.c_cflag |= CRTSCTS;
    if (file.dcb[D_OUTX])
        tio.c_iflag |= IXON;
    if (file.dcb[D_INX])
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = static_cast<cc_t>(file.dcb[D_XON]);
    tio.c_cc[VSTOP] = static_cast<cc_t>(file.dcb[D_XOFF]);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(file.fd, TCSANOW, &tio) == 0;
}

std::shared_ptr<FileHandle> ttyHandle(lua_State* L) {
    auto file = getHandle<FileHandle>(L, 1);
    if (!file) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!isatty(file->fd)) {
        setLastError(OS_ERROR_INVALID_HANDLE); // not a serial device
        return nullptr;
    }
    return file;
}

int w_getCommState(lua_State* L) {
    auto file = ttyHandle(L);
    if (!file)
        return luaFail(L, fmt::format("GetCommState failed with error code {}.", t_lastError));
    readCommState(*file);
    pushOk(L);
    lua_createtable(L, 28, 0);
    for (int i = 0; i < 28; ++i) {
        uint32_t value = file->dcb[i];
        if (i >= D_XON && i <= D_EVT)
            lua_pushnumber(L, static_cast<int8_t>(value & 0xFF));
        else
            pushUnsigned(L, value);
        lua_rawseti(L, -2, i + 1);
    }
    return 2;
}

int w_setCommState(lua_State* L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    uint32_t values[28];
    for (int i = 0; i < 28; ++i) {
        lua_rawgeti(L, 2, i + 1);
        if (!lua_isnumber(L, -1))
            return luaL_argerror(L, 2, "number entries expected");
        values[i] = static_cast<uint32_t>(static_cast<int64_t>(lua_tonumber(L, -1)));
        lua_pop(L, 1);
    }
    auto file = ttyHandle(L);
    if (!file)
        return luaFail(L, fmt::format("SetCommState failed with error code {}.", t_lastError));
    std::copy(std::begin(values), std::end(values), file->dcb);
    if (!applyCommState(*file))
        return luaFail(L, fmt::format("SetCommState failed with error code {}.", takeErrno()));
    pushOk(L);
    return 1;
}

int w_setCommMask(lua_State* L) {
    uint32_t mask = checkUnsigned(L, 2);
    auto file = ttyHandle(L);
    if (!file)
        return luaFail(L, fmt::format("SetCommMask failed with error code {}.", t_lastError));
    file->eventMask = mask;
    pushOk(L);
    return 1;
}

int w_getCommTimeouts(lua_State* L) {
    auto file = ttyHandle(L);
    if (!file)
        return luaFail(L, fmt::format("GetCommTimeouts failed with error code {}.", t_lastError));
    pushOk(L);
    lua_createtable(L, 5, 0);
    for (int i = 0; i < 5; ++i) {
        pushUnsigned(L, file->timeouts[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 2;
}

int w_setCommTimeouts(lua_State* L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    uint32_t values[5];
    for (int i = 0; i < 5; ++i) {
        lua_rawgeti(L, 2, i + 1);
        if (!lua_isnumber(L, -1))
            return luaL_argerror(L, 2, "number entries expected");
        values[i] = static_cast<uint32_t>(static_cast<int64_t>(lua_tonumber(L, -1)));
        lua_pop(L, 1);
    }
    auto file = ttyHandle(L);
    if (!file)
        return luaFail(L, fmt::format("SetCommTimeouts failed with error code {}.", t_lastError));
    std::copy(std::begin(values), std::end(values), file->timeouts);
    pushOk(L);
    return 1;
}

// --- registry ---------------------------------------------------------------------------------

struct KeyCloser {
    RegKey key;
    ~KeyCloser() {
        if (key)
            regCloseKey(key);
    }
};

int w_regWriteDWord(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    std::wstring name = widen(checkText(L, 2));
    uint32_t value = checkUnsigned(L, 3);
    KeyCloser key;
    if (regCreateKey(HKEY_LOCAL_MACHINE, path, key.key) != 0)
        return luaFail(L, "Unable to open registry key.");
    if (regSetDword(key.key, name, value) != 0)
        return luaFail(L, "Unable to set registry value.");
    pushOk(L);
    return 1;
}

int w_regReadDWord(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    std::wstring name = widen(checkText(L, 2));
    KeyCloser key;
    if (regOpenKey(HKEY_LOCAL_MACHINE, path, key.key, KEY_READ) != 0)
        return luaFail(L, "Unable to open registry key.");
    uint32_t type = 0, size = 0;
    if (regQueryValue(key.key, name, &type, nullptr, &size) != 0)
        return luaFail(L, "Unable to query registry value size and type.");
    if (type != REG_DWORD || size != 4)
        return luaFail(L, "Invalid registry type or size.");
    uint32_t value = 0;
    if (regQueryValue(key.key, name, &type, &value, &size) != 0)
        return luaFail(L, "Unable to query registry value.");
    pushOk(L);
    pushUnsigned(L, value);
    return 2;
}

int w_regWriteString(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    std::wstring name = widen(checkText(L, 2));
    std::wstring value = widen(checkText(L, 3));
    KeyCloser key;
    if (regCreateKey(HKEY_LOCAL_MACHINE, path, key.key) != 0)
        return luaFail(L, "Unable to open registry key.");
    if (regSetString(key.key, name, value) != 0)
        return luaFail(L, "Unable to set registry value.");
    pushOk(L);
    return 1;
}

int w_regReadString(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    std::wstring name = widen(checkText(L, 2));
    KeyCloser key;
    if (regOpenKey(HKEY_LOCAL_MACHINE, path, key.key, KEY_READ) != 0)
        return luaFail(L, "Unable to open registry key.");
    uint32_t type = 0, size = 0;
    if (regQueryValue(key.key, name, &type, nullptr, &size) != 0)
        return luaFail(L, "Unable to query registry value size and type.");
    if (type != REG_SZ)
        return luaFail(L, "Invalid registry value type.");
    std::string bytes(size, '\0');
    if (regQueryValue(key.key, name, &type, bytes.data(), &size) != 0)
        return luaFail(L, "Unable to query registry value.");
    bytes.resize(size);
    std::wstring text = fromUtf16LEBytes(bytes);
    size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos)
        text.resize(zero);
    std::string utf8 = narrow(text);
    pushOk(L);
    lua_pushlstring(L, utf8.data(), utf8.size());
    return 2;
}

int w_regDeleteKey(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    if (regDeleteKey(HKEY_LOCAL_MACHINE, path) != 0)
        return luaFail(L, "Unable to delete registry key.");
    pushOk(L);
    return 1;
}

int w_regDeleteValue(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    std::wstring name = widen(checkText(L, 2));
    KeyCloser key;
    if (regOpenKey(HKEY_LOCAL_MACHINE, path, key.key, KEY_ALL_ACCESS) != 0)
        return luaFail(L, "Unable to open registry key.");
    if (regDeleteValue(key.key, name) != 0)
        return luaFail(L, "Unable to delete registry value.");
    pushOk(L);
    return 1;
}

// --- processes --------------------------------------------------------------------------------

int w_createProcess(lua_State* L) {
    std::string application = lua_isnoneornil(L, 1) ? std::string() : checkText(L, 1);
    std::string commandLine = lua_isnoneornil(L, 2) ? std::string() : checkText(L, 2);
    uint32_t flags = lua_isnoneornil(L, 3) ? 0 : checkUnsigned(L, 3);
    (void)flags; // priority and console flags have no counterpart here
    std::vector<std::wstring> words;
    splitCommandLine(widen(commandLine), words);
    std::string program = application.empty() ? (words.empty() ? std::string() : narrow(words[0])) : scriptPath(application);
    if (program.empty()) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return luaFail(L, "Failed to create process.");
    }
    if (words.empty())
        words.push_back(widen(program));
    std::vector<std::string> args;
    for (const auto& word : words)
        args.push_back(narrow(word));
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = application.empty() ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                                 : posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        setLastError(osErrorFromErrno(rc));
        return luaFail(L, "Failed to create process.");
    }
    auto process = std::make_shared<ProcessHandle>();
    process->pid = pid;
    process->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pushOk(L);
    lua_pushnumber(L, addHandle(process));
    lua_pushnumber(L, addHandle(std::make_shared<ThreadHandle>()));
    pushUnsigned(L, static_cast<uint32_t>(pid));
    pushUnsigned(L, static_cast<uint32_t>(pid));
    return 5;
}

int w_getExitCodeProcess(lua_State* L) {
    auto process = getHandle<ProcessHandle>(L, 1);
    if (!process) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, "Failed to get exit code.");
    }
    pushOk(L);
    pushUnsigned(L, reapProcess(*process, false) ? static_cast<uint32_t>(process->exitCode) : STILL_ACTIVE);
    return 2;
}

int w_terminateProcess(lua_State* L) {
    auto process = getHandle<ProcessHandle>(L, 1);
    checkUnsigned(L, 2);
    if (!process || process->pid <= 0) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, "Failed to terminate process.");
    }
    if (!process->reaped) {
        int rc = process->pidfd >= 0 ? static_cast<int>(syscall(SYS_pidfd_send_signal, process->pidfd, SIGKILL, nullptr, 0))
                                     : ::kill(process->pid, SIGKILL);
        if (rc != 0 && errno != ESRCH) {
            takeErrno();
            return luaFail(L, "Failed to terminate process.");
        }
        reapProcess(*process, true);
    }
    pushOk(L);
    return 1;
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
    {"FALSE", 0}, {"TRUE", 1}, {"WAIT_FAILED", 0xFFFFFFFF}, {"WAIT_OBJECT_0", 0}, {"WAIT_TIMEOUT", 258},
    {"GENERIC_READ", 0x80000000}, {"GENERIC_WRITE", 0x40000000}, {"FILE_SHARE_READ", 1}, {"FILE_SHARE_WRITE", 2},
    {"CREATE_NEW", 1}, {"CREATE_ALWAYS", 2}, {"OPEN_EXISTING", 3}, {"OPEN_ALWAYS", 4}, {"TRUNCATE_EXISTING", 5},
    {"FILE_ATTRIBUTE_ARCHIVE", 0x20}, {"FILE_ATTRIBUTE_COMPRESSED", 0x800}, {"FILE_ATTRIBUTE_DIRECTORY", 0x10},
    {"FILE_ATTRIBUTE_ENCRYPTED", 0x4000}, {"FILE_ATTRIBUTE_HIDDEN", 0x2}, {"FILE_ATTRIBUTE_NORMAL", 0x80},
    {"FILE_ATTRIBUTE_REPARSE_POINT", 0x400}, {"FILE_ATTRIBUTE_READONLY", 0x1}, {"FILE_ATTRIBUTE_SYSTEM", 0x4},
    {"FILE_ATTRIBUTE_TEMPORARY", 0x100},
    {"FILE_FLAG_WRITE_THROUGH", 0x80000000}, {"FILE_FLAG_OVERLAPPED", 0x40000000},
    {"FILE_FLAG_RANDOM_ACCESS", 0x10000000}, {"FILE_BEGIN", 0}, {"FILE_CURRENT", 1}, {"FILE_END", 2},
    {"DTR_CONTROL_DISABLE", 0}, {"DTR_CONTROL_ENABLE", 1}, {"DTR_CONTROL_HANDSHAKE", 2},
    {"RTS_CONTROL_DISABLE", 0}, {"RTS_CONTROL_ENABLE", 1}, {"RTS_CONTROL_HANDSHAKE", 2}, {"RTS_CONTROL_TOGGLE", 3},
    {"EVENPARITY", 2}, {"MARKPARITY", 3}, {"NOPARITY", 0}, {"ODDPARITY", 1}, {"SPACEPARITY", 4},
    {"ONESTOPBIT", 0}, {"ONE5STOPBITS", 1}, {"TWOSTOPBITS", 2},
    {"EV_BREAK", 0x40}, {"EV_CTS", 0x8}, {"EV_DSR", 0x10}, {"EV_ERR", 0x80}, {"EV_RING", 0x100},
    {"EV_RLSD", 0x20}, {"EV_RXCHAR", 0x1}, {"EV_RXFLAG", 0x2}, {"EV_TXEMPTY", 0x4},
    {"CREATE_SUSPENDED", 0x4}, {"DEBUG_PROCESS", 0x1}, {"DEBUG_ONLY_THIS_PROCESS", 0x2}, {"CREATE_NEW_CONSOLE", 0x10},
    {"ABOVE_NORMAL_PRIORITY_CLASS", 0x8000}, {"BELOW_NORMAL_PRIORITY_CLASS", 0x4000},
    {"HIGH_PRIORITY_CLASS", 0x80}, {"IDLE_PRIORITY_CLASS", 0x40}, {"NORMAL_PRIORITY_CLASS", 0x20},
    {"REALTIME_PRIORITY_CLASS", 0x100}, {"STILL_ACTIVE", 259},
};

int b_encode(lua_State* L) {
    size_t length = 0;
    const char* data = luaL_checklstring(L, 1, &length);
    std::string text;
    try {
        text = base64Encode(std::string_view(data, length));
    } catch (...) {
        return luaFail(L, "Error base64 encoding string");
    }
    pushOk(L);
    lua_pushlstring(L, text.data(), text.size());
    return 2;
}

int b_decode(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    auto bytes = base64Decode(std::string_view(text, length));
    if (!bytes)
        return luaFail(L, "Error decoding base64 string");
    pushOk(L);
    lua_pushlstring(L, bytes->data(), bytes->size());
    return 2;
}

const luaL_Reg BASE64_FUNCTIONS[] = {
    {"encode", b_encode},
    {"decode", b_decode},
    {nullptr, nullptr},
};

} // namespace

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

void setSystemClockSetter(SetClockFn fn) {
    g_setClock = fn;
}

extern "C" int luaopen_win32(lua_State* L) {
    luaL_register(L, "win32", WIN32_FUNCTIONS);
    for (const Constant& constant : WIN32_CONSTANTS) {
        lua_pushnumber(L, constant.value);
        lua_setfield(L, -2, constant.name);
    }
    return 1;
}

extern "C" int luaopen_base64(lua_State* L) {
    luaL_register(L, "base64", BASE64_FUNCTIONS);
    return 1;
}

void setScriptStopSignal(lua_State* L, const StopSignal* stop) {
    lua_pushlightuserdata(L, &g_stopSignalKey);
    lua_pushlightuserdata(L, const_cast<StopSignal*>(stop));
    lua_rawset(L, LUA_REGISTRYINDEX);
    constexpr int INSTRUCTIONS_BETWEEN_CHECKS = 1000;
    lua_sethook(L, stop != nullptr ? stopHook : nullptr, stop != nullptr ? LUA_MASKCOUNT : 0, INSTRUCTIONS_BETWEEN_CHECKS);
}
