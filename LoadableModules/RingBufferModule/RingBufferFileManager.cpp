// The numbered files of the ring-buffer service: index choice, crash-safe creation and copies,
// listing and removal.
#include "LoadableModules/RingBufferModule/RingBufferFileManager.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr wchar_t TEMPORARY_PATTERN[] = L".ringbuffer-*.tmp";
constexpr size_t WRITE_CHUNK = 64 * 1024;

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Moves from to to unless to exists: 0, or the errno.
int moveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: a hard link fails as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// Closes and removes a temporary file when a creation does not complete.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~TemporaryFile() {
        closeFile();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // Syncs and closes; false when either failed.
    bool finish() {
        const bool synced = ::fsync(m_fd) == 0;
        return closeFile() && synced;
    }
    // The file has been moved away (or removed) by its new owner.
    void release() { m_path.clear(); }

private:
    bool closeFile() {
        if (m_fd < 0)
            return true;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        return closed;
    }
    int m_fd;
    std::string m_path;
};

} // namespace

RingBufferFileManager::RingBufferFileManager(std::wstring directory,
                                             std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                             uint32_t maxFileIndex, uint32_t maxMessageLength)
    : m_maxFileIndex(maxFileIndex), m_maxMessageLength(maxMessageLength), m_directory(std::move(directory)),
      m_spLogger(std::move(logger)) {
    if (maxFileIndex == 0 || maxFileIndex > 9999)
        throw std::invalid_argument("illegal range for maximum index");
    if (maxMessageLength == 0 || maxMessageLength == UINT32_MAX)
        throw std::invalid_argument("illegal range for maximum string length");
    // Left over by a process that ended while writing; never a numbered file.
    std::vector<std::wstring> stale;
    OSIL::getDirectoryListing(m_directory.empty() ? L"." : m_directory, stale, TEMPORARY_PATTERN);
    for (const std::wstring& name : stale)
        ::unlink(OSIL::nativePath(m_directory + name).c_str());
}

std::wstring RingBufferFileManager::fileName(const std::wstring& prefix, uint32_t index) const {
    const size_t width = m_maxFileIndex > 999 ? 4 : m_maxFileIndex > 99 ? 3 : m_maxFileIndex > 9 ? 2 : 1;
    std::wstring number = std::to_wstring(index);
    if (number.size() < width)
        number.insert(0, width - number.size(), L'0');
    return m_directory + prefix + number + L".logfile";
}

std::string RingBufferFileManager::encodeLine(const std::wstring& message) const {
    if (message.empty())
        return {};
    std::wstring text = message;
    for (wchar_t& c : text) {
        if (c < 32 && c != L'\r' && c != L'\n')
            c = L'.';
    }
    std::string bytes = OSIL::narrow(text);
    if (bytes.size() > m_maxMessageLength)
        bytes.resize(m_maxMessageLength);
    bytes += "\r\n";
    return bytes;
}

std::string RingBufferFileManager::makeTemporary(int& fd) {
    if (!m_directory.empty() && !OSIL::createDirectory(m_directory))
        throw std::runtime_error("Cannot create dir '" + OSIL::narrow(m_directory) + "'; error " +
                                 std::to_string(errno));
    std::string pattern = OSIL::nativePath(m_directory) + ".ringbuffer-XXXXXX.tmp";
    fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("unable to create and open new file");
    return pattern;
}

unsigned int RingBufferFileManager::publish(const std::string& temporary, const std::wstring& prefix) {
    for (uint32_t index = 1; index <= m_maxFileIndex; ++index) {
        const std::wstring name = fileName(prefix, index);
        const std::string path = OSIL::nativePath(name);
        if (::access(path.c_str(), F_OK) == 0) {
            BRONTHEIM_LOG(m_spLogger, debug, L"Skipping File '" + name + L"' Already in use");
            continue;
        }
        const int error = moveNoReplace(temporary, path);
        if (error == 0) {
            syncDirectory(OSIL::nativePath(m_directory.empty() ? L"." : m_directory));
            return index;
        }
        if (error != EEXIST)
            throw std::runtime_error("unable to create and open new file");
        // Taken meanwhile by another process: try the next index.
    }
    throw std::runtime_error("file index overflow");
}

unsigned int RingBufferFileManager::createFile(const std::wstring& prefix,
                                               const std::list<std::wstring>& messages) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BRONTHEIM_LOG(m_spLogger, debug, L"Creating file based on prefix'" + prefix + L"'");
    int fd = -1;
    std::string path = makeTemporary(fd);
    TemporaryFile file(fd, std::move(path));
    std::string pending;
    pending.reserve(WRITE_CHUNK);
    for (const std::wstring& message : messages) {
        pending += encodeLine(message);
        if (pending.size() >= WRITE_CHUNK) {
            if (!writeAll(file.fd(), pending.data(), pending.size()))
                throw std::runtime_error("unable to write data to file");
            pending.clear();
        }
    }
    if (!writeAll(file.fd(), pending.data(), pending.size()) || !file.finish())
        throw std::runtime_error("unable to write data to file");
    const unsigned int index = publish(file.path(), prefix);
    file.release();
    BRONTHEIM_LOG(m_spLogger, debug, L"Creating file '" + fileName(prefix, index) + L"'");
    return index;
}

unsigned int RingBufferFileManager::addFile(const std::wstring& sourcePath, const std::wstring& prefix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BRONTHEIM_LOG(m_spLogger, debug, L"Adding file based on prefix'" + prefix + L"'");
    const int source = ::open(OSIL::nativePath(sourcePath).c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        throw std::runtime_error("unable to copy file '" + OSIL::narrow(sourcePath) + "'");
    int fd = -1;
    std::string path;
    try {
        path = makeTemporary(fd);
    } catch (...) {
        ::close(source);
        throw;
    }
    TemporaryFile file(fd, std::move(path));
    std::vector<char> chunk(WRITE_CHUNK);
    bool copied = true;
    for (;;) {
        const ssize_t n = ::read(source, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        if (!writeAll(file.fd(), chunk.data(), static_cast<size_t>(n))) {
            copied = false;
            break;
        }
    }
    ::close(source);
    if (!copied || !file.finish())
        throw std::runtime_error("unable to copy file '" + OSIL::narrow(sourcePath) + "'");
    const unsigned int index = publish(file.path(), prefix);
    file.release();
    BRONTHEIM_LOG(m_spLogger, debug, L"Adding file '" + fileName(prefix, index) + L"'");
    return index;
}

int RingBufferFileManager::listFiles(const std::wstring& prefix, std::list<std::wstring>& list) {
    std::lock_guard<std::mutex> lock(m_mutex);
    list.clear();
    std::vector<std::wstring> names;
    OSIL::getDirectoryListing(m_directory.empty() ? L"." : m_directory, names, prefix + L"*.logfile");
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names)
        list.push_back(m_directory + name);
    return static_cast<int>(list.size());
}

bool RingBufferFileManager::removeFile(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BRONTHEIM_LOG(m_spLogger, debug, L"Removing File '" + path + L"'");
    return ::unlink(OSIL::nativePath(path).c_str()) == 0;
}
