// Service "DidaruzuDovodoro::ServiceSelectorV1": switches between groups of alternative services
// published under shared registration strings.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/SelectableService.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {

// A provider enters its alternatives under its group name (one group per provider); activating
// the group publishes them in the service directory in place of whatever held each string.
class ServiceSelectorV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::ServiceSelectorV1";

    ~ServiceSelectorV1() override = default;

    // Enters the service (weakly held) under the registration string; nothing is published yet.
    // A string already in the group throws std::runtime_error "Service already registered.".
    virtual void registerSelectableService(const std::wstring& group, const std::wstring& registration,
                                           std::shared_ptr<SelectableService> service) = 0;
    // Publishes every live service of the group, withdrawing and deactivating other holders.
    virtual void activateServiceGroup(const std::wstring& group) = 0;
    // Withdraws the group's services that are published, and deactivates them.
    virtual void deactivateServiceGroup(const std::wstring& group) = 0;
    // Deactivates the group and forgets it.
    virtual void deregisterServiceGroup(const std::wstring& group) = 0;
};

} // namespace DidaruzuDovodoro
