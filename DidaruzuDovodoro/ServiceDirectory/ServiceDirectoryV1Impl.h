// The process's one service directory: a weak-reference table with the host's start-up gates.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

class Logger;
class LoggerRegistryServiceV1;

// Orders wide text as the sequence of its UTF-16 code units, so that names sort the same on every
// platform whatever the width of wchar_t.
struct Utf16OrdinalLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const noexcept;
};

// Every operation runs under one lock; no logger, service or deleter code runs while it is held,
// so those may call back into the directory.
class ServiceDirectoryV1Impl : public ServiceDirectoryV1 {
public:
    // Looked up often and may be absent (the RFID scanner's interface service): its registration
    // and its misses stay out of the log.
    static constexpr const wchar_t* QUIET_SERVICE_NAME = L"RfidScannerInterfaceServiceV1";

    // Gets the logger "ServiceDirectoryV1" from the registry, then registers the registry itself
    // under loggerRegistryName (the host passes "DidaruzuDovodoro::LoggerRegistryServiceV1").
    ServiceDirectoryV1Impl(const std::wstring& loggerRegistryName,
                           std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry);
    ~ServiceDirectoryV1Impl() override;

    void registerService(const std::wstring& name, std::shared_ptr<Service> service) override;
    unsigned long deregisterService(std::shared_ptr<Service> service) override;
    unsigned long deregisterServiceName(const std::wstring& name) override;
    std::weak_ptr<Service> lookupService(const std::wstring& name) override;
    void allowModuleServiceRegistration() override;
    void allowModuleServiceLookup() override;

    // All registration strings in table order; replaces the vector's content.
    virtual void listAvailServices(std::vector<std::wstring>& names) const;
    virtual unsigned long serviceCount() const;

private:
    void addService(const std::wstring& name, const std::shared_ptr<Service>& service);

    mutable OSIL::Mutex m_mutex;
    std::map<std::wstring, std::weak_ptr<Service>, Utf16OrdinalLess> m_services;
    std::shared_ptr<Logger> m_logger;
    // Names registered before the registration gate opened: the host's own services.
    std::set<std::wstring, Utf16OrdinalLess> m_coreServices;
    std::atomic<bool> m_moduleRegistrationAllowed{false};
    std::atomic<bool> m_moduleLookupAllowed{false};
};

} // namespace DidaruzuDovodoro
