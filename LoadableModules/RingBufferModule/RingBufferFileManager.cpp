// The numbered files of the ring-buffer service: index choice, crash-safe creation and copies,
// listing and removal.
#include "LoadableModules/RingBufferModule/RingBufferFileManager.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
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

// Turns log lines or an existing file into the first free numbered file of a prefix. createFile
// and addFile take the same path: makeTemporary opens a temporary file, the content goes into it,
// and publish then tries indexes from 1 upwards until one can be claimed. Creating, adding,
// listing and removing hold m_mutex from start to end, while makeTemporary and publish rely on
// their caller holding it. The mutex is not recursive, so code under the lock must not call
// another locking method.
constexpr size_t WRITE_CHUNK = 64 * 1024;

// The messages' bytes, a piece at a time, into file; false when a write failed.
bool writeMessages(OSIL::IncomingFile& file, const std::list<std::wstring>& messages,
                   const RingBufferFileManager& manager) {
    // Gathers short lines into larger writes. The size is tested after appending, so a piece can
    // exceed WRITE_CHUNK by part of a line.
    std::string pending;
    pending.reserve(WRITE_CHUNK);
    for (const std::wstring& message : messages) {
        pending += manager.encodeLine(message);
        if (pending.size() >= WRITE_CHUNK) {
            if (!file.write(pending.data(), pending.size()))
                return false;
            pending.clear();
        }
    }
    // Writes the rest; for an empty list this is a write of zero bytes, and its result still
    // decides.
    return file.write(pending.data(), pending.size());
}

} // namespace

RingBufferFileManager::RingBufferFileManager(std::wstring directory,
                                             std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                             uint32_t maxFileIndex, uint32_t maxMessageLength)
    : m_maxFileIndex(maxFileIndex), m_maxMessageLength(maxMessageLength), m_directory(std::move(directory)),
      m_spLogger(std::move(logger)) {
    // 9999 is the largest index that the four-digit padding in fileName covers. Both range checks
    // run before the sweep, so rejected arguments leave the directory untouched.
    if (maxFileIndex == 0 || maxFileIndex > 9999)
        throw std::invalid_argument("illegal range for maximum index");
    if (maxMessageLength == 0 || maxMessageLength == UINT32_MAX)
        throw std::invalid_argument("illegal range for maximum string length");
    // What writers killed while writing left; never a numbered file.
    OSIL::removeAtomicWriteLeftovers(m_directory.empty() ? L"." : m_directory);
}

// Nothing is put between directory and prefix, so the directory must end with its own separator.
// With a maximum of 99, prefix "log" and index 7 give "log07.logfile".
std::wstring RingBufferFileManager::fileName(const std::wstring& prefix, uint32_t index) const {
    const size_t width = m_maxFileIndex > 999 ? 4 : m_maxFileIndex > 99 ? 3 : m_maxFileIndex > 9 ? 2 : 1;
    std::wstring number = std::to_wstring(index);
    // Without this test the unsigned subtraction would wrap for a number longer than the width.
    if (number.size() < width)
        number.insert(0, width - number.size(), L'0');
    return m_directory + prefix + number + L".logfile";
}

// An empty message adds no bytes at all, not even a line end.
std::string RingBufferFileManager::encodeLine(const std::wstring& message) const {
    if (message.empty())
        return {};
    std::wstring text = message;
    // A tab, for example, becomes a dot; line breaks inside the message stay.
    for (wchar_t& c : text) {
        if (c < 32 && c != L'\r' && c != L'\n')
            c = L'.';
    }
    std::string bytes = OSIL::narrow(text);
    // The limit counts bytes after narrowing and leaves out the line end: a limit of 512 allows
    // 514 bytes per message.
    if (bytes.size() > m_maxMessageLength)
        bytes.resize(m_maxMessageLength);
    bytes += "\r\n";
    return bytes;
}

// Index 1 merely supplies a path to create from; publish chooses the real index later.
OSIL::IncomingFile RingBufferFileManager::makeTemporary(const std::wstring& prefix) {
    if (!m_directory.empty() && !OSIL::createDirectory(m_directory))
        throw std::runtime_error("Cannot create dir '" + OSIL::narrow(m_directory) + "'; error " +
                                 std::to_string(errno));
    OSIL::IncomingFile file = OSIL::IncomingFile::create(OSIL::nativePath(fileName(prefix, 1)));
    if (!file)
        throw std::runtime_error("unable to create and open new file");
    return file;
}

