// The shutdown-time record file "logShutdownTime.log": "%lu" text, no line break.
#include "DidaruzuDovodoro/ServiceDirectory/ShutdownTime.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace DidaruzuDovodoro {

namespace {

ShutdownTimeRecord& processRecord() {
    static ShutdownTimeRecord record;
    return record;
}

} // namespace

ShutdownTimeRecord::ShutdownTimeRecord(std::wstring folder) : m_folder(std::move(folder)) {}

std::wstring ShutdownTimeRecord::path() const {
    try {
        const std::wstring folder = m_folder.empty() ? OSIL::getLogDirectory() : m_folder;
        if (folder.empty())
            return std::wstring();
        return folder + FILE_NAME;
    } catch (const std::exception&) {
        return std::wstring();
    }
}

bool ShutdownTimeRecord::read(unsigned long& milliseconds) {
    std::lock_guard<std::mutex> lock(m_readMutex);
    if (m_cache != 0) {
        milliseconds = m_cache;
        return true;
    }
    const std::wstring file = path();
    if (file.empty())
        return false;
    std::FILE* stream = std::fopen(OSIL::nativePath(file).c_str(), "r");
    if (stream == nullptr)
        return false;
    unsigned long value = 0;
    if (std::fscanf(stream, "%lu", &value) == 1)
        m_cache = value;
    std::fclose(stream);
    OSIL::deleteFile(file);
    milliseconds = m_cache;
    return m_cache != 0;
}

bool ShutdownTimeRecord::write(unsigned long milliseconds) const {
    const std::wstring file = path();
    if (file.empty())
        return false;
    // A new file written without a sync: the record only feeds a log line, and the next start
    // deletes it, which waits for the file system's journal when the file was synced just before.
    // Whatever is at the name (an unread record, a link) is replaced, never written through.
    const std::string native = OSIL::nativePath(file);
    ::unlink(native.c_str());
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const std::string text = fmt::format("{}", milliseconds);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && done == text.size() && !text.empty();
}

bool readShutdownTime(unsigned long& milliseconds) {
    return processRecord().read(milliseconds);
}

bool readShutdownTime(std::uint32_t& milliseconds) {
    unsigned long value = milliseconds;
    const bool found = processRecord().read(value);
    milliseconds = value > std::numeric_limits<std::uint32_t>::max()
                       ? std::numeric_limits<std::uint32_t>::max()
                       : static_cast<std::uint32_t>(value);
    return found;
}

bool writeShutdownTime(unsigned long milliseconds) {
    return processRecord().write(milliseconds);
}

} // namespace DidaruzuDovodoro
