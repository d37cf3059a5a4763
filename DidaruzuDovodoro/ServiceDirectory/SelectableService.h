// A service that exists in several alternatives, only one of which is published at a time.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

namespace DidaruzuDovodoro {

// Called by the service selector on the thread that switches the group, without any selector lock.
class SelectableService : public Service {
public:
    ~SelectableService() override = default;
    // Right after the service has been published under its registration string.
    virtual void activate() = 0;
    // Right after its registration string has been withdrawn.
    virtual void deactivate() = 0;
};

} // namespace DidaruzuDovodoro
