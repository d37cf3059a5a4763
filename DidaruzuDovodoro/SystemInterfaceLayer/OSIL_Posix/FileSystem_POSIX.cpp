// File and folder functions over POSIX calls: stat, mkdir, rename, opendir and fnmatch.
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DidaruzuDovodoro::OSIL {

// The code is read while the exception is built, so no other failing call may come between the
// error and the throw.
FilesystemError::FilesystemError(const std::string& message)
    : std::runtime_error(message), m_errorCode(lastOsError()) {}

FilesystemError::FilesystemError(const std::string& message, uint32_t errorCode)
    : std::runtime_error(message), m_errorCode(errorCode) {}

// The reason goes into the text and is also kept, so a handler can read its parts without parsing
// the message.
FilesystemError::FilesystemError(const std::string& message, uint32_t errorCode, const OsReason& reason)
    : std::runtime_error(withOsReason(message, reason)), m_errorCode(errorCode), m_reason(reason) {}

FileCreationError::FileCreationError(const std::string& message, const std::string& path)
    : FilesystemError(message), m_path(path) {}

FileCreationError::FileCreationError(const std::string& message, uint32_t errorCode, const std::string& path)
    : FilesystemError(message, errorCode), m_path(path) {}

namespace {

constexpr uint32_t OS_ERROR_BAD_PATHNAME = 161;

bool isSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}
bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// The OS code of errno, with a folder where a file was expected reported as access denied.
uint32_t fileError(int err) {
    return err == EISDIR ? OS_ERROR_ACCESS_DENIED : osErrorFromErrno(err);
}
// Reads errno, so it has to follow the failed call directly.
uint32_t lastFileError() {
    return fileError(errno);
}
// fileError(err) of a failure that is reported: err and the path it concerned kept as the thread's
// OS reason. A caller that must still build the path takes errno first.
uint32_t fileFailure(int err, const std::string& path) {
    osErrorFromErrno(err, path);
    return fileError(err);
}
uint32_t lastFileError(const std::string& path) {
    return fileFailure(errno, path);
}

// A FilesystemError with the thread's OS reason, as the last lastFileError(path) kept it.
[[noreturn]] void throwFileError(const std::string& message, uint32_t code) {
    throw FilesystemError(message, code, getLastOsReason());
}

// The codes that the delete functions take as "already gone" and do not throw for.
bool isNotFound(uint32_t code) {
    return code == OS_ERROR_FILE_NOT_FOUND || code == OS_ERROR_PATH_NOT_FOUND ||
           code == OS_ERROR_BAD_PATHNAME;
}

// An empty path becomes "/", the root folder, so callers that delete or copy whole trees test for
// an empty name first.
std::wstring withSeparator(const std::wstring& path) {
    if (path.empty() || !isSeparator(path.back())) {
        return path + L'/';
    }
    return path;
}

// Removes one separator at most: "a/" gives "a", "a//" gives "a/" and "/" gives an empty string,
// which callers have to expect.
template <typename S> S withoutTrailingSeparator(const S& path) {
    if (!path.empty() && isSeparator(path.back())) {
        return path.substr(0, path.size() - 1);
    }
    return path;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Sole owner of a descriptor, with -1 for none. Copying is forbidden because two owners would
// close the same number twice, and by then it could belong to another file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // The caller must close the returned descriptor. The writers use this to see the result of
    // close, which the destructor throws away.
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
};

enum class EntryKind { Missing, File, Directory, Link };

// The kind of an entry without following links.
EntryKind entryKind(const std::string& dirPath, const dirent* entry) {
    // Most file systems deliver the kind with the entry, which saves a call per file. DT_UNKNOWN
    // means this one did not, and lstat has to tell.
    switch (entry->d_type) {
    case DT_DIR:
        return EntryKind::Directory;
    case DT_LNK:
        return EntryKind::Link;
    case DT_UNKNOWN:
        break;
    // Sockets, pipes and devices count as files too.
    default:
        return EntryKind::File;
    }
    struct stat st {};
    // dirPath is the prefix from forEachEntry, either empty or ending in a slash, so the name can
    // simply be appended.
    if (::lstat((dirPath + entry->d_name).c_str(), &st) != 0) {
        return EntryKind::Missing;
    }
    if (S_ISDIR(st.st_mode)) {
        return EntryKind::Directory;
    }
    return S_ISLNK(st.st_mode) ? EntryKind::Link : EntryKind::File;
}

bool isDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Walks a folder's entries (without "." and ".."); a folder that cannot be opened has none.
// Errors while stepping through throw the listing text.
template <typename F> void forEachEntry(const std::string& nativeDir, F&& visit) {
    DirHandle dir(::opendir(nativeDir.empty() ? "." : nativeDir.c_str()));
    if (!dir) {
        return;
    }
    const std::string prefix = nativeDir.empty() || nativeDir.back() == '/' ? nativeDir : nativeDir + '/';
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                const uint32_t code = lastFileError(prefix);
                throwFileError(fmt::format("Cannot find next file. Last error = {:x}", code), code);
            }
            return;
        }
        if (!isDotEntry(entry->d_name)) {
            visit(prefix, entry);
        }
    }
}

