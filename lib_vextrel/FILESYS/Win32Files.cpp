// Windows-style file calls over POSIX descriptors.
#include "lib_vextrel/FILESYS/Win32Files.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Win32FileFlags.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

using namespace DidaruzuDovodoro::OSIL;

namespace Vextrel::Filesys {

namespace {

// Gives Windows-style file calls, with HANDLEs and last-error codes, on top of POSIX descriptors.
// Calls that take a path first pass it through resolveNoCase, so a name typed in another case
// finds the entry on disk. A HANDLE points to a heap object whose tag tells an open file from a
// search; asFile and asSearch check the tag before use, and closeHandle frees the object. Failures
// set the last error with a Windows code, often with errno and the path beside it, and return
// false or an invalid value.
constexpr uint32_t kFileMagic = 0x46494C45;   // "FILE"
constexpr uint32_t kSearchMagic = 0x46494E44; // "FIND"

// The common start of both handle kinds, so the tag can be read before the real type is known.
// There is no virtual destructor, so an object must be deleted through its concrete type, as
// closeHandle does.
struct HandleObject {
    explicit HandleObject(uint32_t kind) : magic(kind) {}
    uint32_t magic;
};

struct FileObject : HandleObject {
    FileObject(int descriptor, std::string opened)
        : HandleObject(kFileMagic), fd(descriptor), path(std::move(opened)) {}
    int fd;
    std::string path; // for the OS reason of a failure
};

// A snapshot of the matches taken by findFirst; files created or removed later do not change it.
// next is the index of the entry findNext hands out.
struct SearchObject : HandleObject {
    SearchObject() : HandleObject(kSearchMagic) {}
    std::vector<FindEntry> entries;
    size_t next = 0;
};

// Turns a handle into its file object, or sets the invalid-handle error and returns null; a search
// handle fails here too. The tag is read through the pointer, so the handle must come from this
// code and still be open.
FileObject* asFile(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        static_cast<HandleObject*>(handle)->magic != kFileMagic) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<FileObject*>(handle);
}

SearchObject* asSearch(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        static_cast<HandleObject*>(handle)->magic != kSearchMagic) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<SearchObject*>(handle);
}

// The code of errno, with errno and the path kept beside it as the OS's reason.
bool fail(int err, const std::string& path) {
    // The constant false lets callers end with a success test or fail(...), setting the error only
    // when the test is false.
    setLastError(osErrorFromErrno(err), {err, path});
    return false;
}

// Purely textual: "a/b.txt" gives "a", "/b.txt" gives "/", and "b.txt" gives ".".
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Windows tells a missing folder (3) from a missing file (2); err is the OS's reason.
void setMissingError(const std::string& path, int err = ENOENT) {
    // For "/data/x.txt" the code is 2 when /data is a folder and 3 otherwise. err arrives by value
    // because the stat inside isDirectory can overwrite errno.
    setLastError(isDirectory(parentOf(path)) ? OS_ERROR_FILE_NOT_FOUND : OS_ERROR_PATH_NOT_FOUND,
                 {err, path});
}

// A failed create: a missing folder or file, or the file that CREATE_NEW or a copy without
// overwrite finds (80, where other calls say 183).
void failOpen(int err, const std::string& path) {
    if (err == ENOENT)
        setMissingError(path);
    else if (err == EEXIST)
        setLastError(OS_ERROR_FILE_EXISTS, {err, path});
    else
        fail(err, path);
}

// stat, with the Windows error of a failure.
bool statOrFail(const std::string& path, struct stat& info) {
    if (::stat(path.c_str(), &info) == 0)
        return true;
    if (errno == ENOENT)
        setMissingError(path);
    else
        fail(errno, path);
    return false;
}

