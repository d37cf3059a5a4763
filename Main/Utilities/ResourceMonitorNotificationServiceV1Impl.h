// The resource monitor: a helper thread that measures memory and the flash and RAM volumes once
// per period while a listener is registered, logs reserve crossings and notifies the listener.
#pragma once

#include "Main/Utilities/ResourceMonitorNotificationServiceV1.h"
#include "Main/Utilities/ResourceProviders.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <cstdint>
#include <memory>

namespace DidaruzuDovodoro {
class ServiceDirectoryV1;
}

class ResourceMonitorHelperThread;

class ResourceMonitorNotificationServiceV1Impl
    : public DidaruzuDovodoro::ResourceMonitor::NotificationServiceV1 {
public:
    // The same fixed reserve for all three stores.
    static constexpr uint32_t RESERVE_BYTES = 524288;

    struct Options {
        std::shared_ptr<DidaruzuDovodoro::ResourceMonitor::MemoryStatusProvider> memory; // default: meminfo
        std::shared_ptr<DidaruzuDovodoro::ResourceMonitor::VolumeSpaceProvider> volumes; // default: statvfs
        uint32_t minimumPeriodMs = 100;
        uint32_t stopTimeoutMs = 1000; // wait for the helper thread when it is stopped
    };

    // Reads "FileSystem.RamRoot" and "FileSystem.FlashRoot" from the environment service of the
    // directory (both roots stay empty without one). Throws std::runtime_error when the shutdown
    // event cannot be created.
    ResourceMonitorNotificationServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                             std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory);
    ResourceMonitorNotificationServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                             std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                             Options options);
    // Stops the helper thread (bounded wait).
    ~ResourceMonitorNotificationServiceV1Impl() override;

    ResourceMonitorNotificationServiceV1Impl(const ResourceMonitorNotificationServiceV1Impl&) = delete;
    ResourceMonitorNotificationServiceV1Impl&
    operator=(const ResourceMonitorNotificationServiceV1Impl&) = delete;

    void registerListener(std::shared_ptr<DidaruzuDovodoro::ResourceMonitor::NotificationListenerV1> listener,
                          uint32_t periodMs) override;
    void unregisterListener(
        std::shared_ptr<DidaruzuDovodoro::ResourceMonitor::NotificationListenerV1> listener) override;

    // Milliseconds between measurements; 0 while no listener is registered.
    uint32_t getPeriod() const;
    const std::wstring& getFlashRoot() const;
    const std::wstring& getRamRoot() const;

    // Everything the helper thread uses; shared with it, so a thread that outlives its bounded
    // stop wait never touches a destroyed service.
    struct Core;

private:
    void stopHelperThread();

    std::shared_ptr<ResourceMonitorHelperThread> m_helperThread;
    std::shared_ptr<Core> m_core;
    DidaruzuDovodoro::OSIL::Mutex m_registrationLock;
};
