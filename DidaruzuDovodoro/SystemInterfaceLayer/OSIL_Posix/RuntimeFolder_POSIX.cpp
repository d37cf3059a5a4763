// The run-time folder: placed by the environment where that is this user's own folder, made
// owner-only, refused when another user could create or remove names in it.
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace DidaruzuDovodoro::OSIL {

namespace {

// Creates each missing folder of an absolute path, owner-only; the errno of making the last one
// (0 when it was made or exists).
int makeFolders(const std::string& path) {
    // The search starts at 1 to skip the leading slash: "/a/b/c" makes "/a", then "/a/b", and the
    // last call makes the full path. Failures on the way are ignored, since a parent that is
    // really missing makes the last call fail too.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        ::mkdir(path.substr(0, pos).c_str(), 0700);
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// Why the folder is not this user's own that nobody else may enter, as the session's
// $XDG_RUNTIME_DIR is; empty when it is.
std::string notOwnFolder(const std::string& path) {
    struct stat info {};
    // lstat examines the name itself; stat would follow a symbolic link and describe its target,
    // and the link test below could never match.
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? std::string("it does not exist")
                               : std::string("it cannot be examined: ") + std::strerror(errno);
    if (S_ISLNK(info.st_mode))
        return "it is a symbolic link";
    if (!S_ISDIR(info.st_mode))
        return "it is not a folder";
    if (info.st_uid != ::geteuid())
        return "it belongs to user " + std::to_string(info.st_uid) + ", not to this user (" +
               std::to_string(::geteuid()) + ")";
    // Any single permission bit for group or others is enough to refuse: 0755 leaves 055 under the
    // mask, while 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("it is open to its group or others (mode ") + mode + ")";
    }
    return {};
}

} // namespace

// Chooses the path without creating or opening anything. The environment's folder wins when it
// passes notOwnFolder(); otherwise the data root is used. path stays empty when neither is
// available, and note is filled only when a folder that was set has been turned down.
RuntimeFolderPlace runtimeFolderPlace() {
    RuntimeFolderPlace place;
    std::string runtime = getAbsoluteFolderVariable("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        // A trailing slash would make lstat follow a symbolic link, so "/run/x//" is cut to
        // "/run/x" before the check. The size test leaves "/" itself standing.
        while (runtime.size() > 1 && runtime.back() == '/')
            runtime.pop_back();
        place.passedOver = notOwnFolder(runtime);
        if (place.passedOver.empty()) {
            // For "/" the prefix is dropped, so the path does not begin with two slashes.
            place.path = (runtime == "/" ? "" : runtime) + "/brontheim";
            return place;
        }
    }
    const std::string root = getDataRootPath();
    if (!root.empty())
        place.path = root + "run";
    if (!place.passedOver.empty())
        place.note = "$XDG_RUNTIME_DIR " + runtime + " is passed over: " + place.passedOver +
                     (place.path.empty() ? std::string("; no home folder is known either")
                                         : "; the run-time folder is " + place.path);
    return place;
}

std::string runtimeFolderPath() {
    return runtimeFolderPlace().path;
}

// Opens the folder first and then checks owner and mode on the descriptor, so the folder that was
// checked is the one that is kept, even if the name is changed meanwhile. Every failure comes back
// as an object with an error number and a text, not as an exception.
RuntimeFolder RuntimeFolder::open(bool create) {
    RuntimeFolder folder;
    const RuntimeFolderPlace place = runtimeFolderPlace();
    folder.m_path = place.path;
    if (folder.m_path.empty()) {
        folder.m_failure =
            place.note.empty()
                ? "there is no run-time folder: neither $XDG_RUNTIME_DIR nor a home folder is known"
                : "there is no run-time folder: " + place.note;
        folder.m_error = ENOENT;
        return folder;
    }
    const char* path = folder.m_path.c_str();
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing folder is created; one that exists in a wrong state is reported and left as
    // it is.
    if (fd < 0 && errno == ENOENT && create) {
        if (const int failure = makeFolders(folder.m_path); failure != 0) {
            folder.refuse(failure, std::string("cannot be made: ") + std::strerror(failure));
            return folder;
        }
        // Creation also counts as done when the folder already exists, so it may have been made by
        // another process; the same flags and the checks below apply to it as well.
        fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        // Saved before lstat, which may overwrite errno.
        const int failure = errno;
        struct stat link {};
        // With O_DIRECTORY and O_NOFOLLOW together, a link can be reported as ENOTDIR, so the link
        // is looked for first to give the right reason.
        if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode))
            folder.refuse(ELOOP, "is a symbolic link");
        else if (failure == ENOTDIR)
            folder.refuse(ENOTDIR, "is not a folder");
        else if (failure == ENOENT)
            folder.refuse(ENOENT, "does not exist");
        else
            folder.refuse(failure, std::string("cannot be opened: ") + std::strerror(failure));
        return folder;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Kept before close, which may change errno.
        const int failure = errno;
        ::close(fd);
        folder.refuse(failure, std::string("cannot be read: ") + std::strerror(failure));
        return folder;
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        folder.refuse(EACCES, "belongs to user " + std::to_string(info.st_uid) + ", not to this user (" +
                                  std::to_string(::geteuid()) + ")");
        return folder;
    }
    if ((info.st_mode & 077) != 0) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        folder.refuse(EACCES, std::string("is open to its group or others (mode ") + mode +
                                  "); only its owner may have access (mode 0700)");
        return folder;
    }
    // From here the object owns the descriptor; each refusal above had to close it first.
    folder.m_descriptor = fd;
    return folder;
}

// Records the error and builds a sentence around why, which therefore has to continue "the
// run-time folder <path>". m_path must be set before the call.
RuntimeFolder& RuntimeFolder::refuse(int error, const std::string& why) {
    m_error = error;
    m_failure = "the run-time folder " + m_path + " " + why;
    return *this;
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
RuntimeFolder::RuntimeFolder(RuntimeFolder&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_error(other.m_error),
      m_path(std::move(other.m_path)), m_failure(std::move(other.m_failure)) {}

RuntimeFolder& RuntimeFolder::operator=(RuntimeFolder&& other) noexcept {
    // In a self-move the descriptor would be closed and its stale number kept.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_error = other.m_error;
        m_path = std::move(other.m_path);
        m_failure = std::move(other.m_failure);
    }
    return *this;
}

RuntimeFolder::~RuntimeFolder() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

} // namespace DidaruzuDovodoro::OSIL
