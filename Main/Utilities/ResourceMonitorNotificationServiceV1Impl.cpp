// The resource monitor service, its helper thread and the measuring loop.
#include "Main/Utilities/ResourceMonitorNotificationServiceV1Impl.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

using namespace DidaruzuDovodoro::ResourceMonitor;

namespace {

uint32_t saturated(uint64_t value) {
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

} // namespace

struct ResourceMonitorNotificationServiceV1Impl::Core {
    std::shared_ptr<DidaruzuDovodoro::OSIL::EventObject> shutdownEvent; // auto-reset
    std::shared_ptr<DidaruzuDovodoro::Logger> logger;

    std::mutex listenerMutex; // the listener reference only; never held while notifying
    std::weak_ptr<NotificationListenerV1> listener;
    std::atomic<uint32_t> period{0};
    // Bumped whenever a helper thread is told to stop: a thread whose generation has passed
    // ends even when another thread took the shutdown signal meant for it.
    std::atomic<uint64_t> generation{0};

    std::wstring ramRoot;
    std::wstring flashRoot;
    std::atomic<bool> heapLow{false};
    std::atomic<bool> flashLow{false};
    std::atomic<bool> ramLow{false};

    std::shared_ptr<MemoryStatusProvider> memory;
    std::shared_ptr<VolumeSpaceProvider> volumes;
    uint32_t minimumPeriodMs = 100;
    uint32_t stopTimeoutMs = 1000;

    std::shared_ptr<NotificationListenerV1> liveListener() {
        std::lock_guard<std::mutex> lock(listenerMutex);
        return listener.lock();
    }

    uint32_t runLoop(uint64_t ownGeneration);
    void checkReserve(std::atomic<bool>& low, uint64_t available, const wchar_t* label);
    void store(ResourceValueMap& values, const wchar_t* name, uint64_t value);
};

// Runs the measuring loop of one registration.
class ResourceMonitorHelperThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    ResourceMonitorHelperThread(std::shared_ptr<ResourceMonitorNotificationServiceV1Impl::Core> core,
                                uint64_t generation)
        : Thread(core->logger, "Resource Monitor Helper", NORMAL), m_core(std::move(core)),
          m_generation(generation) {}

    ~ResourceMonitorHelperThread() override = default;

protected:
    uint32_t run() override {
        // The loop keeps its own reference: this object may go before a late thread ends.
        const std::shared_ptr<ResourceMonitorNotificationServiceV1Impl::Core> core = m_core;
        return core->runLoop(m_generation);
    }

private:
    std::shared_ptr<ResourceMonitorNotificationServiceV1Impl::Core> m_core;
    uint64_t m_generation;
};

uint32_t ResourceMonitorNotificationServiceV1Impl::Core::runLoop(uint64_t ownGeneration) {
    ResourceValueMap values;
    for (;;) {
        if (shutdownEvent->waitFor(period.load()) || generation.load() != ownGeneration)
            return 0;
        const std::shared_ptr<NotificationListenerV1> current = liveListener();
        if (!current)
            continue;

        uint64_t total = 0;
        uint64_t available = 0;
        if (memory->query(total, available)) {
            checkReserve(heapLow, available, L"heap");
            store(values, L"Heap.TotalBytes", total);
            store(values, L"Heap.AvailBytes", available);
            store(values, L"Heap.ReservedBytes", RESERVE_BYTES);
        }
        if (volumes->query(flashRoot, available, total)) {
            checkReserve(flashLow, available, L"flash");
            store(values, L"FileSystem.Flash.TotalBytes", total);
            store(values, L"FileSystem.Flash.AvailBytes", available);
            store(values, L"FileSystem.Flash.ReservedBytes", RESERVE_BYTES);
        }
        if (volumes->query(ramRoot, available, total)) {
            checkReserve(ramLow, available, L"RAM");
            store(values, L"FileSystem.Ram.TotalBytes", total);
            store(values, L"FileSystem.Ram.AvailBytes", available);
            store(values, L"FileSystem.Ram.ReservedBytes", RESERVE_BYTES);
        }
        current->notifyResourceUsage(values);
    }
}

// Full 64-bit values are compared, so a large volume never looks nearly empty.
void ResourceMonitorNotificationServiceV1Impl::Core::checkReserve(std::atomic<bool>& low, uint64_t available,
                                                                  const wchar_t* label) {
    if (!low.load() && available < RESERVE_BYTES) {
        BRONTHEIM_LOG(logger, warn,
                      L"Available " + std::wstring(label) + L" bytes: " + std::to_wstring(available) +
                          L" is below reserve: " + std::to_wstring(RESERVE_BYTES));
        low = true;
    } else if (low.load() && available >= RESERVE_BYTES) {
        BRONTHEIM_LOG(logger, info,
                      L"Available " + std::wstring(label) + L" bytes: " + std::to_wstring(available) +
                          L" has risen above reserve: " + std::to_wstring(RESERVE_BYTES));
        low = false;
    }
}

