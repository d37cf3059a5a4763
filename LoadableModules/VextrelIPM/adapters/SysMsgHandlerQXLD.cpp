#include "LoadableModules/VextrelIPM/adapters/SysMsgHandlerQXLD.h"

namespace VextrelApplication {

void SysMsgHandlerQXLD::setCallback(QXLD_SystemEventCallback callback) {
    m_callback.set(callback);
}

void SysMsgHandlerQXLD::onFocusGained() {
    m_focus.store(true);
    m_callback.call(int32_t{SYSEVENT_FOCUS_GAINED}, static_cast<void*>(nullptr));
}

void SysMsgHandlerQXLD::onFocusLost() {
    m_focus.store(false);
    m_callback.call(int32_t{SYSEVENT_FOCUS_LOST}, static_cast<void*>(nullptr));
}

void SysMsgHandlerQXLD::onHibernate() {
    m_callback.call(int32_t{SYSEVENT_HIBERNATE}, static_cast<void*>(nullptr));
}

} // namespace VextrelApplication
