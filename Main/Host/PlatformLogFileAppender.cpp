// The rolling log file holder of the host or of a tool.
#include "Main/Host/PlatformLogFileAppender.h"

#include "DidaruzuDovodoro/Logging/AppenderRegistryServiceV1.h"
#include "DidaruzuDovodoro/Logging/AsyncRollingFileAppender.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Host/HostAppenders.h"
#include "Main/Host/HostConfigReading.h"
#include "Main/Host/StartupLog.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace DidaruzuDovodoro {

namespace {

std::wstring withSeparator(std::wstring folder) {
    // An empty location stands for the log folder.
    if (folder.empty())
        return OSIL::getLogDirectory();
    if (folder.back() != L'/' && folder.back() != L'\\')
        folder += L'/';
    return folder;
}

} // namespace

void requireWritableLogFolder(const std::wstring& folder, const std::wstring& lastRunFile) {
    if (::access(OSIL::nativePath(folder).c_str(), W_OK) == 0)
        return;
    throw OSIL::FilesystemError("cannot write the log folder " + OSIL::narrow(folder) + " (" +
                                std::strerror(errno) + "), so the last run's " + OSIL::narrow(lastRunFile) +
                                " cannot be backed up nor this run's console output kept there");
}

PlatformLogFileAppender::PlatformLogFileAppender(std::shared_ptr<AppenderRegistryServiceV1> loggingServices,
                                                 std::wstring fileName)
    : m_fileName(std::move(fileName)), m_maxFileSize(DEFAULT_MAX_FILE_SIZE),
      m_maxBackupFiles(DEFAULT_MAX_BACKUP_FILES), m_location(OSIL::getLogDirectory()), m_threshold(L"OFF"),
      m_loggingServices(std::move(loggingServices)) {}

PlatformLogFileAppender::~PlatformLogFileAppender() {
    stop();
}

void PlatformLogFileAppender::refresh() {
    uint32_t maxFileSize = m_maxFileSize;
    uint32_t maxBackupFiles = m_maxBackupFiles;
    std::wstring threshold = m_threshold;
    std::wstring location = m_location;
    HostConfig::readInt(L"LoggingMaxFileSize", maxFileSize);
    HostConfig::readInt(L"LoggingMaxBackupFiles", maxBackupFiles);
    HostConfig::readString(L"LoggingThreshold", threshold);
    HostConfig::readString(L"LoggingLocation", location);
    threshold = HostConfig::normaliseThreshold(threshold);
    location = withSeparator(location);

    if (maxFileSize == m_maxFileSize && maxBackupFiles == m_maxBackupFiles && threshold == m_threshold &&
        location == m_location)
        return;

    stop();
    OSIL::createDirectory(location);
    if (threshold != L"OFF") {
        auto appender = std::make_shared<AsyncRollingFileAppender>(location + m_fileName, maxFileSize,
                                                                   maxBackupFiles, true);
        HostAppenders::install(*m_loggingServices, appender, m_fileName.c_str(), threshold,
                               [this](AppenderBase& fresh) {
                                   if (m_startupLog && !m_startupLog->handedOver())
                                       m_startupLog->handOver(fresh);
                               });
        m_appender = appender;
    }
    m_maxFileSize = maxFileSize;
    m_maxBackupFiles = maxBackupFiles;
    m_threshold = threshold;
    m_location = location;
}

void PlatformLogFileAppender::stop() {
    if (m_appender)
        HostAppenders::uninstall(*m_loggingServices, std::move(m_appender));
}

} // namespace DidaruzuDovodoro