// The lowest gap wins: with 01 and 03 present the new file becomes 02, so a higher index does not
// mean a newer file.
unsigned int RingBufferFileManager::publish(OSIL::IncomingFile& file, const std::wstring& prefix) {
    for (uint32_t index = 1; index <= m_maxFileIndex; ++index) {
        const std::wstring name = fileName(prefix, index);
        const std::string path = OSIL::nativePath(name);
        // This test only spares a commit attempt; the claim itself is decided by commitAsNew.
        if (::access(path.c_str(), F_OK) == 0) {
            BRONTHEIM_LOG(m_spLogger, debug, L"Skipping File '" + name + L"' Already in use");
            continue;
        }
        // Passes the last path component; without a slash, npos + 1 is 0 and the whole path is
        // used.
        if (file.commitAsNew(path.substr(path.rfind('/') + 1)))
            return index;
        // A file object that tests false after the failed commit cannot be tried at another index,
        // so the search ends.
        if (!file)
            throw std::runtime_error("unable to create and open new file");
        // Taken meanwhile by another process: try the next index.
    }
    // Old files are not recycled; one must be removed before this prefix can get another.
    throw std::runtime_error("file index overflow");
}

unsigned int RingBufferFileManager::createFile(const std::wstring& prefix,
                                               const std::list<std::wstring>& messages) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BRONTHEIM_LOG(m_spLogger, debug, L"Creating file based on prefix'" + prefix + L"'");
    OSIL::IncomingFile file = makeTemporary(prefix);
    if (!writeMessages(file, messages, *this))
        throw std::runtime_error("unable to write data to file");
    const unsigned int index = publish(file, prefix);
    BRONTHEIM_LOG(m_spLogger, debug, L"Creating file '" + fileName(prefix, index) + L"'");
    return index;
}

unsigned int RingBufferFileManager::addFile(const std::wstring& sourcePath, const std::wstring& prefix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BRONTHEIM_LOG(m_spLogger, debug, L"Adding file based on prefix'" + prefix + L"'");
    // Opened before the temporary file, so an unreadable source fails without creating anything.
    const int source = ::open(OSIL::nativePath(sourcePath).c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        throw std::runtime_error("unable to copy file '" + OSIL::narrow(sourcePath) + "'");
    OSIL::IncomingFile file;
    // The descriptor is a plain int, so it has to be closed by hand before the exception travels
    // on.
    try {
        file = makeTemporary(prefix);
    } catch (...) {
        ::close(source);
        throw;
    }
    std::vector<char> chunk(WRITE_CHUNK);
    bool copied = true;
    for (;;) {
        const ssize_t n = ::read(source, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the source, a negative count a read error.
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        if (!file.write(chunk.data(), static_cast<size_t>(n))) {
            copied = false;
            break;
        }
    }
    ::close(source);
    if (!copied)
        throw std::runtime_error("unable to copy file '" + OSIL::narrow(sourcePath) + "'");
    const unsigned int index = publish(file, prefix);
    BRONTHEIM_LOG(m_spLogger, debug, L"Adding file '" + fileName(prefix, index) + L"'");
    return index;
}

int RingBufferFileManager::listFiles(const std::wstring& prefix, std::list<std::wstring>& list) {
    std::lock_guard<std::mutex> lock(m_mutex);
    list.clear();
    std::vector<std::wstring> names;
    // The pattern accepts anything after the prefix, so "a" also finds the files of "ab".
    OSIL::getDirectoryListing(m_directory.empty() ? L"." : m_directory, names, prefix + L"*.logfile");
    // Zero padding makes text order equal index order for names of one width.
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names)
        list.push_back(m_directory + name);
    return static_cast<int>(list.size());
}

// Expects a path as listFiles returns it; the directory is not prepended. False when unlink fails,
// as for a missing file.
bool RingBufferFileManager::removeFile(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BRONTHEIM_LOG(m_spLogger, debug, L"Removing File '" + path + L"'");
    return ::unlink(OSIL::nativePath(path).c_str()) == 0;
}