// Splits "folder/pattern" at its last separator; a pattern of "*.*" matches every name, as the
// wildcard does on the system the data files come from.
void splitPattern(const std::string& full, std::string& folder, std::string& pattern) {
    const auto pos = full.find_last_of("/\\");
    if (pos == std::string::npos) {
        folder.clear();
        pattern = full;
    } else {
        folder = nativePath(full.substr(0, pos + 1));
        pattern = full.substr(pos + 1);
    }
    if (pattern == "*.*") {
        pattern = "*";
    }
}

// An empty pattern matches every name. Letter case is ignored, so "*.TXT" finds "a.txt", and a
// backslash in the pattern is an ordinary character.
bool matchesPattern(const std::string& pattern, const char* name) {
    return pattern.empty() || ::fnmatch(pattern.c_str(), name, FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

// "Attributes normal": gives the owner write access; links are left alone. False with errno set
// when the path cannot be examined or changed.
bool makeWritable(const std::string& nativeFile) {
    struct stat st {};
    // lstat looks at the link itself, so that a link is recognised and the mode of its target is
    // not touched.
    if (::lstat(nativeFile.c_str(), &st) != 0) {
        return false;
    }
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR) != 0) {
        return true;
    }
    // Adds the one bit and keeps the others: 0444 becomes 0644.
    return ::chmod(nativeFile.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

// write may take fewer bytes than offered, so the loop goes on with the rest, and a call broken
// off by a signal is repeated. False leaves errno from the failed write.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a folder name.
std::string parentFolder(const std::string& nativeFile) {
    const auto pos = nativeFile.rfind('/');
    if (pos == std::string::npos) {
        return ".";
    }
    return pos == 0 ? "/" : nativeFile.substr(0, pos);
}

// rename(2), then an fsync of the target's folder: the rename itself survives a crash only once
// the folder is on disk. False with errno set when the rename fails.
bool renameDurably(const std::string& from, const std::string& target) {
    if (::rename(from.c_str(), target.c_str()) != 0) {
        return false;
    }
    // Failing to open or sync the folder does not make the result false, because the rename has
    // already taken place by then.
    FileDescriptor folder(::open(parentFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
    return true;
}

// The writer's process id of a temporary file of openTempBeside (".<name>.<pid>.<n>.tmp"); 0 for
// any other name.
pid_t tempFileWriter(const std::string& entry) {
    constexpr std::string_view SUFFIX = ".tmp";
    if (entry.size() < 7 || entry[0] != '.' || !entry.ends_with(SUFFIX))
        return 0;
    // Parsed from the end, since the name itself may contain dots: ".save.dat.4711.3.tmp" has the
    // counter 3 and the process id 4711.
    const std::string stem = entry.substr(0, entry.size() - SUFFIX.size());
    const size_t counterDot = stem.rfind('.');
    if (counterDot == std::string::npos || counterDot == 0 || counterDot + 1 == stem.size())
        return 0;
    // A dot at position 0 is the leading one, which means there is no name in front of the process
    // id: ".12.3.tmp" is not taken for a temporary file.
    const size_t pidDot = stem.rfind('.', counterDot - 1);
    if (pidDot == std::string::npos || pidDot == 0 || pidDot + 1 == counterDot)
        return 0;
    const auto digits = [&](size_t from, size_t to) {
        return std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(from),
                           stem.begin() + static_cast<std::ptrdiff_t>(to),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    // The last test limits the process id to nine digits, so strtol cannot overflow.
    if (!digits(pidDot + 1, counterDot) || !digits(counterDot + 1, stem.size()) || counterDot - pidDot > 10)
        return 0;
    const long pid = std::strtol(stem.c_str() + pidDot + 1, nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Deletes a temporary file only when its name parses and its writer no longer exists. An
// unreadable folder and failed deletions are passed over silently, as this is mere tidying up.
void removeLeftoverTemps(const std::string& nativeFolder) {
    const std::string folder = nativeFolder.empty() ? std::string(".") : nativeFolder;
    std::unique_ptr<DIR, decltype(&::closedir)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) {
        return;
    }
    // Files of this process are left alone: another thread may be writing one right now.
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir.get())) {
        // Below, signal 0 delivers nothing and only asks whether the process exists; ESRCH is the
        // answer for one that is gone.
        const pid_t writer = tempFileWriter(entry->d_name);
        // A writer of another user that still runs answers EPERM: its file stays.
        if (writer != 0 && writer != self && ::kill(writer, 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
        }
    }
}

// A new name ".<name>.<pid>.<n>.tmp" beside target (native). A process's first name in a folder
// first removes the temporary files that dead writers left there.
std::string newTempPathBeside(const std::string& target) {
    // Separates the names made by one process, across its threads; the process id in the name
    // separates the processes.
    static std::atomic<unsigned> counter{0};
    static std::mutex sweptMutex;
    static std::set<std::string> swept;
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    bool firstInFolder = false;
    {
        // The lock covers only the set. The sweep runs outside it, so a slow folder does not hold
        // up threads writing elsewhere.
        std::lock_guard<std::mutex> lock(sweptMutex);
        firstInFolder = swept.insert(folder).second;
    }
    if (firstInFolder) {
        removeLeftoverTemps(folder);
    }
    // For "a/b" in process 12 the first name is "a/.b.12.0.tmp". tempFileWriter parses this
    // layout, so the two must change together.
    return fmt::format("{}.{}.{}.{}.tmp", folder, name, ::getpid(), counter.fetch_add(1));
}

// Opens a new temporary file beside target; the name is returned in tempPath.
int openTempBeside(const std::string& target, std::string& tempPath, mode_t mode = 0666) {
    // O_EXCL refuses a name that already exists, for instance one left by an earlier process with
    // the same id. Each retry draws the next counter value; any other error ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = newTempPathBeside(target);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Copies a regular file over the destination through a temporary file and a rename, keeping the
// source's permissions and modification time. False with errno set on failure, and failedPath the
// file whose call failed (the source, or the destination for its temporary file too).
bool copyRegularFile(const std::string& source, const std::string& destination, std::string& failedPath) {
    // failedPath is set ahead of each group of calls, so that a plain return of false already
    // names the right file.
    failedPath = source;
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        return false;
    }
    // A folder can be opened for reading, so it is turned away here with the errno that fileError
    // reports as access denied.
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    failedPath = destination;
    std::string tempPath;
    FileDescriptor out(openTempBeside(destination, tempPath));
    if (out.get() < 0) {
        return false;
    }
    // Removes the temporary file on every later failure. errno is saved around unlink, because the
    // caller reports the first error and not that of the cleanup.
    auto fail = [&tempPath]() {
        const int saved = errno;
        ::unlink(tempPath.c_str());
        errno = saved;
        return false;
    };
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // By now failedPath names the destination, but a failed read concerns the source.
            failedPath = source;
            return fail();
        }
        if (n == 0) {
            break;
        }
        if (!writeAll(out.get(), buffer, static_cast<size_t>(n))) {
            return fail();
        }
    }
    // Set after the last write, which would otherwise move the modification time again. The mode
    // is set explicitly because the umask cut the one given at creation.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0) {
        return fail();
    }
    // Some file systems report a write error only at close, so the result is checked before the
    // rename. release() stops the destructor from closing the number again.
    if (::close(out.release()) != 0) {
        return fail();
    }
    // The temporary file lies in the destination's folder, so the rename stays within one file
    // system and replaces the old file in one step.
    if (::rename(tempPath.c_str(), destination.c_str()) != 0) {
        return fail();
    }
    return true;
}

// Expects errno from the fileExists call just before it, and saves it first because building the
// native path may change it.
void throwMissingSource(const std::wstring& source) {
    const int err = errno;
    const uint32_t code = fileFailure(err, nativePath(source));
    throwFileError(fmt::format("Source file {} doesn't exist. Last error = {:x}", narrow(source), code),
                   code);
}

// The common start of a copy or move: false when source and destination are one name. A missing
// source throws; an existing destination is made writable, and the destination's folders made.
bool prepareTransfer(const std::wstring& source, const std::wstring& destination,
                     const std::string& nativeDestination) {
    if (source == destination) {
        return false;
    }
    if (!fileExists(source)) {
        throwMissingSource(source);
    }
    if (fileExists(destination)) {
        makeWritable(nativeDestination);
    }
    // Makes the folders in front of the last separator: "a/b/c.txt" makes "a" and "a/b", not a
    // folder "c.txt".
    createDirectory(destination);
    return true;
}

// failedPath: the file whose call failed.
[[noreturn]] void throwTransferError(const char* verb, const std::wstring& source,
                                     const std::wstring& destination, const std::string& failedPath) {
    const uint32_t code = lastFileError(failedPath);
    throwFileError(fmt::format("Error in {} \"{}\" to \"{}\". Last error = {:x}", verb, narrow(source),
                               narrow(destination), code),
                   code);
}

// Judges by the text alone and does not look at the disk or at links. Refused are an empty path, a
// leading separator, a zero character, a drive prefix such as "c:" and any ".." component. "a/./b"
// and "a..b" pass, "a/../b" and "./" do not.
template <typename S> bool isSafeRelative(const S& relative) {
    using C = typename S::value_type;
    if (relative.empty() || isSeparator(relative[0]) || relative.find(C(0)) != S::npos) {
        return false;
    }
    if (relative.size() >= 2 && relative[1] == C(':')) {
        const auto d = relative[0];
        if ((d >= C('a') && d <= C('z')) || (d >= C('A') && d <= C('Z'))) {
            return false;
        }
    }
    // A path of nothing but "." and empty parts names no entry below the folder, so at least one
    // real component is required.
    bool hasComponent = false;
    size_t start = 0;
    // Reaching start == size on purpose handles the part behind a final separator, which is empty;
    // the step to end + 1 then ends the loop.
    while (start <= relative.size()) {
        size_t end = start;
        while (end < relative.size() && !isSeparator(relative[end])) {
            ++end;
        }
        const S part = relative.substr(start, end - start);
        if (part.size() == 2 && part[0] == C('.') && part[1] == C('.')) {
            return false;
        }
        if (!part.empty() && !(part.size() == 1 && part[0] == C('.'))) {
            hasComponent = true;
        }
        start = end + 1;
    }
    return hasComponent;
}

// The callers have already put relative through isSafeRelative. Empty and "." parts fall away and
// separators become slashes, while base keeps its spelling: "data" with "a//.\b" gives "data/a/b".
template <typename S> S joinConfinedImpl(const S& base, const S& relative) {
    using C = typename S::value_type;
    S result = base;
    if (!result.empty() && !isSeparator(result.back())) {
        result.push_back(C('/'));
    }
    bool first = true;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = start;
        while (end < relative.size() && !isSeparator(relative[end])) {
            ++end;
        }
        const S part = relative.substr(start, end - start);
        if (!part.empty() && !(part.size() == 1 && part[0] == C('.'))) {
            if (!first) {
                result.push_back(C('/'));
            }
            result += part;
            first = false;
        }
        start = end + 1;
    }
    return result;
}

} // namespace

