// The host's service selector over the service directory.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Main/ServiceSelector/ServiceSelectorV1.h"

#include <map>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {

// Any thread may call it. A lock guards the group table only: the directory and the services'
// activate and deactivate are called without it. Services destroyed meanwhile are skipped.
class ServiceSelectorV1Impl : public ServiceSelectorV1 {
public:
    // The host passes its service directory and the logger "ServiceSelector" (may be empty).
    ServiceSelectorV1Impl(std::shared_ptr<ServiceDirectoryV1> directory, std::shared_ptr<Logger> logger);
    ~ServiceSelectorV1Impl() override;

    ServiceSelectorV1Impl(const ServiceSelectorV1Impl&) = delete;
    ServiceSelectorV1Impl& operator=(const ServiceSelectorV1Impl&) = delete;

    void registerSelectableService(const std::wstring& group, const std::wstring& registration,
                                   std::shared_ptr<SelectableService> service) override;
    void activateServiceGroup(const std::wstring& group) override;
    void deactivateServiceGroup(const std::wstring& group) override;
    void deregisterServiceGroup(const std::wstring& group) override;

private:
    using Entries = std::map<std::wstring, std::weak_ptr<SelectableService>, Utf16OrdinalLess>;

    // A copy of the group's entries; false when there is no such group.
    bool findGroup(const std::wstring& group, Entries& entries);

    std::shared_ptr<ServiceDirectoryV1> m_directory;
    std::shared_ptr<Logger> m_logger;
    std::map<std::wstring, Entries, Utf16OrdinalLess> m_groups;
    OSIL::Mutex m_groupsLock;
};

} // namespace DidaruzuDovodoro
