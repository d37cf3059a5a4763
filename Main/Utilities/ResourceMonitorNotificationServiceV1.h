// The resource monitor service: free memory and free space of the flash and RAM file systems,
// measured once per period and handed to the one registered listener.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::ResourceMonitor {

// Value name ("Heap.AvailBytes", "FileSystem.Flash.TotalBytes", ...) to bytes; values above
// 0xFFFFFFFF are reported as 0xFFFFFFFF.
using ResourceValueMap = std::map<std::wstring, uint32_t>;

// Called on the monitor's own thread, with no lock of the service held. It must not call
// unregisterListener (that waits for the very thread it runs on) and should return promptly.
class NotificationListenerV1 {
public:
    virtual ~NotificationListenerV1() = default;
    virtual void notifyResourceUsage(const ResourceValueMap& values) = 0;
};

class NotificationServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME =
        L"DidaruzuDovodoro::ResourceMonitor::NotificationServiceV1";

    ~NotificationServiceV1() override = default;

    // One listener at a time, held weakly; periods below 100 ms become 100 ms. Throws
    // std::runtime_error while another listener is registered and alive.
    virtual void registerListener(std::shared_ptr<NotificationListenerV1> listener, uint32_t periodMs) = 0;
    // Removes the registered listener (whichever it is) and stops measuring.
    virtual void unregisterListener(std::shared_ptr<NotificationListenerV1> listener) = 0;
};

} // namespace DidaruzuDovodoro::ResourceMonitor
