// The task-runner module's phases: the service made at configure, registered, initialised over the
// persistent folder, deregistered and shut down.
#include "LoadableModules/TaskRunner/Service/TaskRunnerModule.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipFile.h"
#include "LoadableModules/TaskRunner/Runner/TaskRunnerImpl.h"
#include "LoadableModules/TaskRunner/Service/TaskRunnerServiceV1Impl.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include <limits>
#include <stdexcept>

TaskRunnerModule::TaskRunnerModule()
    : m_maxPackageEntryBytes(DidaruzuDovodoro::ZipFile::DEFAULT_MAX_ENTRY_BYTES),
      m_maxPackageBytes(DidaruzuDovodoro::ZipFile::DEFAULT_MAX_TOTAL_BYTES) {}

TaskRunnerModule::~TaskRunnerModule() = default;

void TaskRunnerModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    m_logger = getLogger();
    logInfo(L"> TaskRunnerModule::configure()");
    m_service = std::make_shared<TaskRunnerServiceV1Impl>(m_logger);
    readPackageSizeLimits(configItems);
    clearFoldersAfterNewConfiguration();
    logInfo(L"< TaskRunnerModule::configure()");
}

void TaskRunnerModule::clearFoldersAfterNewConfiguration() {
    BRONTHEIM_LOG(logger(), debug,
                  std::wstring(L"Acquiring environment service") +
                      DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
    auto environment = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::EnvironmentServiceV1>(
        getServiceDirectory(), DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
    if (!environment) {
        logWarn(L"No environment service in TaskRunnerModule::configure");
        return;
    }
    std::wstring updated;
    environment->getValue(L"ConfigFileHasBeenUpdated", updated);
    if (updated != L"true")
        return;
    const std::wstring persistentDir = getPersistentDir();
    const std::wstring nonPersistentDir = getNonPersistentDir();
    logInfo(L"The config file has been updated; Clearing temp files");
    logInfo(L"Deleting persistent: " + persistentDir);
    logInfo(L"Deleting non-persistent: " + nonPersistentDir);
    DidaruzuDovodoro::OSIL::deleteDirectoryTree(persistentDir);
    DidaruzuDovodoro::OSIL::deleteDirectoryTree(nonPersistentDir);
}

void TaskRunnerModule::readPackageSizeLimits(const std::map<std::wstring, std::wstring>& configItems) {
    m_maxPackageEntryBytes = readByteCount(configItems, MAX_PACKAGE_ENTRY_BYTES_SETTING,
                                           DidaruzuDovodoro::ZipFile::DEFAULT_MAX_ENTRY_BYTES);
    m_maxPackageBytes = readByteCount(configItems, MAX_PACKAGE_BYTES_SETTING,
                                      DidaruzuDovodoro::ZipFile::DEFAULT_MAX_TOTAL_BYTES);
}

// Decimal digits only, within 64 bits; anything else keeps the fallback, with a warning.
uint64_t TaskRunnerModule::readByteCount(const std::map<std::wstring, std::wstring>& configItems,
                                         const wchar_t* name, uint64_t fallback) {
    const auto item = configItems.find(name);
    if (item == configItems.end())
        return fallback;
    const std::wstring& text = item->second;
    uint64_t value = 0;
    bool valid = !text.empty();
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            valid = false;
            break;
        }
        const uint64_t digit = static_cast<uint64_t>(c - L'0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            valid = false;
            break;
        }
        value = value * 10 + digit;
    }
    if (valid)
        return value;
    logWarn(std::wstring(L"Ignoring the setting ") + name + L" \"" + text +
            L"\": not a decimal number of bytes; using " + std::to_wstring(fallback));
    return fallback;
}

void TaskRunnerModule::registerServices() {
    logInfo(L"> TaskRunnerModule::registerServices()");
    const auto& directory = getServiceDirectory();
    if (!directory)
        logWarn(L"No service directory available - not registering services");
    else if (m_service) // none without configure
        directory->registerService(TaskRunnerServiceV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<TaskRunnerServiceV1>(m_service));
    logInfo(L"< TaskRunnerModule::registerServices()");
}

void TaskRunnerModule::initialize() {
    logInfo(L"> TaskRunnerModule::initialize()");
    const auto& directory = getServiceDirectory();
    if (!directory)
        throw std::runtime_error("TaskRunnerModule::initialize: Service directory not found");
    if (m_service) { // none without configure
        m_service->init(getPersistentDir(), directory);
        if (auto runner = std::dynamic_pointer_cast<TaskRunnerImpl>(m_service->runnerContext()))
            runner->setPackageSizeLimits(m_maxPackageEntryBytes, m_maxPackageBytes);
    }
    logInfo(L"< TaskRunnerModule::initialize()");
}

unsigned long TaskRunnerModule::run() {
    return 0;
}

void TaskRunnerModule::shutdown() {
    logInfo(L"> TaskRunnerModule::shutdown()");
    if (m_service) {
        if (const auto& directory = getServiceDirectory())
            directory->deregisterService(std::static_pointer_cast<TaskRunnerServiceV1>(m_service));
        else
            logWarn(L"No service directory available - can not deregister task runner service");
        m_service->shutdown();
        m_service.reset();
    }
    logInfo(L"< TaskRunnerModule::shutdown()");
}

// The logger taken at configure; before it, the host's (a shutdown without configure still logs).
const std::shared_ptr<DidaruzuDovodoro::Logger>& TaskRunnerModule::logger() const {
    return m_logger ? m_logger : getLogger();
}

void TaskRunnerModule::logInfo(const std::wstring& text) {
    BRONTHEIM_LOG(logger(), info, text);
}

void TaskRunnerModule::logWarn(const std::wstring& text) {
    BRONTHEIM_LOG(logger(), warn, text);
}
