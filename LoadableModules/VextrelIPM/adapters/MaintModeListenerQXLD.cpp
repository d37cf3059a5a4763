#include "LoadableModules/VextrelIPM/adapters/MaintModeListenerQXLD.h"

namespace VextrelApplication {

void MaintModeListenerQXLD::setCallback(QXLD_MaintenanceModeCallback callback) {
    m_callback.set(callback);
    const State state = m_state.load();
    if (callback && state != STATE_NONE)
        m_callback.call(int32_t{state == STATE_ENTERED ? 1 : 0});
}

void MaintModeListenerQXLD::onMaintenanceModeEntered() {
    m_state.store(STATE_ENTERED);
    if (m_freeCommPorts)
        m_freeCommPorts();
    if (m_module)
        m_module->onMaintenanceModeEntered();
    m_callback.call(int32_t{1});
}

void MaintModeListenerQXLD::onMaintenanceModeExited() {
    m_state.store(STATE_EXITED);
    if (m_module)
        m_module->onMaintenanceModeExited();
    m_callback.call(int32_t{0});
}

} // namespace VextrelApplication
