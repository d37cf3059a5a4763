// The module object of NUVOM_TaskRunner: makes the one task-runner service, registers it, has it
// initialise itself, and shuts it down; wipes the module's folders after a new configuration file.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TaskRunnerServiceV1Impl;

class TaskRunnerModule : public DidaruzuDovodoro::InProcessModule {
public:
    // Module settings bounding what a package's entries claim, in decimal bytes (0 lifts a bound).
    static constexpr const wchar_t* MAX_PACKAGE_ENTRY_BYTES_SETTING = L"MaxPackageEntryBytes";
    static constexpr const wchar_t* MAX_PACKAGE_BYTES_SETTING = L"MaxPackageBytes";

    TaskRunnerModule();
    // Releases the service, then the logger.
    ~TaskRunnerModule() override;
    TaskRunnerModule(const TaskRunnerModule&) = delete;
    TaskRunnerModule& operator=(const TaskRunnerModule&) = delete;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    // Throws std::runtime_error without a service directory.
    void initialize() override;
    unsigned long run() override;
    void shutdown() override;

private:
    void readPackageSizeLimits(const std::map<std::wstring, std::wstring>& configItems);
    uint64_t readByteCount(const std::map<std::wstring, std::wstring>& configItems, const wchar_t* name,
                           uint64_t fallback);
    void clearFoldersAfterNewConfiguration();
    const std::shared_ptr<DidaruzuDovodoro::Logger>& logger() const;
    void logInfo(const std::wstring& text);
    void logWarn(const std::wstring& text);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<TaskRunnerServiceV1Impl> m_service;
    uint64_t m_maxPackageEntryBytes;
    uint64_t m_maxPackageBytes;
};
