// The holder of the host's rolling log file "BrontheimVoice.log": created, replaced and removed
// as the logging parameters of the configuration say.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {

class AppenderRegistryServiceV1;
class AsyncRollingFileAppender;
class StartupLog;

class PlatformLogFileAppender {
public:
    static constexpr uint32_t DEFAULT_MAX_FILE_SIZE = 524200;
    static constexpr uint32_t DEFAULT_MAX_BACKUP_FILES = 2;

    explicit PlatformLogFileAppender(std::shared_ptr<AppenderRegistryServiceV1> loggingServices);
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
    uint32_t m_maxFileSize;
    uint32_t m_maxBackupFiles;
    std::wstring m_location; // ends with a separator
    std::wstring m_threshold;
    std::shared_ptr<AppenderRegistryServiceV1> m_loggingServices;
    std::shared_ptr<AsyncRollingFileAppender> m_appender;
    std::shared_ptr<StartupLog> m_startupLog;
};

} // namespace DidaruzuDovodoro
