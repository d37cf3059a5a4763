// System-message adapter: the application's focus flag and the terminal library's system event
// callback.
#pragma once

#include "LoadableModules/NuvoGui/include/SystemMessageNotificationServiceV1.h"
#include "LoadableModules/VextrelIPM/adapters/CallbackSlot.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"

#include <atomic>

namespace VextrelApplication {

// Called on the display's thread.
class SysMsgHandlerQXLD : public DidaruzuDovodoro::SystemMessageHandler {
public:
    SysMsgHandlerQXLD() = default;

    void setCallback(QXLD_SystemEventCallback callback);
    // True until the first focus loss.
    bool hasFocus() const { return m_focus.load(); }

    void onFocusGained() override; // flag set, then (0, null)
    void onFocusLost() override;   // flag cleared, then (1, null)
    void onHibernate() override;   // (2, null); the flag stays

private:
    CallbackSlot<QXLD_SystemEventCallback> m_callback;
    std::atomic<bool> m_focus{true};
};

} // namespace VextrelApplication
