// The thread "Task State Change Request": calls queued client callbacks one at a time, in the order
// they were queued.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableQueue.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"

#include <atomic>
#include <cstdint>
#include <memory>

class StateChangeRequestProcessingThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    static constexpr const char* THREAD_NAME = "Task State Change Request";
    // How long one wait for an entry lasts; a stop request wakes the wait at once.
    static constexpr uint32_t POP_TIMEOUT_MS = 500;
    static constexpr uint32_t STOP_JOIN_TIMEOUT_MS = 1000;

    // Created held; the owner calls resume().
    explicit StateChangeRequestProcessingThread(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~StateChangeRequestProcessingThread() override;

    // Appends at the end of the queue; the entry keeps the callback alive until its invoke returns.
    void enqueue(std::shared_ptr<TaskRunnerCallback> callback);
    // Waits up to timeoutMs for the first entry; true when one was taken, false also when a stop
    // request woke the wait.
    bool pop(uint32_t timeoutMs, std::shared_ptr<TaskRunnerCallback>& entry);
    // Asks the routine to end and waits up to STOP_JOIN_TIMEOUT_MS for it (WARN when it did not).
    void stop();

protected:
    uint32_t run() override;

private:
    // Shared with the running body, so a thread still inside a slow callback when this object is
    // destroyed finds its queue intact.
    struct Queue {
        // An empty entry only wakes the routine to see a stop request.
        DidaruzuDovodoro::OSIL::waitable_queue<std::shared_ptr<TaskRunnerCallback>> entries;
        std::atomic<bool> stopRequested{false};

        void requestStop() {
            stopRequested = true;
            entries.push(nullptr);
        }
    };

    static uint32_t routine(Queue& queue, const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);
    static bool pop(Queue& queue, uint32_t timeoutMs, std::shared_ptr<TaskRunnerCallback>& entry);

    std::shared_ptr<Queue> m_queue;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};