std::string nativePath(const std::wstring& path) {
    return nativePath(narrow(path));
}

// Turns every backslash into a slash, so paths written either way work. A file whose name really
// contains a backslash cannot be reached through it.
std::string nativePath(const std::string& path) {
    std::string out(path);
    for (auto& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

// An empty path counts as existing. Links are followed, so one without a target is missing. On
// false errno still holds the reason, and several callers report it, so nothing may run in
// between.
bool fileExists(const std::wstring& path) {
    if (path.empty()) {
        return true;
    }
    // stat fails on "file.txt/", so a closing separator is removed first; "/" becomes empty by
    // that and is answered below.
    const std::string native = nativePath(withoutTrailingSeparator(path));
    if (native.empty()) {
        return true; // the root folder
    }
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0;
}

// Makes each missing folder that is followed by a separator: "a/b/c" makes "a" and "a/b", and only
// "a/b/c/" makes "c" too. A path that already exists returns true at once.
bool createDirectory(const std::wstring& path) {
    if (fileExists(path)) {
        return true;
    }
    bool result = true;
    std::wstring prefix;
    wchar_t previous = 0;
    for (wchar_t c : path) {
        if (!isSeparator(c)) {
            prefix.push_back(c);
        } else {
            // Skips the empty prefix of an absolute path and the second of two adjacent
            // separators.
            if (!isSeparator(previous) && !prefix.empty() && !fileExists(prefix)) {
                const std::string native = nativePath(prefix);
                if (::mkdir(native.c_str(), 0777) != 0) {
                    const uint32_t code = lastFileError(native);
                    // These two do not throw but make the result false. The folder may have been
                    // made by someone else between the check and mkdir, and the walk goes on to
                    // the deeper ones.
                    if (code != OS_ERROR_ACCESS_DENIED && code != OS_ERROR_ALREADY_EXISTS) {
                        throwFileError(fmt::format("Cannot create dir '{}'; error {}", narrow(prefix), code),
                                       code);
                    }
                    result = false;
                }
            }
            prefix.push_back(L'/');
        }
        previous = c;
    }
    return result;
}

void copyFile(const std::wstring& source, const std::wstring& destination) {
    const std::string nativeDestination = nativePath(destination);
    if (!prepareTransfer(source, destination, nativeDestination)) {
        return;
    }
    std::string failedPath;
    if (!copyRegularFile(nativePath(source), nativeDestination, failedPath)) {
        throwTransferError("copying", source, destination, failedPath);
    }
}

void moveFile(const std::wstring& source, const std::wstring& destination) {
    const std::string nativeDestination = nativePath(destination);
    if (!prepareTransfer(source, destination, nativeDestination)) {
        return;
    }
    const std::string nativeSource = nativePath(source);
    // rename replaces the destination in one step; across file systems the file is copied.
    std::string failedPath = nativeDestination;
    bool moved = ::rename(nativeSource.c_str(), nativeDestination.c_str()) == 0;
    // EXDEV means the two paths lie on different file systems, where rename cannot work. Any other
    // error is reported as it is.
    if (!moved && errno == EXDEV) {
        moved = copyRegularFile(nativeSource, nativeDestination, failedPath);
        // If the source cannot be removed, the finished copy stays and the move is reported as
        // failed, with the source as the file concerned.
        if (moved && ::unlink(nativeSource.c_str()) != 0) {
            failedPath = nativeSource;
            moved = false;
        }
    }
    if (!moved) {
        throwTransferError("moving", source, destination, failedPath);
    }
}

// A file that is already missing is no error, whether it is absent at the start or vanishes before
// unlink.
void deleteFile(const std::wstring& path) {
    const std::string native = nativePath(path);
    // Any other failure to change the mode is ignored here, since unlink depends on the folder's
    // permissions and gives the final answer.
    if (!makeWritable(native) && isNotFound(lastFileError())) {
        return;
    }
    if (::unlink(native.c_str()) != 0) {
        const uint32_t code = lastFileError();
        if (isNotFound(code)) {
            return;
        }
        // Called for its effect: it keeps the path as the thread's OS reason, which throwFileError
        // then attaches.
        lastFileError(native);
        throwFileError(fmt::format("Cannot delete file {}. Last error = {:x}", narrow(path), code), code);
    }
}

// Merges into an existing destination: files already there are kept and not overwritten. Both
// names get a closing separator so that entry names can be appended.
void copyDirectoryTree(const std::wstring& source, const std::wstring& destination) {
    // An empty name would widen to the root folder.
    if (destination.empty()) {
        throw FilesystemError("Destination directory is empty", OS_ERROR_INVALID_PARAMETER);
    }
    const std::wstring from = withSeparator(source);
    const std::wstring to = withSeparator(destination);
    if (source.empty()) {
        throw FilesystemError(fmt::format("Source directory {} doesn't exist. Last error = {:x}",
                                          narrow(from), OS_ERROR_PATH_NOT_FOUND),
                              OS_ERROR_PATH_NOT_FOUND);
    }
    if (!fileExists(from)) {
        const int err = errno;
        const uint32_t code = fileFailure(err, nativePath(from));
        throwFileError(
            fmt::format("Source directory {} doesn't exist. Last error = {:x}", narrow(from), code), code);
    }
    // The closing separator in the name makes createDirectory create the last folder as well.
    createDirectory(to);
    forEachEntry(nativePath(from), [&](const std::string& folder, const dirent* entry) {
        const std::wstring name = widen(entry->d_name);
        if (entryKind(folder, entry) == EntryKind::Directory) {
            copyDirectoryTree(from + name, to + name);
        } else if (!fileExists(to + name)) {
            copyFile(from + name, to + name);
        }
    });
}

// Empties the folder depth first, since rmdir accepts only empty folders. With removeDirectories
// false, files go at every depth while all folders stay. False means that a folder to be removed
// was not there, or that the name was empty.
bool deleteDirectoryContents(const std::wstring& directory, bool removeDirectories) {
    // An empty name would widen to the root folder: there is nothing to delete.
    if (directory.empty()) {
        return !removeDirectories;
    }
    const std::wstring base = withSeparator(directory);
    forEachEntry(nativePath(base), [&](const std::string& folder, const dirent* entry) {
        const std::wstring name = widen(entry->d_name);
        // The kind is taken without following links, so a link to a folder is itself deleted and
        // the folder behind it keeps its files.
        if (entryKind(folder, entry) == EntryKind::Directory) {
            deleteDirectoryContents(base + name, removeDirectories);
        } else {
            deleteFile(base + name);
        }
    });
    if (removeDirectories && ::rmdir(nativePath(directory).c_str()) != 0) {
        const int err = errno;
        const uint32_t code = fileError(err);
        if (isNotFound(code)) {
            return false;
        }
        // Uses the saved errno, since the calls after rmdir may have changed the current one.
        fileFailure(err, nativePath(directory));
        throwFileError(fmt::format("Remove empty directory failed. Last Error = {:x}", code), code);
    }
    return true;
}

// The path goes through getDirectoryOf, so naming a file deletes the whole folder that holds it:
// "a/b.txt" removes "a".
bool deleteDirectoryTree(const std::wstring& path) {
    return deleteDirectoryContents(getDirectoryOf(path), true);
}

// With removeDirectory false the folder itself survives, but its subfolders are removed whole,
// unlike with deleteDirectoryFiles.
bool deleteDirectoryTree(const std::wstring& path, bool removeDirectory) {
    const std::wstring directory = getDirectoryOf(path);
    if (removeDirectory) {
        return deleteDirectoryContents(directory, true);
    }
    if (directory.empty()) {
        return true;
    }
    const std::wstring base = withSeparator(directory);
    forEachEntry(nativePath(base), [&](const std::string& folder, const dirent* entry) {
        const std::wstring name = widen(entry->d_name);
        if (entryKind(folder, entry) == EntryKind::Directory) {
            deleteDirectoryContents(base + name, true);
        } else {
            deleteFile(base + name);
        }
    });
    return true;
}

// Deletes the files of the folder and of its subfolders and leaves the emptied folders standing.
void deleteDirectoryFiles(const std::wstring& path) {
    deleteDirectoryContents(getDirectoryOf(path), false);
}

// A folder gives itself without a closing separator, a file gives the folder in front of it:
// "a/b/" gives "a/b" and "a/b.txt" gives "a". A path that does not exist comes back unchanged.
std::wstring getDirectoryOf(const std::wstring& path) {
    struct stat st {};
    if (::stat(nativePath(path).c_str(), &st) != 0) {
        const int err = errno;
        const uint32_t code = fileError(err);
        if (isNotFound(code)) {
            return path;
        }
        fileFailure(err, nativePath(path));
        throwFileError(fmt::format("GetFileAttributes failed. Last error = {:x}", code), code);
    }
    if (S_ISDIR(st.st_mode)) {
        return withoutTrailingSeparator(path);
    }
    const auto pos = path.find_last_of(L"/\\");
    return pos == std::wstring::npos ? path : path.substr(0, pos);
}

// Returns bare names, not paths, in the order the file system delivers them, without folders.
// Earlier contents of names are dropped even if the folder cannot be opened.
void getDirectoryListing(const std::wstring& directory, std::vector<std::wstring>& names,
                         const std::wstring& pattern) {
    names.clear();
    std::string folder;
    std::string namePattern;
    splitPattern(narrow(withSeparator(directory) + pattern), folder, namePattern);
    forEachEntry(folder, [&](const std::string& prefix, const dirent* entry) {
        // Tested before the kind, so entries that do not match cost no further system call.
        if (!matchesPattern(namePattern, entry->d_name)) {
            return;
        }
        const EntryKind kind = entryKind(prefix, entry);
        if (kind == EntryKind::Directory) {
            return;
        }
        struct stat st {};
        if (kind == EntryKind::Link && ::stat((prefix + entry->d_name).c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode)) {
            return; // a link to a folder lists as a folder
        }
        names.push_back(widen(entry->d_name));
    });
}

// A backslash counts as a separator only when the path has no slash. Stripping cuts at the last
// dot: "a/b.c.txt" gives "b.c", and ".cfg" gives an empty name.
std::wstring getFileName(const std::wstring& path, bool stripExtension) {
    auto pos = path.rfind(L'/');
    if (pos == std::wstring::npos) {
        pos = path.rfind(L'\\');
    }
    std::wstring name = pos == std::wstring::npos ? path : path.substr(pos + 1);
    if (stripExtension) {
        const auto dot = name.rfind(L'.');
        if (dot != std::wstring::npos) {
            name.erase(dot);
        }
    }
    return name;
}

// Accepts both styles: "C:\x" and "/x" are absolute, while "C:x" is not, for want of a separator
// behind the colon.
bool isAbsolutePath(const std::wstring& path) {
    if (path.size() > 2 && path[1] == L':' && isSeparator(path[2])) {
        return true;
    }
    return !path.empty() && isSeparator(path[0]);
}

namespace {
// The running program's full path, or the OS error code in code. Read once: the image a
// process runs does not change, and the module loader asks for it once per module.
bool readExePath(std::string& path, uint32_t& code) {
    static std::mutex mutex;
    static std::string cached;
    std::lock_guard<std::mutex> lock(mutex);
    // Only a success is kept, so after a failure the next call asks again.
    if (cached.empty()) {
        char buffer[PATH_MAX + 1];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
        if (n <= 0) {
            code = lastOsError("/proc/self/exe");
            return false;
        }
        // readlink does not end its result with a zero byte, so the length has to come from its
        // return value.
        cached.assign(buffer, static_cast<size_t>(n));
    }
    path = cached;
    return true;
}
} // namespace

std::wstring getExeDirectory() {
    std::string path;
    uint32_t code = 0;
    if (!readExePath(path, code)) {
        throwFileError(
            fmt::format("getExeDirectory: Cannot perform GetModuleFileName. Last Error = {:x}", code), code);
    }
    // Keeps the closing slash: "/opt/app/run" gives "/opt/app/".
    return widen(path.substr(0, path.rfind('/') + 1));
}

std::wstring getExeName() {
    std::string path;
    uint32_t code = 0;
    if (!readExePath(path, code)) {
        throwFileError(fmt::format("getExeName: Cannot perform GetModuleFileName. Last Error = {:x}", code),
                       code);
    }
    const auto pos = path.rfind('/');
    if (pos + 1 >= path.size()) {
        throw FilesystemError(fmt::format("getExeName: GetModuleFileName returned no file: {}", path), 0);
    }
    return widen(path.substr(pos + 1));
}

uint32_t getFileSizeInBytes(const std::wstring& path) {
    if (path.empty()) {
        throw FilesystemError("Specified empty path to getFileSizeInBytes", OS_ERROR_INVALID_PARAMETER);
    }
    const std::string shown = narrow(path);
    // Built before the existence check, so that nothing disturbs errno between a failed check and
    // the code that reads it.
    const std::string native = nativePath(withoutTrailingSeparator(path));
    if (!fileExists(path)) {
        const uint32_t code = lastOsError();
        lastFileError(native);
        throwFileError(fmt::format("No file found at location {}", shown), code);
    }
    FileDescriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    const bool opened = fd.get() >= 0 && ::fstat(fd.get(), &st) == 0;
    if (!opened || S_ISDIR(st.st_mode)) {
        // A folder opens without error, so errno is set by hand to make it report like a file that
        // cannot be opened.
        if (opened) {
            errno = EISDIR;
        }
        const uint32_t code = lastFileError(native);
        if (code == OS_ERROR_SHARING_VIOLATION) {
            throwFileError(fmt::format("File {} doesn't have the proper sharing access", shown), code);
        }
        throwFileError(fmt::format("File {} could not be opened via CreateFile. Err: {}", shown, code), code);
    }
    // Only the low 32 bits are returned, so a size of 0x100000005 gives 5. The value 0xFFFFFFFF is
    // kept for failure and throws.
    const auto size = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
    if (size == 0xFFFFFFFFu) {
        throw FilesystemError(fmt::format("GetFileSize on file {} failed. Err: {}", shown, 0), 0);
    }
    return size;
}

std::wstring getCurrentDirectory() {
    // With a null buffer getcwd allocates one of the needed length by malloc, hence the deleter
    // free.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) {
        const uint32_t code = lastOsError(".");
        throwFileError(fmt::format("Cannot get current directory; error {}", code), code);
    }
    return widen(cwd.get());
}

namespace {
// A negative mode keeps the replaced file's permissions.
void writeAtomically(const std::string& path, std::string_view bytes, int mode) {
    // The bytes go to a temporary file in the same folder, are forced to disk and then renamed
    // over the target. Until the rename a reader sees the old file whole, and after it the new
    // one.
    const std::string target = nativePath(path);
    std::string tempPath;
    // Does not return, as throwFileError throws. The error code is read before unlink can
    // overwrite errno.
    auto fail = [&](const char* step, bool removeTemp) {
        const uint32_t code = lastFileError(target);
        if (removeTemp) {
            ::unlink(tempPath.c_str());
        }
        throwFileError(fmt::format("Cannot write file {} ({}). Last error = {:x}", path, step, code), code);
    };
    FileDescriptor fd(openTempBeside(target, tempPath, mode < 0 ? 0666 : static_cast<mode_t>(mode)));
    if (fd.get() < 0) {
        fail("create", false);
    }
    struct stat st {};
    // With a mode given, fchmod sets it exactly, as the umask may have cut it at creation.
    // Otherwise an existing target's mode is copied, so a file of mode 0600 stays private; a new
    // file keeps the default.
    if (mode >= 0 ? ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0
                  : ::stat(target.c_str(), &st) == 0 && ::fchmod(fd.get(), st.st_mode & 07777) != 0) {
        fail("chmod", true);
    }
    if (!writeAll(fd.get(), bytes.data(), bytes.size())) {
        fail("write", true);
    }
    // Must come before the rename: after a crash the new name could otherwise stand for a file
    // whose data never reached the disk.
    if (::fsync(fd.get()) != 0) {
        fail("fsync", true);
    }
    if (::close(fd.release()) != 0) {
        fail("close", true);
    }
    if (!renameDurably(tempPath, target)) {
        fail("rename", true);
    }
}
} // namespace

// The same sweep that the first temporary name in a folder sets off, for callers that want it at a
// time of their own.
void removeAtomicWriteLeftovers(const std::string& folder) {
    removeLeftoverTemps(nativePath(folder));
}
void removeAtomicWriteLeftovers(const std::wstring& folder) {
    removeLeftoverTemps(nativePath(folder));
}

// Gives a name and creates no file; each call gives another one. The caller writes the file and
// then puts it in place with commitWrittenFile.
std::string tempPathBeside(const std::string& target) {
    return newTempPathBeside(nativePath(target));
}
std::wstring tempPathBeside(const std::wstring& target) {
    return widen(newTempPathBeside(nativePath(target)));
}

// The writer must have flushed its own buffers before this call. fsync works on the file and not
// on one descriptor, so a fresh read-only one is enough. On false the written file may still be
// there, and its removal is left to the caller.
bool commitWrittenFile(const std::string& written, const std::string& target) {
    const std::string nativeWritten = nativePath(written);
    const std::string nativeTarget = nativePath(target);
    FileDescriptor fd(::open(nativeWritten.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
        lastOsError(nativeWritten);
        return false;
    }
    fd.reset();
    if (!renameDurably(nativeWritten, nativeTarget)) {
        lastOsError(nativeTarget);
        return false;
    }
    return true;
}

// The -1 chooses to keep the permissions of the file being replaced.
void writeFileAtomically(const std::wstring& path, std::string_view bytes) {
    writeAtomically(narrow(path), bytes, -1);
}
void writeFileAtomically(const std::string& path, std::string_view bytes) {
    writeAtomically(path, bytes, -1);
}
void writeFileAtomically(const std::wstring& path, std::string_view bytes, unsigned mode) {
    // The mask leaves the twelve permission bits, so the result is never negative and cannot be
    // taken for "keep the old mode".
    writeAtomically(narrow(path), bytes, static_cast<int>(mode & 07777));
}
void writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    writeAtomically(path, bytes, static_cast<int>(mode & 07777));
}

bool isSafeRelativePath(std::wstring_view relative) {
    return isSafeRelative(std::wstring(relative));
}
bool isSafeRelativePath(std::string_view relative) {
    return isSafeRelative(std::string(relative));
}

// Throws std::invalid_argument for a path that isSafeRelativePath refuses, before anything is
// joined.
std::wstring joinConfined(const std::wstring& base, std::wstring_view relative) {
    if (!isSafeRelativePath(relative)) {
        throw std::invalid_argument("Path leaves its folder: " + narrow(std::wstring(relative)));
    }
    return joinConfinedImpl(base, std::wstring(relative));
}

std::string joinConfined(const std::string& base, std::string_view relative) {
    if (!isSafeRelativePath(relative)) {
        throw std::invalid_argument("Path leaves its folder: " + std::string(relative));
    }
    return joinConfinedImpl(base, std::string(relative));
}

// Narrow-path functions.

std::string joinPath(const std::string& first, const std::string& second) {
    // An empty first part adds no slash, so the second stays relative to the current folder.
    if (first.empty() || first.back() == '/') {
        return first + second;
    }
    return first + '/' + second;
}

// Writes straight into the destination, whose old contents are gone as soon as it is opened,
// unlike copyFile with its temporary file.
bool copyFileBytes(const std::string& source, const std::string& destination) {
    const std::string nativeSource = nativePath(source);
    const std::string nativeDestination = nativePath(destination);
    std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(nativeSource.c_str(), "rb"), &std::fclose);
    if (!in) {
        lastOsError(nativeSource);
        return false;
    }
    std::unique_ptr<FILE, decltype(&std::fclose)> out(std::fopen(nativeDestination.c_str(), "wb"),
                                                      &std::fclose);
    if (!out) {
        lastOsError(nativeDestination);
        return false;
    }
    struct stat st {};
    // The length is fixed before the loop, so bytes appended to the source meanwhile are not
    // copied; a source that shrinks ends the loop early.
    uint64_t remaining = ::fstat(::fileno(in.get()), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    char buffer[4096];
    while (remaining > 0) {
        const size_t want = remaining < sizeof buffer ? static_cast<size_t>(remaining) : sizeof buffer;
        const size_t got = std::fread(buffer, 1, want, in.get());
        if (got == 0) {
            break;
        }
        std::fwrite(buffer, 1, got, out.get());
        remaining -= got;
    }
    return true;
}

// Makes one level only, and a folder that already exists gives false.
bool makeDirectory(const std::string& path) {
    const std::string native = nativePath(path);
    if (::mkdir(native.c_str(), 0777) == 0) {
        return true;
    }
    lastOsError(native);
    return false;
}

// Unlike deleteFile it reports a missing file as false and does not touch the file's mode.
bool removeFile(const std::string& path) {
    const std::string native = nativePath(path);
    if (::unlink(native.c_str()) == 0) {
        return true;
    }
    lastOsError(native);
    return false;
}

// Unlike getDirectoryListing it includes folders, and an empty directory means the current one.
std::vector<std::string> listDirectory(const std::string& directory, const std::string& pattern) {
    std::vector<std::string> names;
    std::string folder;
    std::string namePattern;
    splitPattern(joinPath(directory, pattern), folder, namePattern);
    try {
        forEachEntry(folder, [&](const std::string&, const dirent* entry) {
            if (matchesPattern(namePattern, entry->d_name)) {
                names.emplace_back(entry->d_name);
            }
        });
    } catch (const FilesystemError&) {
        // The C-library listing ends at its first error with what it found so far.
    }
    return names;
}

bool removeDirectoryContents(const std::string& directory) {
    if (directory.empty()) {
        return true; // never the current folder
    }
    const std::string folder = nativePath(directory);
    // The names are collected before the first deletion, so removing entries does not disturb the
    // walk through the folder. The empty pattern takes them all.
    for (const std::string& name : listDirectory(folder, "")) {
        const std::string path = joinPath(folder, name);
        struct stat st {};
        // lstat keeps a link to a folder from being entered: the link is removed, its target is
        // not.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            removeDirectoryTree(path);
        } else {
            removeFile(path);
        }
    }
    return true;
}

