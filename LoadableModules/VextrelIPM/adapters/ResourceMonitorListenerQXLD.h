// Resource-monitor adapter: the monitor's name-to-value map as the terminal library's resource
// record.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/CallbackSlot.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "Main/Utilities/ResourceMonitorNotificationServiceV1.h"

namespace VextrelApplication {

// Called on the monitor's thread once per period.
class ResourceMonitorListenerQXLD : public DidaruzuDovodoro::ResourceMonitor::NotificationListenerV1 {
public:
    ResourceMonitorListenerQXLD() = default;

    void setCallback(QXLD_ResourceCallback callback);

    // Without a callback nothing happens. A map without one of the nine names throws
    // std::runtime_error "Unable to retrieve resource info needed by recog" and calls nothing.
    void notifyResourceUsage(const DidaruzuDovodoro::ResourceMonitor::ResourceValueMap& values) override;

    // The record filled from the map; throws as above.
    static QXLD_ResourceInfo
    toResourceInfo(const DidaruzuDovodoro::ResourceMonitor::ResourceValueMap& values);

private:
    CallbackSlot<QXLD_ResourceCallback> m_callback;
};

} // namespace VextrelApplication
