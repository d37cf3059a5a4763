// Task-runner event delivery: one client callback per event kind, held weakly, called on the
// thread "Task State Change Request" so that a raiser never runs client code on its own thread.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/TaskRunner/Events/StateChangeRequestReceiver.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class StateChangeRequestProcessingThread;

class StateChangeRequestHandler : public StateChangeRequestReceiver {
public:
    // Creates and starts the delivery thread.
    explicit StateChangeRequestHandler(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~StateChangeRequestHandler() override;
    StateChangeRequestHandler(const StateChangeRequestHandler&) = delete;
    StateChangeRequestHandler& operator=(const StateChangeRequestHandler&) = delete;

    // Replaces the callback of its eventKind. Throws std::runtime_error for an empty reference or a
    // kind outside 0 to 7; the table is then unchanged.
    void registerCallback(std::shared_ptr<TaskRunnerCallback> callback);
    // Forgets the callback of that kind; nothing when there is none (a kind outside 0 to 7 is logged).
    void unregisterCallback(int32_t eventKind);
    // Queues the live callback of that kind for the delivery thread. An event of a kind without a
    // live callback, after stop, or after the thread ended is logged and dropped.
    void triggerCallback(int32_t eventKind) override;
    // Ends delivery: events queued and not yet called are dropped. Called by the service's shutdown.
    void stop();

private:
    std::array<std::weak_ptr<TaskRunnerCallback>, TaskRunnerCallback::EVENT_KIND_COUNT> m_callbacks;
    // Guards the table and the thread member; never held while a client callback runs or while
    // the thread is joined.
    DidaruzuDovodoro::OSIL::Mutex m_lock;
    std::unique_ptr<StateChangeRequestProcessingThread> m_thread;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::atomic<bool> m_stopping{false};
};
