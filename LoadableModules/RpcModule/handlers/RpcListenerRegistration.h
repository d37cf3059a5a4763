// The shared registration count of a listening handler and whether its listener is registered
// with its service, plus what every event-publishing handler shares: a listener target that
// is cut off before its handler goes, and the data-stream gate.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace RpcModule {

// Methods and the destructor change it; listener callbacks only read count(). attach and detach
// run under the object's lock, which callbacks never take, so a service may call a listener from
// inside them. attach answers false when the service is missing; detach throws when it is.
class RpcListenerRegistration {
public:
    using Attach = std::function<bool()>;
    using Detach = std::function<void()>;

    // Count 1 from the start; the listener is registered now or at the first refresh that finds
    // the service.
    void start(const Attach& attach);
    // Adds one. A listener not yet registered is registered now; when its service is missing,
    // missingServiceText is thrown and the count stays as it was.
    void add(const Attach& attach, const char* missingServiceText);
    // False (nothing changed) at count 0. The last registration withdraws a registered listener
    // through detach, and the count drops only when that succeeded.
    bool remove(const Detach& detach);
    // Registers a listener that is wanted but not registered, when its service is there now.
    void refresh(const Attach& attach);
    // Withdraws a registered listener, dropping any failure; the count becomes 0.
    void stop(const Detach& detach) noexcept;

    int32_t count() const { return m_count.load(); }
    bool isAttached() const;

private:
    mutable std::mutex m_lock;
    std::atomic<int32_t> m_count{0};
    bool m_attached = false;
};

// What a listener shim calls; detach() waits for calls in progress and stops further ones.
template <class T> class RpcListenerTarget {
public:
    explicit RpcListenerTarget(T* target) : m_target(target) {}

    template <class F> void call(F&& f) {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        if (m_target)
            f(*m_target);
    }
    void detach() {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_target = nullptr;
    }

private:
    std::shared_mutex m_lock;
    T* m_target;
};

// Whether notifications of the named data stream go out: false without the data-stream service,
// and false with the DEBUG line "<name> is currently turned-off" while the stream is off.
bool rpcStreamOn(const std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory,
                 const wchar_t* streamName, const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);

} // namespace RpcModule
