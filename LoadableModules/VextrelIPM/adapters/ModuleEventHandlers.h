// The module object's handlers of the platform events that its listener adapters pass on.
#pragma once

#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"

#include <string>
#include <vector>

namespace VextrelApplication {

// A headset found by a search: its name and Bluetooth address.
struct FoundHeadset {
    std::wstring name;
    std::wstring address;
};

// Implemented by VextrelInProcessModule; each runs on the notifying service's thread, before the
// adapter calls the terminal library's callback.
class ModuleEventHandlers {
public:
    virtual void onAudioInterfaceActivated(int audioInterfaceType) = 0;
    virtual void onMaintenanceModeEntered() = 0;
    virtual void onMaintenanceModeExited() = 0;
    virtual void onHeadsetConnected(const HeadsetInfo& headset) = 0;
    virtual void onHeadsetDisconnected(int audioInterfaceType) = 0;
    virtual void onHeadsetFound() = 0;
    virtual void onHeadsetSearchCompleted(const std::vector<FoundHeadset>& headsets) = 0;

protected:
    ~ModuleEventHandlers() = default;
};

} // namespace VextrelApplication