// Calls itself through removeDirectoryContents for each subfolder. An entry that could not be
// deleted shows up here, as rmdir fails on a folder that is not empty.
bool removeDirectoryTree(const std::string& directory) {
    if (directory.empty()) {
        return false;
    }
    removeDirectoryContents(directory);
    return ::rmdir(nativePath(directory).c_str()) == 0;
}

// info may be null when only existence matters. Otherwise it is filled even on failure, with size
// 0 and an unknown type, which is also what a device or pipe gets.
bool getFileInfo(const std::string& path, FileInfo* info) {
    struct stat st {};
    const bool ok = ::stat(nativePath(path).c_str(), &st) == 0;
    if (info != nullptr) {
        info->name = path;
        info->size = 0;
        info->type = FileInfo::TYPE_UNKNOWN;
        if (ok && S_ISDIR(st.st_mode)) {
            info->type = FileInfo::TYPE_DIRECTORY;
        } else if (ok && S_ISREG(st.st_mode)) {
            info->type = FileInfo::TYPE_FILE;
            info->size = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
        }
    }
    return ok;
}

// Empty parts are dropped, so "/a//b\c/" gives a, b and c, and an absolute path can no longer be
// told from a relative one.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (isSeparator(c)) {
            if (!current.empty()) {
                parts.push_back(current);
                current.clear();
            }
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) {
        parts.push_back(current);
    }
    return parts;
}

// Appends to content without clearing it, and after a failed read the part already read stays
// there.
FileReadResult readWholeFile(const std::string& path, std::string& content) {
    const std::string native = nativePath(path);
    FileDescriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Saved first, because the result is chosen from it after another call that may change
        // errno.
        const int err = errno;
        lastOsError(native);
        return err == ENOENT || err == ENOTDIR ? FileReadResult::Missing : FileReadResult::Unreadable;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        lastOsError(native);
        return FileReadResult::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        // No call failed: only a folder has an errno that says so.
        setLastOsReason(S_ISDIR(info.st_mode) ? OsReason{EISDIR, native} : OsReason());
        return FileReadResult::Unreadable;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        // A read interrupted by a signal before any byte arrived is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            lastOsError(native);
            return FileReadResult::Unreadable;
        }
        if (got == 0)
            return FileReadResult::Ok;
        content.append(buffer, static_cast<size_t>(got));
    }
}

// A missing or unreadable file gives false, just like one with other contents.
bool fileHoldsBytes(const std::string& path, std::string_view bytes) {
    std::string current;
    return readWholeFile(path, current) == FileReadResult::Ok && current == bytes;
}

} // namespace DidaruzuDovodoro::OSIL
