#include "LoadableModules/VextrelIPM/adapters/SysMsgHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/services/OnAirPermissionServiceV1Impl.h"

namespace VextrelApplication {

AppFocusOnAirPermissionRule::AppFocusOnAirPermissionRule(const std::shared_ptr<SysMsgHandlerQXLD>& handler)
    : m_handler(handler) {}

bool AppFocusOnAirPermissionRule::isOnAirPermitted() {
    const auto handler = m_handler.lock();
    return !handler || handler->hasFocus();
}

} // namespace VextrelApplication
