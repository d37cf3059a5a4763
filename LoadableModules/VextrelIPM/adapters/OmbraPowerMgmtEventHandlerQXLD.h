// Headset battery adapter: the headset power service's battery-state changes to the terminal
// library's headset battery callback.
#pragma once

#include "LoadableModules/OmbraAudio/include/OmbraPowerMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/adapters/CallbackSlot.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"

#include <cstdint>

namespace VextrelApplication {

// Called on the headset power service's thread.
class OmbraPowerMgmtEventHandlerQXLD : public DidaruzuDovodoro::OmbraPowerMgmtEventHandler {
public:
    OmbraPowerMgmtEventHandlerQXLD() = default;
    ~OmbraPowerMgmtEventHandlerQXLD() override { m_callback.set(nullptr); }

    void setCallback(QXLD_OmbraBatteryCallback callback);

    // Both states converted, then the callback; a state outside 0 to 3 drops the event silently.
    void onStateChange(int32_t previousState, int32_t newState) override;

    // 0 to 3 unchanged; anything else throws std::invalid_argument "Invalid power state.".
    static int32_t toTerminalBatteryState(int32_t state);

private:
    CallbackSlot<QXLD_OmbraBatteryCallback> m_callback;
};

} // namespace VextrelApplication
