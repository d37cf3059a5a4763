// "HC Command Retry Queue": failed retryable commands wait here one pause (10 s) and are then
// handed back, oldest first, in one batch to the listener, which posts them to the main thread.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace Vextrel {

class TerminalCommand;
class TerminalCommandRetryListener;

class TerminalCommandRetryQueue : public DidaruzuDovodoro::OSIL::Thread {
public:
    // Created suspended; the owner resumes it.
    TerminalCommandRetryQueue(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                              std::shared_ptr<TerminalCommandRetryListener> listener);
    ~TerminalCommandRetryQueue() override;

    // Throws std::invalid_argument("Cannot add NULL TerminalCommand") for an empty reference.
    void add(std::shared_ptr<TerminalCommand> command);
    size_t getQueueSize();
    // Ends the thread (no wait); the owner joins it.
    void stop();
    uint32_t getTimeBetweenSends() const { return m_timeBetweenSends.load(); }
    void setTimeBetweenSends(uint32_t milliseconds) { m_timeBetweenSends.store(milliseconds); }
    void clear();
    // The pause of queues made from now on (10000 ms unless a test shortens it).
    static void setDefaultTimeBetweenSendsForTesting(uint32_t milliseconds);

protected:
    uint32_t run() override;

private:
    void resendQueuedCommands();

    std::deque<std::shared_ptr<TerminalCommand>> m_queue;
    std::shared_ptr<TerminalCommandRetryListener> m_listener;
    std::atomic<uint32_t> m_timeBetweenSends{10000};
    std::atomic<bool> m_running{false};
    DidaruzuDovodoro::OSIL::Event m_stopEvent{false, false};
    DidaruzuDovodoro::OSIL::Event m_commandAvailable{false, false};
    std::mutex m_mutex;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace Vextrel
