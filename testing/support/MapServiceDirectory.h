// A service directory for tests: services by name in a map, kept alive by it, nothing logged.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"

#include <map>
#include <memory>
#include <string>

namespace testsupport {

// Registration, removal and lookup share one public map without a lock, so threads using it must
// be serialised.
class MapServiceDirectory : public DidaruzuDovodoro::ServiceDirectoryV1 {
public:
    void registerService(const std::wstring& name,
                         std::shared_ptr<DidaruzuDovodoro::Service> service) override {
        // A name already present has its service replaced.
        services[name] = std::move(service);
    }
    unsigned long deregisterService(std::shared_ptr<DidaruzuDovodoro::Service> service) override {
        // Matches by pointer: a service registered under two names loses both entries and gives 2.
        return std::erase_if(services, [&](const auto& entry) { return entry.second == service; });
    }
    unsigned long deregisterServiceName(const std::wstring& name) override { return services.erase(name); }
    std::weak_ptr<DidaruzuDovodoro::Service> lookupService(const std::wstring& name) override {
        const auto it = services.find(name);
        // The result is weak, so a found service can expire after it is deregistered.
        return it == services.end() ? std::weak_ptr<DidaruzuDovodoro::Service>() : it->second;
    }
    // Registration and lookup work here without either of these calls.
    void allowModuleServiceRegistration() override {}
    void allowModuleServiceLookup() override {}

    std::map<std::wstring, std::shared_ptr<DidaruzuDovodoro::Service>> services;
};

} // namespace testsupport