// Only the owner's write bit decides read-only: a file of mode 0464 is read-only although its
// group may write. NORMAL is given only when no other attribute applies, and a folder of mode 0555
// gets both DIRECTORY and READONLY.
uint32_t attributesOf(const struct stat& info) {
    if (S_ISDIR(info.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY |
               ((info.st_mode & S_IWUSR) ? 0u : static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY));
    return (info.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// 5368709120 bytes (5 GiB) give high 1 and low 1073741824.
void splitSize(uint64_t size, uint32_t& high, uint32_t& low) {
    high = static_cast<uint32_t>(size >> 32);
    low = static_cast<uint32_t>(size & 0xFFFFFFFFu);
}

// The entry of folder matching name without case, or empty.
std::string findNoCase(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return {};
    const std::wstring wanted = widen(name);
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        // The first match in directory order wins. That order is not sorted, so if two names
        // differ only in case, either may be returned.
        if (equalsNoCase(widen(entry->d_name), wanted)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

// Converts Unix time to 100-nanosecond ticks since 1601: 0 seconds and 1500 nanoseconds give
// 116444736000000015. The offset is added while the value is still signed, so times before 1970,
// back to 1601, also convert.
FILETIME fileTimeOf(int64_t seconds, long nanoseconds) {
    constexpr int64_t kSecondsFrom1601 = 11644473600LL;
    const uint64_t ticks = static_cast<uint64_t>(seconds + kSecondsFrom1601) * 10000000ull +
                           static_cast<uint64_t>(nanoseconds / 100);
    return FILETIME{static_cast<uint32_t>(ticks & 0xFFFFFFFFu), static_cast<uint32_t>(ticks >> 32)};
}

// Returns the path as typed if it exists, else rebuilds it part by part with the case found on
// disk. With only "/data/log.txt" present, "/Data/Log.TXT" becomes "/data/log.txt". Parts without
// a match stay as typed, so "/Data/New.txt" becomes "/data/New.txt" and can be created there.
std::string resolveNoCase(const std::string& path) {
    struct stat info {};
    // lstat rather than stat, so a link whose target is gone still counts as an existing entry.
    if (path.empty() || ::lstat(path.c_str(), &info) == 0)
        return path;
    std::string resolved = path[0] == '/' ? "/" : "";
    size_t start = path[0] == '/' ? 1 : 0;
    bool matching = true;
    // A path ending in '/' leaves start equal to its size; that last round has an empty part and
    // keeps the trailing slash.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        const bool last = end == path.size();
        if (!part.empty()) {
            // After the first part without a match nothing below it can exist, so the remaining
            // parts are copied without searching.
            if (matching) {
                const std::string candidate = resolved + part;
                if (::lstat(candidate.c_str(), &info) != 0) {
                    const std::string match = findNoCase(resolved, part);
                    if (match.empty())
                        matching = false;
                    else
                        part = match;
                }
            }
            resolved += part;
            if (!last)
                resolved += '/';
        } else if (!last && !resolved.empty() && resolved.back() != '/') {
            resolved += '/';
        }
        start = end + 1;
    }
    return resolved;
}

HANDLE createFile(const std::string& requested, uint32_t access, uint32_t disposition) {
    const std::string path = resolveNoCase(requested);
    int flags = O_CLOEXEC;
    // Truncating needs write access, so TRUNCATE_EXISTING without GENERIC_WRITE is refused before
    // the file is touched.
    if (!addWin32OpenFlags(access, disposition, flags) ||
        (disposition == TRUNCATE_EXISTING && (access & GENERIC_WRITE) == 0)) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    struct stat before {};
    // Must be asked before open: afterwards the file exists either way, and the already-exists
    // report below could not be made.
    const bool existed = ::stat(path.c_str(), &before) == 0;
    // POSIX would open a folder for reading, so folders are refused here explicitly.
    if (existed && S_ISDIR(before.st_mode)) {
        setLastError(OS_ERROR_ACCESS_DENIED, {EISDIR, path});
        return INVALID_HANDLE_VALUE;
    }
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        failOpen(errno, path);
        return INVALID_HANDLE_VALUE;
    }
    // Windows reports an existing file that CREATE_ALWAYS or OPEN_ALWAYS opened.
    setLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? OS_ERROR_ALREADY_EXISTS
                     : OS_ERROR_SUCCESS);
    // The caller owns the handle and releases it with closeHandle, which also closes the
    // descriptor.
    return new FileObject(fd, path);
}

// Reads until count bytes are in or the file ends, since one read may return less. Asking 4096
// bytes of a 1000-byte file returns true with *countRead 1000, and the next call returns true with
// 0, which is how the end shows. After a read error *countRead is 0, even if earlier rounds
// delivered bytes.
bool readFile(HANDLE handle, void* buffer, uint32_t count, uint32_t* countRead) {
    if (countRead != nullptr)
        *countRead = 0;
    FileObject* file = asFile(handle);
    if (file == nullptr)
        return false;
    uint32_t total = 0;
    while (total < count) {
        const ssize_t n = ::read(file->fd, static_cast<char*>(buffer) + total, count - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno, file->path);
        }
        if (n == 0)
            break;
        total += static_cast<uint32_t>(n);
    }
    if (countRead != nullptr)
        *countRead = total;
    return true;
}

// Repeats short writes until all count bytes are written. On an error *countWritten holds what was
// written before it, so a caller can tell a partial write from none.
bool writeFile(HANDLE handle, const void* buffer, uint32_t count, uint32_t* countWritten) {
    if (countWritten != nullptr)
        *countWritten = 0;
    FileObject* file = asFile(handle);
    if (file == nullptr)
        return false;
    uint32_t total = 0;
    while (total < count) {
        const ssize_t n = ::write(file->fd, static_cast<const char*>(buffer) + total, count - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (countWritten != nullptr)
                *countWritten = total;
            return fail(errno, file->path);
        }
        total += static_cast<uint32_t>(n);
    }
    if (countWritten != nullptr)
        *countWritten = total;
    return true;
}

bool closeHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return false;
    }
    auto* object = static_cast<HandleObject*>(handle);
    // The object is freed whatever close returns, so the handle must not be used again even after
    // a false result.
    if (object->magic == kFileMagic) {
        auto* file = static_cast<FileObject*>(object);
        const int result = ::close(file->fd);
        // errno and the path are taken out first, because the delete may change the one and
        // destroys the other.
        const int err = errno;
        const std::string path = std::move(file->path);
        file->magic = 0;
        delete file;
        return result == 0 || fail(err, path);
    }
    if (object->magic == kSearchMagic) {
        auto* search = static_cast<SearchObject*>(object);
        search->magic = 0;
        delete search;
        return true;
    }
    setLastError(OS_ERROR_INVALID_HANDLE);
    return false;
}

