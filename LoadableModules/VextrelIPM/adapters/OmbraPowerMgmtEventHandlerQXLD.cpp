#include "LoadableModules/VextrelIPM/adapters/OmbraPowerMgmtEventHandlerQXLD.h"

#include <stdexcept>

namespace VextrelApplication {

int32_t OmbraPowerMgmtEventHandlerQXLD::toTerminalBatteryState(int32_t state) {
    if (state < 0 || state > 3)
        throw std::invalid_argument("Invalid power state.");
    return state;
}

void OmbraPowerMgmtEventHandlerQXLD::setCallback(QXLD_OmbraBatteryCallback callback) {
    m_callback.set(callback);
}

void OmbraPowerMgmtEventHandlerQXLD::onStateChange(int32_t previousState, int32_t newState) {
    if (!m_callback.isSet())
        return;
    int32_t current;
    int32_t previous;
    try {
        current = toTerminalBatteryState(newState);
        previous = toTerminalBatteryState(previousState);
    } catch (const std::invalid_argument&) {
        return;
    }
    m_callback.call(previous, current);
}

} // namespace VextrelApplication
