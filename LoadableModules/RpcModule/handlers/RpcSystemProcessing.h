// The "system" RPC namespace: a heartbeat notification every 30 s on the thread
// "RPCSystemHeartbeat" while clients want it, gated by the stream DS_HEART_BEAT.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"
#include "LoadableModules/RpcModule/handlers/HeartbeatClock.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

class JsonAsyncNotification;

class RpcSystemProcessing : public RpcJsonCmdNamespaceHandler {
public:
    // Registers once itself: the heartbeat runs from construction.
    RpcSystemProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                        std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish);
    RpcSystemProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                        std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish,
                        HeartbeatClock clock);
    // Stops the heartbeat thread; its wait ends at once.
    ~RpcSystemProcessing() override;
    RpcSystemProcessing(const RpcSystemProcessing&) = delete;
    RpcSystemProcessing& operator=(const RpcSystemProcessing&) = delete;

    void registerMethods(RpcMethodTable& table) override;

    int32_t getRegistrationCount() const { return m_count.load(); }
    bool isHeartbeatRunning() const;

    // The notification one tick publishes: services looked up now.
    JsonAsyncNotification makeHeartbeat();

private:
    void registerForSystemEvents(const Json::Value& params, Json::Value& response);
    void unregisterForSystemEvents(const Json::Value& params, Json::Value& response);

    void registerStep();
    void startHeartbeat();
    void stopHeartbeat();
    uint32_t heartbeatLoop();
    void tick();

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    RpcPublishFunction m_publish;
    HeartbeatClock m_clock;
    DidaruzuDovodoro::OSIL::Event m_stop; // auto-reset
    mutable std::mutex m_threadLock;      // the count's transitions and the thread object
    std::unique_ptr<DidaruzuDovodoro::OSIL::ThreadedMethod<RpcSystemProcessing>> m_thread;
    std::atomic<int32_t> m_count{0};
};

} // namespace RpcModule
