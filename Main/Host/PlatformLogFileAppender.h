// The holder of a rolling log file in the log folder: the host's "BrontheimVoice.log", or the log
// of a tool that runs the host's services ("bvtask.log"), so that a tool never rolls the log a
// host on the same data root holds open. Created, replaced and removed as the logging parameters
// of the configuration say.
#pragma once

#include "Main/Host/ProgramFiles.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {

class AppenderRegistryServiceV1;
class AsyncRollingFileAppender;
class StartupLog;

// Throws OSIL::FilesystemError, once and plainly, unless the log folder can be written (a read-only
// data root, another user's folder): "cannot write the log folder <folder> (<reason>), so the last
// run's <lastRunFile> cannot be backed up nor this run's console output kept there".
void requireWritableLogFolder(const std::wstring& folder, const std::wstring& lastRunFile);

class PlatformLogFileAppender {
public:
    static constexpr uint32_t DEFAULT_MAX_FILE_SIZE = 524200;
    static constexpr uint32_t DEFAULT_MAX_BACKUP_FILES = 2;

    // fileName: the file's name in the location folder, also the appender's name.
    explicit PlatformLogFileAppender(std::shared_ptr<AppenderRegistryServiceV1> loggingServices,
                                     std::wstring fileName = HOST_LOG_FILE_NAME);
    ~PlatformLogFileAppender();
    PlatformLogFileAppender(const PlatformLogFileAppender&) = delete;
    PlatformLogFileAppender& operator=(const PlatformLogFileAppender&) = delete;

    // Reads "LoggingMaxFileSize", "LoggingMaxBackupFiles", "LoggingThreshold" and
    // "LoggingLocation"; when any differs from the current settings, the appender is replaced
    // (or removed when the threshold is "OFF"). Throws when the location cannot be created.
    void refresh();
    // Closes and unregisters the appender, if any.
    void stop();
    // The lines kept since the start: the first appender made receives them ahead of its own.
    void setStartupLog(std::shared_ptr<StartupLog> startupLog) { m_startupLog = std::move(startupLog); }

    uint32_t getMaxFileSize() const { return m_maxFileSize; }
    uint32_t getMaxBackupFiles() const { return m_maxBackupFiles; }
    const std::wstring& getLocation() const { return m_location; }
    const std::wstring& getThreshold() const { return m_threshold; }
    std::shared_ptr<AsyncRollingFileAppender> getAppender() const { return m_appender; }

private:
    const std::wstring m_fileName;
    uint32_t m_maxFileSize;
    uint32_t m_maxBackupFiles;
    std::wstring m_location; // ends with a separator
    std::wstring m_threshold;
    std::shared_ptr<AppenderRegistryServiceV1> m_loggingServices;
    std::shared_ptr<AsyncRollingFileAppender> m_appender;
    std::shared_ptr<StartupLog> m_startupLog;
};

} // namespace DidaruzuDovodoro