// Moves the file position and reports the new offset from the start: FILE_END with -10 on a
// 100-byte file gives 90. FILE_CURRENT with 0 only asks for the position. A move to before the
// start fails.
bool setFilePointer(HANDLE handle, int64_t distance, uint32_t method, int64_t* position) {
    FileObject* file = asFile(handle);
    if (file == nullptr)
        return false;
    if (method > FILE_END) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return false;
    }
    const int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
    const off_t result = ::lseek(file->fd, static_cast<off_t>(distance), whence);
    if (result < 0)
        return fail(errno, file->path);
    if (position != nullptr)
        *position = static_cast<int64_t>(result);
    return true;
}

bool getHandleSize(HANDLE handle, uint64_t* size) {
    FileObject* file = asFile(handle);
    if (file == nullptr)
        return false;
    // Asks the descriptor, not the path, so the size is right even after the file was renamed, and
    // the file position does not move.
    struct stat info {};
    if (::fstat(file->fd, &info) != 0)
        return fail(errno, file->path);
    if (size != nullptr)
        *size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool deleteFile(const std::string& requested) {
    const std::string path = resolveNoCase(requested);
    struct stat info {};
    // lstat looks at the link itself: a link to a folder is not a folder here, and unlink removes
    // the link and leaves its target.
    if (::lstat(path.c_str(), &info) != 0) {
        // Whatever stopped lstat is reported as a missing file or folder; the real errno goes
        // along as the reason.
        setMissingError(path, errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        setLastError(OS_ERROR_ACCESS_DENIED, {EISDIR, path});
        return false;
    }
    return ::unlink(path.c_str()) == 0 || fail(errno, path);
}

bool copyFile(const std::string& requestedSource, const std::string& requestedTarget, bool failIfExists) {
    const std::string source = resolveNoCase(requestedSource);
    const std::string target = resolveNoCase(requestedTarget);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (errno == ENOENT)
            setMissingError(source);
        else
            fail(errno, source);
        return false;
    }
    struct stat info {};
    if (::fstat(in, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(in);
        setLastError(OS_ERROR_ACCESS_DENIED);
        return false;
    }
    // O_EXCL makes the test for an existing target and its creation one step. The source's
    // permission bits, less the umask, apply only when the target is created; an overwritten file
    // keeps its own.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC),
                           info.st_mode & 0777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        failOpen(err, target);
        return false;
    }
    char buffer[65536];
    int err = 0;
    // Names the file the error belongs to: the target unless a read fails, which switches it to
    // the source.
    std::string failed = target;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            failed = source;
            break;
        }
        ssize_t done = 0;
        // write may take only part of the block, so the rest is offered again from done.
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                err = errno;
                break;
            }
            done += w;
        }
        // The break in the write loop leaves only that loop; this one ends the copy.
        if (err != 0)
            break;
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts, but it does not
    // replace an earlier error.
    if (::close(out) != 0 && err == 0)
        err = errno;
    // The partial target is removed so it cannot pass for a full copy. err was saved earlier, so
    // the unlink cannot change the reported reason.
    if (err != 0) {
        ::unlink(target.c_str());
        return fail(err, failed);
    }
    setLastError(OS_ERROR_SUCCESS);
    return true;
}

