// The log file: UTF-8 lines appended by a worker thread, rolled to F.1 .. F.n past a size limit.
#pragma once

#include "DidaruzuDovodoro/Logging/AsyncAppenderBase.h"

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro {

class AsyncRollingFileAppender : public AsyncAppenderBase {
public:
    // Rolls the existing files, then opens a new one. Throws std::runtime_error
    // "AsyncRollingFileAppender::initializeLogFile failed to open log file" when it cannot.
    AsyncRollingFileAppender(const std::wstring& fileName, uint32_t maxFileSize, uint32_t maxBackupCount,
                             bool writeThrough);
    ~AsyncRollingFileAppender() override;

    // Formats one line; runs on the worker thread. The lines of a batch go out in one write.
    void append(const LoggingEvent& event) override;

    // Backup counts above this are treated as this many.
    static constexpr uint32_t MAX_BACKUP_COUNT = 9999;

protected:
    void endOfBatch() override;

private:
    void initializeLogFile(bool quiet = false);
    void closeLogFile();
    void rollOver();
    std::string backupName(uint32_t index) const;
    void writeOutput();

    // Collected lines are written once they reach this size, at the latest.
    static constexpr size_t OUTPUT_LIMIT = 64 * 1024;

    const std::string m_fileName; // UTF-8, '/' separators
    const uint32_t m_maxFileSize;
    const uint32_t m_maxBackupCount;
    const bool m_writeThrough;
    int m_fd = -1;
    // Size of the open file with the collected lines: read when it is opened, then advanced by
    // each line, which saves a size query per line (the worker is the file's only writer).
    uint64_t m_fileSize = 0;
    // Lines formatted but not yet written.
    std::string m_output;
    // A reopen after a roll failed; it is retried on the next event, reported only once.
    bool m_reopenFailed = false;
};

} // namespace DidaruzuDovodoro
