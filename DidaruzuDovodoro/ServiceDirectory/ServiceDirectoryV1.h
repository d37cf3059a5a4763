// The service directory interface: services registered by name, looked up as weak references.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {

// The directory never owns a service: providers keep them alive and deregister them before their
// library is unloaded. Any thread may call it.
class ServiceDirectoryV1 {
public:
    ServiceDirectoryV1(const ServiceDirectoryV1&) = default;
    virtual ~ServiceDirectoryV1() = default;

    // Throws std::runtime_error when the name is already registered; the first entry stays.
    virtual void registerService(const std::wstring& name, std::shared_ptr<Service> service) = 0;
    // Removes every name of this service object (and every expired entry); returns how many names
    // of the service were removed.
    virtual unsigned long deregisterService(std::shared_ptr<Service> service) = 0;
    // 1 when the name was registered, else 0.
    virtual unsigned long deregisterServiceName(const std::wstring& name) = 0;
    // Empty when nothing is registered under the name or the service has gone; never throws.
    virtual std::weak_ptr<Service> lookupService(const std::wstring& name) = 0;
    // One-way start-up gates; each throws std::runtime_error when opened a second time.
    virtual void allowModuleServiceRegistration() = 0;
    virtual void allowModuleServiceLookup() = 0;

protected:
    ServiceDirectoryV1() = default;
    ServiceDirectoryV1& operator=(const ServiceDirectoryV1&) = default;
};

} // namespace DidaruzuDovodoro
