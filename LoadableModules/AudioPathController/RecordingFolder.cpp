// Confined opening of recording files below the recordings folder.
#include "LoadableModules/AudioPathController/RecordingFolder.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace DidaruzuDovodoro::Audio {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

[[noreturn]] void fail(const std::wstring& relative, uint32_t error) {
    throw OSIL::FileCreationError("", error, OSIL::narrow(relative));
}

} // namespace

std::wstring getRecordingsDirectory() {
    return OSIL::getDataRoot() + L"Recordings/";
}

OSIL::IncomingFile openConfinedRecordingFile(const std::wstring& root, const std::wstring& relative) {
    if (!OSIL::isSafeRelativePath(relative))
        fail(relative, OSIL::OS_ERROR_ACCESS_DENIED);
    std::vector<std::string> parts = OSIL::splitPath(OSIL::narrow(relative));
    if (parts.empty())
        fail(relative, OSIL::OS_ERROR_ACCESS_DENIED);
    for (const std::string& part : parts) {
        if (part == ".")
            fail(relative, OSIL::OS_ERROR_ACCESS_DENIED);
    }
    // A name ending in a separator names a folder, not a file.
    const wchar_t last = relative.back();
    if (last == L'/' || last == L'\\')
        fail(relative, OSIL::OS_ERROR_ACCESS_DENIED);

    std::wstring rootDir = root;
    if (!rootDir.empty() && rootDir.back() != L'/')
        rootDir += L'/';
    OSIL::createDirectory(rootDir);
    Descriptor dir(::open(OSIL::nativePath(rootDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        fail(relative, OSIL::lastOsError());

    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (::mkdirat(dir.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST)
            fail(relative, OSIL::lastOsError());
        const int next =
            ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            fail(relative,
                 errno == ELOOP || errno == ENOTDIR ? OSIL::OS_ERROR_ACCESS_DENIED : OSIL::lastOsError());
        dir.reset(next);
    }
    // The file takes the name by a rename, which replaces a link rather than follow it; a name
    // that is a link is refused all the same.
    struct stat existing {};
    if (::fstatat(dir.get(), parts.back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(existing.st_mode))
            fail(relative, OSIL::OS_ERROR_ACCESS_DENIED);
        if (S_ISDIR(existing.st_mode))
            fail(relative, OSIL::osErrorFromErrno(EISDIR));
    }
    OSIL::IncomingFile file = OSIL::IncomingFile::createIn(dir.get(), parts.back(), {});
    if (!file)
        fail(relative, OSIL::osErrorFromErrno(OSIL::getLastOsReason().err));
    return file;
}

} // namespace DidaruzuDovodoro::Audio
