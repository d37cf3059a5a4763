// Maintenance-mode adapter: frees the terminal library's comm ports and tells the module on
// entry, and hands the mode to the terminal library's callback, also to a late-installed one.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/CallbackSlot.h"
#include "LoadableModules/VextrelIPM/adapters/ModuleEventHandlers.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"

#include <atomic>

// Frees the comm ports that the terminal library holds.
QXLD_API void QXLD_FreeCommPorts();

namespace VextrelApplication {

// Called on the thread that enters or leaves maintenance mode, under the service's lock.
class MaintModeListenerQXLD : public DidaruzuDovodoro::MaintModeListener {
public:
    enum State { STATE_NONE = 0, STATE_ENTERED = 1, STATE_EXITED = 2 };

    using FreeCommPortsFunction = void (*)();

    // module outlives the adapter. freeCommPorts runs first on entry (tests pass their own).
    explicit MaintModeListenerQXLD(ModuleEventHandlers* module,
                                   FreeCommPortsFunction freeCommPorts = &QXLD_FreeCommPorts)
        : m_module(module), m_freeCommPorts(freeCommPorts) {}

    // Installs the callback; when a state is known it is called at once with 1 (entered) or 0.
    void setCallback(QXLD_MaintenanceModeCallback callback);

    // State, comm ports freed, the module's activation handler, then the callback with 1.
    void onMaintenanceModeEntered() override;
    // State, the module's deactivation handler, then the callback with 0.
    void onMaintenanceModeExited() override;

    State getState() const { return m_state.load(); }

private:
    ModuleEventHandlers* m_module;
    FreeCommPortsFunction m_freeCommPorts;
    CallbackSlot<QXLD_MaintenanceModeCallback> m_callback;
    std::atomic<State> m_state{STATE_NONE};
};

} // namespace VextrelApplication
