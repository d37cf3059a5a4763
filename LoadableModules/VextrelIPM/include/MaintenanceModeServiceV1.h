// "DidaruzuDovodoro::MaintenanceModeServiceV1": the system-wide maintenance switch, and the
// listeners told of every change.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <memory>

namespace DidaruzuDovodoro {

// Called on the thread that changes the state (or registers the listener), with the service's
// lock held: it may ask isMaintenanceModeActive but must not change the state or the listeners.
class MaintModeListener {
public:
    virtual ~MaintModeListener() = default;
    virtual void onMaintenanceModeEntered() = 0;
    virtual void onMaintenanceModeExited() = 0;
};

class MaintenanceModeServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::MaintenanceModeServiceV1";

    // A request that does not change the state only logs.
    virtual void enterMaintenanceMode() = 0;
    virtual void exitMaintenanceMode() = 0;
    virtual bool isMaintenanceModeActive() = 0;
    // Held weakly, duplicates included; the new listener hears the current state before the call
    // returns.
    virtual void registerListener(std::shared_ptr<MaintModeListener> listener) = 0;
    // Removes every entry of the listener; an empty reference removes the expired entries.
    virtual void unregisterListener(std::shared_ptr<MaintModeListener> listener) = 0;
};

} // namespace DidaruzuDovodoro
