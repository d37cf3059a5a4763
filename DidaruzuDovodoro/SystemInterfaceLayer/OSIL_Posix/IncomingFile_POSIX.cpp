// The writer of arriving and recorded files: a temporary file in the target's folder, renamed over
// the target once whole.
#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace DidaruzuDovodoro::OSIL {

namespace {

bool isSingleComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The folder's path as a message names it, from the descriptor when the caller gave none.
std::string folderPathOf(int folder) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string(".");
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

IncomingFile IncomingFile::openIn(int folder, const std::string& folderPath, const std::string& name,
                                  const Options& options) {
    IncomingFile file;
    file.m_folder = folder;
    file.m_name = name;
    file.m_kept = !options.keptName.empty();
    file.m_sync = options.syncOnCommit;
    file.m_targetPath = joined(folderPath, name);
    if (file.m_kept) {
        file.m_tempName = options.keptName;
    } else {
        // tempPathBeside sweeps what dead writers left in the folder the first time.
        const std::string temp = tempPathBeside(joined(folderPath.empty() ? "." : folderPath, name));
        file.m_tempName = temp.substr(temp.rfind('/') + 1);
    }
    file.m_receivingPath = joined(folderPath, file.m_tempName);
    if (!isSingleComponent(file.m_tempName)) {
        osErrorFromErrno(EINVAL, file.m_receivingPath);
        file.close();
        return file;
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (file.m_kept ? O_TRUNC : O_EXCL);
    file.m_fd = ::openat(folder, file.m_tempName.c_str(), flags, static_cast<mode_t>(options.mode & 07777));
    if (file.m_fd < 0) {
        lastOsError(file.m_receivingPath);
        file.close();
    }
    return file;
}

IncomingFile IncomingFile::create(const std::string& target, const Options& options) {
    const std::string native = nativePath(target);
    const size_t slash = native.rfind('/');
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (!isSingleComponent(name)) {
        osErrorFromErrno(EISDIR, native);
        return {};
    }
    const std::string folderPath = slash == std::string::npos ? std::string()
                                   : slash == 0               ? std::string("/")
                                                              : native.substr(0, slash);
    const int folder =
        ::open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        lastOsError(folderPath.empty() ? "." : folderPath);
        return {};
    }
    return openIn(folder, folderPath, name, options);
}

IncomingFile IncomingFile::create(const std::string& target) {
    return create(target, Options{});
}

IncomingFile IncomingFile::createIn(int folder, const std::string& name, const Options& options) {
    if (!isSingleComponent(name)) {
        osErrorFromErrno(EINVAL, name);
        return {};
    }
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        lastOsError(name);
        return {};
    }
    return openIn(own, folderPathOf(own), name, options);
}

IncomingFile::IncomingFile(IncomingFile&& other) noexcept {
    *this = std::move(other);
}

IncomingFile& IncomingFile::operator=(IncomingFile&& other) noexcept {
    if (this != &other) {
        abandon();
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_folder = std::exchange(other.m_folder, -1);
        m_name = std::move(other.m_name);
        m_tempName = std::move(other.m_tempName);
        m_receivingPath = std::move(other.m_receivingPath);
        m_targetPath = std::move(other.m_targetPath);
        m_kept = other.m_kept;
        m_sync = other.m_sync;
    }
    return *this;
}

IncomingFile::~IncomingFile() {
    abandon();
    close();
}

bool IncomingFile::write(const void* data, size_t size) {
    if (m_fd < 0) {
        osErrorFromErrno(EBADF, m_receivingPath);
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            lastOsError(m_receivingPath);
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool IncomingFile::finishWriting(bool closeFile) {
    if (m_fd < 0) {
        osErrorFromErrno(EBADF, m_receivingPath);
        return false;
    }
    bool done = !m_sync || ::fsync(m_fd) == 0;
    int failure = errno;
    if (closeFile) {
        const bool closed = ::close(std::exchange(m_fd, -1)) == 0;
        if (done && !closed)
            failure = errno;
        done = done && closed;
    }
    if (!done) {
        abandon();
        osErrorFromErrno(failure, m_receivingPath);
    }
    return done;
}

void IncomingFile::placed() {
    if (m_sync)
        ::fsync(m_folder);
    m_tempName.clear();
    close();
}

bool IncomingFile::commit() {
    if (!finishWriting(true))
        return false;
    if (::renameat(m_folder, m_tempName.c_str(), m_folder, m_name.c_str()) != 0) {
        const int failure = errno;
        abandon();
        osErrorFromErrno(failure, m_targetPath);
        return false;
    }
    placed();
    return true;
}

bool IncomingFile::commitAsNew(const std::string& name) {
    const std::string path = joined(m_targetPath.substr(0, m_targetPath.size() - m_name.size()), name);
    if (!isSingleComponent(name)) {
        osErrorFromErrno(EINVAL, path);
        return false;
    }
    // Open until the name is taken: a taken name leaves the file to be tried under another.
    if (!finishWriting(false))
        return false;
    int failure = 0;
    if (::renameat2(m_folder, m_tempName.c_str(), m_folder, name.c_str(), RENAME_NOREPLACE) != 0) {
        failure = errno;
        if (failure == EINVAL || failure == ENOSYS) {
            failure = ::linkat(m_folder, m_tempName.c_str(), m_folder, name.c_str(), 0) == 0 ? 0 : errno;
            if (failure == 0)
                ::unlinkat(m_folder, m_tempName.c_str(), 0);
        }
    }
    if (failure == EEXIST) {
        osErrorFromErrno(EEXIST, path);
        return false;
    }
    if (failure != 0) {
        abandon();
        osErrorFromErrno(failure, path);
        return false;
    }
    placed();
    return true;
}

void IncomingFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_folder >= 0 && !m_tempName.empty())
        ::unlinkat(m_folder, m_tempName.c_str(), 0);
    m_tempName.clear();
    close();
}

void IncomingFile::abandon() {
    if (m_kept) {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_tempName.clear();
        close();
        return;
    }
    discard();
}

void IncomingFile::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_folder >= 0) {
        ::close(m_folder);
        m_folder = -1;
    }
}

} // namespace DidaruzuDovodoro::OSIL
