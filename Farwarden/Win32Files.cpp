// The win32 library's files and folders; a file that is a terminal opens as a serial port.
#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Win32FileFlags.h"
#include "Farwarden/Win32Library.h"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

using namespace DidaruzuDovodoro::OSIL;
using namespace win32lib;

namespace {

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1, FILE_ATTRIBUTE_HIDDEN = 0x2,
                   FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_ARCHIVE = 0x20,
                   FILE_ATTRIBUTE_DEVICE = 0x40;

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

namespace win32lib {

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

int w_createFile(lua_State* L) {
    std::string path = comPortDevicePath(scriptPath(checkText(L, 1)));
    uint32_t access = checkUnsigned(L, 2);
    checkUnsigned(L, 3); // sharing is not enforced on this platform
    uint32_t disposition = checkUnsigned(L, 4);
    checkUnsigned(L, 5);
    int flags = O_CLOEXEC | O_NOCTTY;
    if (!addWin32OpenFlags(access, disposition, flags)) {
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
    if (isatty(fd)) {
        ::close(fd);
        if (!openSerialPort(*file, path))
            return luaFail(L, fmt::format("CreateFile failed, lasterror: {}", lastError()));
    } else {
        file->fd = fd;
    }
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
    size_t n = 0;
    if (file->serial) {
        int error = 0;
        if (serialTransfer(L, *file, reinterpret_cast<unsigned char*>(buffer.data()), nullptr, count, n,
                           error) == WaitResult::STOPPED)
            return raiseStopped(L);
        if (error != 0) {
            setLastError(osErrorFromErrno(error));
            return luaFail(L, fmt::format("ReadFile failed, lasterror: {}", lastError()));
        }
    } else {
        const ssize_t got = ::read(file->fd, buffer.data(), count);
        if (got < 0)
            return luaFail(L, fmt::format("ReadFile failed, lasterror: {}", takeErrno()));
        n = static_cast<size_t>(got);
    }
    pushOk(L);
    lua_pushlstring(L, buffer.data(), n);
    pushUnsigned(L, n);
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
    if (file->serial) {
        int error = 0;
        if (serialTransfer(L, *file, nullptr, reinterpret_cast<const unsigned char*>(data), total, written,
                           error) == WaitResult::STOPPED)
            return raiseStopped(L);
        if (error != 0) {
            setLastError(osErrorFromErrno(error));
            return luaFail(L, fmt::format("WriteFile failed, lasterror: {}", lastError()));
        }
        pushOk(L);
        pushUnsigned(L, written);
        return 2;
    }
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
    auto fail = [&](uint32_t code) {
        setLastError(code);
        return luaFail(L, fmt::format("CopyFile failed, lasterror: {}", code));
    };
    // The foundation's writers keep the OS's reason rather than errno.
    auto reasonCode = [] { return osErrorFromErrno(getLastOsReason().err); };
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(lastOsError());
    if (failIfExists && ::access(target.c_str(), F_OK) == 0) {
        ::close(in);
        return fail(OS_ERROR_FILE_EXISTS);
    }
    // Written beside the target and put in its place whole, so readers never see half a copy.
    IncomingFile out = IncomingFile::create(target);
    if (!out) {
        ::close(in);
        return fail(reasonCode());
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || !out.write(buffer, static_cast<size_t>(n))) {
            const uint32_t code = n < 0 ? lastOsError() : reasonCode();
            ::close(in);
            return fail(code);
        }
    }
    ::close(in);
    if (!out.commit())
        return fail(reasonCode());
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
    HandleObject object;
    if (!takeHandle(
            L, 1,
            [](const HandleObject& o) { return std::holds_alternative<std::shared_ptr<FindHandle>>(o); },
            object)) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return luaFail(L, fmt::format("FindClose failed, lasterror: {}", OS_ERROR_INVALID_HANDLE));
    }
    pushOk(L);
    return 1;
}

} // namespace win32lib