void ResourceMonitorNotificationServiceV1Impl::Core::store(ResourceValueMap& values, const wchar_t* name,
                                                           uint64_t value) {
    try {
        values[name] = saturated(value);
    } catch (const std::exception&) {
        BRONTHEIM_LOG(logger, error, L"error outputting '" + std::wstring(name) + L"'");
        throw std::runtime_error("error setting up resource monitoring notification data");
    }
}

ResourceMonitorNotificationServiceV1Impl::ResourceMonitorNotificationServiceV1Impl(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory)
    : ResourceMonitorNotificationServiceV1Impl(std::move(logger), std::move(directory), Options{}) {}

ResourceMonitorNotificationServiceV1Impl::ResourceMonitorNotificationServiceV1Impl(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory, Options options)
    : m_core(std::make_shared<Core>()) {
    Core& core = *m_core;
    core.logger = std::move(logger);
    core.memory =
        options.memory ? std::move(options.memory) : std::make_shared<MeminfoMemoryStatusProvider>();
    core.volumes =
        options.volumes ? std::move(options.volumes) : std::make_shared<StatvfsVolumeSpaceProvider>();
    core.minimumPeriodMs = options.minimumPeriodMs;
    core.stopTimeoutMs = options.stopTimeoutMs;

    core.shutdownEvent = DidaruzuDovodoro::OSIL::createEventObject(false, false);
    if (!core.shutdownEvent) {
        BRONTHEIM_LOG(core.logger, error, L"Failed to create resource monitoring shutdown event");
        throw std::runtime_error("Failed to create resource monitoring shutdown event");
    }

    BRONTHEIM_LOG(core.logger, debug,
                  std::wstring(L"Looking up ") + DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
    if (directory) {
        const auto environment = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::EnvironmentServiceV1>(
            *directory, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
        if (environment) {
            environment->getValue(L"FileSystem.RamRoot", core.ramRoot);
            environment->getValue(L"FileSystem.FlashRoot", core.flashRoot);
        }
    }
}

ResourceMonitorNotificationServiceV1Impl::~ResourceMonitorNotificationServiceV1Impl() {
    try {
        stopHelperThread();
    } catch (const std::exception&) {
        // the thread ends at its next wake-up through its generation
    }
}

void ResourceMonitorNotificationServiceV1Impl::registerListener(
    std::shared_ptr<NotificationListenerV1> listener, uint32_t periodMs) {
    DidaruzuDovodoro::OSIL::Guard guard(m_registrationLock);
    Core& core = *m_core;
    if (core.liveListener()) {
        BRONTHEIM_LOG(core.logger, error, L"Attempt to register multiple resource monitor listeners");
        throw std::runtime_error("Attempt to register multiple resource monitor listeners");
    }
    BRONTHEIM_LOG(core.logger, debug, L"Resource Monitoring Listener Successfully Registered");

    // A thread left from a listener that expired without unregistering is ended first.
    stopHelperThread();

    {
        std::lock_guard<std::mutex> lock(core.listenerMutex);
        core.listener = listener;
    }
    core.period = periodMs < core.minimumPeriodMs ? core.minimumPeriodMs : periodMs;
    m_helperThread = std::make_shared<ResourceMonitorHelperThread>(m_core, core.generation.load());
    m_helperThread->resume();
}

void ResourceMonitorNotificationServiceV1Impl::unregisterListener(
    std::shared_ptr<NotificationListenerV1> listener) {
    DidaruzuDovodoro::OSIL::Guard guard(m_registrationLock);
    Core& core = *m_core;
    const std::shared_ptr<NotificationListenerV1> current = core.liveListener();
    if (current && current != listener)
        BRONTHEIM_LOG(core.logger, info, L"Attempt to unregister an unknown resource monitoring listener");
    BRONTHEIM_LOG(core.logger, debug, L"Resource Monitoring Listener Successfully Unregistered");
    {
        std::lock_guard<std::mutex> lock(core.listenerMutex);
        core.listener.reset();
    }
    stopHelperThread();
    core.period = 0;
}

uint32_t ResourceMonitorNotificationServiceV1Impl::getPeriod() const {
    return m_core->period.load();
}

const std::wstring& ResourceMonitorNotificationServiceV1Impl::getFlashRoot() const {
    return m_core->flashRoot;
}

const std::wstring& ResourceMonitorNotificationServiceV1Impl::getRamRoot() const {
    return m_core->ramRoot;
}

void ResourceMonitorNotificationServiceV1Impl::stopHelperThread() {
    if (!m_helperThread)
        return;
    Core& core = *m_core;
    ++core.generation;
    if (!core.shutdownEvent->set()) {
        BRONTHEIM_LOG(core.logger, error, L"Failure setting resource monitoring shutdown event");
        throw std::runtime_error("Failure setting resource monitoring shutdown event");
    }
    // A thread that did not end in time has not taken the signal either; it must not be left for
    // the next helper thread, and the late one ends at its next wake-up through its generation.
    m_helperThread->join(core.stopTimeoutMs);
    core.shutdownEvent->reset();
    m_helperThread.reset();
}