bool moveFile(const std::string& requestedSource, const std::string& requestedTarget) {
    const std::string source = resolveNoCase(requestedSource);
    const std::string target = resolveNoCase(requestedTarget);
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) {
        setMissingError(source, errno);
        return false;
    }
    // Windows refuses to move onto an existing file, unless it is the same file in another case.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 &&
        !(existing.st_dev == info.st_dev && existing.st_ino == info.st_ino)) {
        setLastError(OS_ERROR_ALREADY_EXISTS);
        return false;
    }
    if (::rename(source.c_str(), target.c_str()) == 0)
        return true;
    // EXDEV means the two paths are on different file systems, where rename cannot work and the
    // copy below takes over. With ENOENT the source was found just above, so the error is reported
    // for the target's path.
    if (errno != EXDEV)
        return errno == ENOENT ? (setMissingError(target), false) : fail(errno, target);
    // copyFile handles a single file, so a folder cannot be moved to another file system.
    if (S_ISDIR(info.st_mode)) {
        setLastError(OS_ERROR_ACCESS_DENIED);
        return false;
    }
    // The source is deleted only after the whole copy succeeded. Passing true refuses a target
    // that appeared since the check above. If the delete fails, the result is false and both files
    // exist.
    return copyFile(source, target, true) && deleteFile(source);
}

// Creates the last folder only; its parent must exist. As the name is resolved without case,
// "Logs" is reported as existing when "logs" is there.
bool createDirectory(const std::string& requested) {
    const std::string path = resolveNoCase(requested);
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    if (errno == EEXIST) {
        setLastError(OS_ERROR_ALREADY_EXISTS, {EEXIST, path});
        return false;
    }
    // mkdir gives ENOENT when a parent is missing, so the missing-folder code is set without
    // looking again.
    if (errno == ENOENT) {
        setLastError(OS_ERROR_PATH_NOT_FOUND, {ENOENT, path});
        return false;
    }
    return fail(errno, path);
}

std::string patternFolder(const std::string& pattern) {
    const size_t slash = pattern.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return resolveNoCase(slash == 0 ? "/" : pattern.substr(0, slash));
}

