// "OnAirPermissionServiceV1": whether the voice client may go on air, decided by a set of rules
// that each may refuse.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {

// Asked with the service's lock held: a rule must not call the on-air permission service.
class OnAirPermissionRule {
public:
    virtual ~OnAirPermissionRule() = default;
    // True: this rule allows going on air.
    virtual bool isOnAirPermitted() = 0;
};

class OnAirPermissionServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"OnAirPermissionServiceV1";

    // Held weakly; a rule already present keeps one entry and takes the new refusal text.
    virtual void addRule(std::shared_ptr<OnAirPermissionRule> rule, const std::wstring& refusalText) = 0;
    virtual void removeRule(std::shared_ptr<OnAirPermissionRule> rule) = 0;
    // True when every live rule allows it; the first refusal is logged with its text.
    virtual bool isOnAirPermitted() = 0;
};

} // namespace DidaruzuDovodoro
