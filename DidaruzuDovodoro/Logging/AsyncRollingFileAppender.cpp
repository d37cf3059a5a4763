// The rolling log file over POSIX file calls.
#include "DidaruzuDovodoro/Logging/AsyncRollingFileAppender.h"

#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"
#include "DidaruzuDovodoro/Logging/LogLineFormat.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace DidaruzuDovodoro {

namespace {
// On POSIX a backslash is an ordinary file name character, so without the replacement
// "logs\host.log" would name one file in the current directory; here it becomes "logs/host.log".
std::string toPosixPath(const std::wstring& name) {
    std::string path = OSIL::narrow(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}
} // namespace

AsyncRollingFileAppender::AsyncRollingFileAppender(const std::wstring& fileName, uint32_t maxFileSize,
                                                   uint32_t maxBackupCount, bool writeThrough)
    : AsyncAppenderBase(3000), m_fileName(toPosixPath(fileName)), m_maxFileSize(maxFileSize),
      m_maxBackupCount(std::min(maxBackupCount, MAX_BACKUP_COUNT)), m_writeThrough(writeThrough) {
    // Rolling comes before opening, while m_fd is still -1, so each start moves the previous run's
    // file to a backup and begins with a new one.
    rollOver();
    setName(L"AsyncRollingFileAppender");
    initializeLogFile();
}

AsyncRollingFileAppender::~AsyncRollingFileAppender() {
    // close() must come first: an event handled after closeLogFile() would find m_fd below 0 and
    // open the file again.
    close();
    closeLogFile();
}

std::string AsyncRollingFileAppender::backupName(uint32_t index) const {
    return m_fileName + "." + std::to_string(index);
}

void AsyncRollingFileAppender::initializeLogFile(bool quiet) {
    if (m_fd >= 0) {
        writeConsoleLine("RollingFileAppender openLogFile - outputFile is NOT invalid!");
        throw std::runtime_error(
            "AsyncRollingFileAppender::initializeLogFile attempted to initialize already-opened logfile");
    }
    // O_APPEND puts each write at the end of the file, O_CLOEXEC keeps the descriptor out of
    // programs started by exec, and O_DSYNC makes each write wait until its data is on storage.
    const int flags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | (m_writeThrough ? O_DSYNC : 0);
    const int fd = ::open(m_fileName.c_str(), flags, 0644);
    if (fd < 0) {
        const uint32_t error = OSIL::lastOsError(m_fileName);
        const OSIL::OsReason reason = OSIL::getLastOsReason();
        if (!quiet) {
            writeConsoleLine(OSIL::withOsReason(
                fmt::format("AsyncRollingFileAppender: CreateFile failed. Last error: {}", error), reason));
        }
        throw std::runtime_error(OSIL::withOsReason(
            "AsyncRollingFileAppender::initializeLogFile failed to open log file", reason));
    }
    struct stat st {};
    // The file is not truncated, so if the rename in rollOver() failed, the old content stays and
    // its size counts towards the limit.
    m_fileSize = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // Set last, so a throw above leaves m_fd at -1, which append() takes as the sign to try again.
    m_fd = fd;
}

void AsyncRollingFileAppender::closeLogFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void AsyncRollingFileAppender::rollOver() {
    const uint32_t n = m_maxBackupCount;
    const std::string target = backupName(n >= 2 ? 1 : n);
    if (n >= 2) {
        // Works from the highest index down so that no backup is overwritten before it has moved.
        // With n = 3, F.3 is deleted, F.2 becomes F.3, F.1 becomes F.2, and after the loop F
        // becomes F.1. With n = 1 the loop is skipped and F replaces F.1. Results are ignored
        // because gaps in the sequence are normal.
        for (uint32_t i = n - 1; i >= 1; --i) {
            const std::string from = backupName(i);
            const std::string to = backupName(i + 1);
            ::unlink(to.c_str());
            ::rename(from.c_str(), to.c_str());
        }
    }
    ::unlink(target.c_str());
    ::rename(m_fileName.c_str(), target.c_str());
}

void AsyncRollingFileAppender::append(const LoggingEvent& event) {
    if (m_fd < 0) {
        // The reopen after a roll failed: try again, losing this event when it fails again.
        try {
            initializeLogFile(m_reopenFailed);
            m_reopenFailed = false;
        } catch (const std::runtime_error&) {
            m_reopenFailed = true;
            return;
        }
    }
    // Lines are collected and written together at the end of the worker's batch; the size is
    // tested per line as if each had been written, so a roll still follows the line that
    // crossed the limit.
    const size_t before = m_output.size();
    appendLogFileLine(m_output, event);
    // With a limit of 1000 and a size of 900, a line of 150 bytes gives 1050: the line still goes
    // to the old file, then the roll follows. A size of exactly 1000 does not roll.
    m_fileSize += m_output.size() - before;
    if (m_fileSize > m_maxFileSize) {
        // The collected lines belong to the old file and must go out before it is closed;
        // writeOutput() discards them when m_fd is below 0.
        writeOutput();
        closeLogFile();
        rollOver();
        try {
            initializeLogFile();
        } catch (const std::runtime_error&) {
            m_reopenFailed = true;
        }
    } else if (m_output.size() >= OUTPUT_LIMIT) {
        // Bounds the memory a long batch can take.
        writeOutput();
    }
}

void AsyncRollingFileAppender::endOfBatch() {
    writeOutput();
}

void AsyncRollingFileAppender::writeOutput() {
    const char* p = m_output.data();
    size_t left = m_output.size();
    while (left > 0 && m_fd >= 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n <= 0) {
            // A signal arrived before anything was written, so the same bytes are tried again; a
            // partial write continues at the first unwritten byte.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break; // write errors are ignored; what was not written does not count
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // append() has already counted these bytes. If 200 were collected at a file size of 1000 and
    // only 150 were written, 1200 goes back to 1150.
    m_fileSize -= std::min<uint64_t>(m_fileSize, left);
    m_output.clear();
    // clear() keeps the capacity, so after an unusually large batch (over 256 KiB) the swap gives
    // the memory back.
    if (m_output.capacity() > 4 * OUTPUT_LIMIT) {
        std::string().swap(m_output);
    }
}

} // namespace DidaruzuDovodoro