HANDLE findFirst(const std::string& pattern, FindEntry& entry) {
    const size_t slash = pattern.find_last_of('/');
    const std::string folder = patternFolder(pattern);
    std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    // On Windows "*.*" also matches names without a dot, while fnmatch would demand one.
    if (mask == "*.*")
        mask = "*";
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        // Saved before the calls that follow can change it.
        const int err = errno;
        setLastError(err == ENOENT || err == ENOTDIR ? OS_ERROR_PATH_NOT_FOUND : osErrorFromErrno(err),
                     {err, folder.empty() ? std::string(".") : folder});
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_unique<SearchObject>();
    while (dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        // The mask ignores case, so "*.TXT" finds "a.txt". The entries "." and ".." are left out,
        // so callers need not skip them.
        if (name == "." || name == ".." || ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
            continue;
        struct stat info {};
        const std::string full =
            folder.empty() ? name : (folder.back() == '/' ? folder : folder + "/") + name;
        // stat follows links, so a link shows its target's size and times. A link without a
        // target, or a file removed since readdir, is skipped rather than failing the search.
        if (::stat(full.c_str(), &info) != 0)
            continue;
        FindEntry found;
        found.name = name;
        found.attributes = attributesOf(info);
        found.size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
        // The creation time is filled from st_ctim, the time of the last status change, so a chmod
        // or rename can move it.
        found.creation = fileTimeOf(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
        found.access = fileTimeOf(info.st_atim.tv_sec, info.st_atim.tv_nsec);
        found.write = fileTimeOf(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        search->entries.push_back(std::move(found));
    }
    ::closedir(dir);
    // With no match there is no handle to close: the unique_ptr frees the search object on return.
    if (search->entries.empty()) {
        setLastError(OS_ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // readdir promises no order, so the names are sorted to give the same sequence each time. The
    // comparison is by bytes, which puts "B.txt" before "a.txt".
    std::sort(search->entries.begin(), search->entries.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    entry = search->entries[search->next++];
    setLastError(OS_ERROR_SUCCESS);
    // Ownership passes to the caller, who must end the search with closeHandle.
    return search.release();
}

// Gives the next entry of the snapshot. After the last one it returns false with
// ERROR_NO_MORE_FILES, leaves entry as it was, and the handle still has to be closed.
bool findNext(HANDLE handle, FindEntry& entry) {
    SearchObject* search = asSearch(handle);
    if (search == nullptr)
        return false;
    if (search->next >= search->entries.size()) {
        setLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    entry = search->entries[search->next++];
    return true;
}

// Failure is told by INVALID_FILE_ATTRIBUTES, with the reason in the last error. The stat follows
// links, so a link reports its target's attributes.
uint32_t getAttributes(const std::string& requested) {
    const std::string path = resolveNoCase(requested);
    struct stat info {};
    if (!statOrFail(path, info))
        return INVALID_FILE_ATTRIBUTES;
    return attributesOf(info);
}

// Fills data from a single stat, so its fields belong to the same moment; on failure data is
// untouched. Folders report size 0.
bool getAttributeData(const std::string& requested, WIN32_FILE_ATTRIBUTE_DATA& data) {
    const std::string path = resolveNoCase(requested);
    struct stat info {};
    if (!statOrFail(path, info))
        return false;
    data.dwFileAttributes = attributesOf(info);
    data.ftCreationTime = fileTimeOf(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
    data.ftLastAccessTime = fileTimeOf(info.st_atim.tv_sec, info.st_atim.tv_nsec);
    data.ftLastWriteTime = fileTimeOf(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    splitSize(S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size), data.nFileSizeHigh,
              data.nFileSizeLow);
    return true;
}

// Only the read-only attribute has an effect; other bits are ignored. Setting it turns mode 0664
// into 0444, and clearing it gives 0644, since only the owner's write bit comes back.
bool setAttributes(const std::string& requested, uint32_t attributes) {
    const std::string path = resolveNoCase(requested);
    struct stat info {};
    if (!statOrFail(path, info))
        return false;
    // Drops the file-type bits, which chmod does not take, and keeps the permission, set-id and
    // sticky bits.
    mode_t mode = info.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return ::chmod(path.c_str(), mode) == 0 || fail(errno, path);
}

bool getFileSize(const std::string& requested, uint64_t& size) {
    const std::string path = resolveNoCase(requested);
    struct stat info {};
    if (!statOrFail(path, info))
        return false;
    // A folder is refused here, whereas getAttributeData reports it with size 0. size is written
    // only on success.
    if (S_ISDIR(info.st_mode)) {
        setLastError(OS_ERROR_ACCESS_DENIED);
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

} // namespace Vextrel::Filesys
