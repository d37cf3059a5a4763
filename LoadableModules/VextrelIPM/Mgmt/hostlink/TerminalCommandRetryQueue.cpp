// The retry queue's thread: wait for a command, pause, resend the batch.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/TerminalCommandRetryQueue.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"

#include <exception>
#include <stdexcept>
#include <vector>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {
std::atomic<uint32_t> g_defaultTimeBetweenSends{10000};
}

void TerminalCommandRetryQueue::setDefaultTimeBetweenSendsForTesting(uint32_t milliseconds) {
    g_defaultTimeBetweenSends.store(milliseconds);
}

TerminalCommandRetryQueue::TerminalCommandRetryQueue(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                                     std::shared_ptr<TerminalCommandRetryListener> listener)
    : Thread(logger, "HC Command Retry Queue", NORMAL), m_listener(std::move(listener)),
      m_logger(std::move(logger)) {
    m_timeBetweenSends.store(g_defaultTimeBetweenSends.load());
}

TerminalCommandRetryQueue::~TerminalCommandRetryQueue() {
    stop();
    join(getDestructorJoinTimeout());
    clear();
}

void TerminalCommandRetryQueue::add(std::shared_ptr<TerminalCommand> command) {
    if (!command)
        throw std::invalid_argument("Cannot add NULL TerminalCommand");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(command));
    m_commandAvailable.set();
}

size_t TerminalCommandRetryQueue::getQueueSize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

void TerminalCommandRetryQueue::stop() {
    m_running.store(false);
    m_stopEvent.set();
}

void TerminalCommandRetryQueue::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
}

void TerminalCommandRetryQueue::resendQueuedCommands() {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_queue.empty()) {
        try {
            m_listener->resend(m_queue.front());
        } catch (const std::exception& error) {
            log(m_logger, Level::Error, "[TerminalCommandRetryQueue] Resend failed: ", error.what());
        }
        m_queue.pop_front();
    }
}

uint32_t TerminalCommandRetryQueue::run() {
    log(m_logger, Level::Debug, "[TerminalCommandRetryQueue] Starting thread");
    m_running.store(true);
    const std::vector<DidaruzuDovodoro::OSIL::OSHandle> handles{m_stopEvent.getHandle(),
                                                                m_commandAvailable.getHandle()};
    while (m_running.load()) {
        unsigned index = 1;
        if (getQueueSize() == 0)
            DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects(handles, index);
        if (index == 0) {
            log(m_logger, Level::Debug, "[TerminalCommandRetryQueue] Shutdown message received");
            stop();
            continue;
        }
        log(m_logger, Level::Debug, "[TerminalCommandRetryQueue] Command available event received");
        if (m_stopEvent.waitForSingle(m_timeBetweenSends.load())) {
            log(m_logger, Level::Debug,
                "[TerminalCommandRetryQueue] Stop event recieved while waiting time period inbetween sends");
            stop();
        }
        if (m_running.load())
            resendQueuedCommands();
    }
    log(m_logger, Level::Debug, "[TerminalCommandRetryQueue] Thread has exited");
    return 0;
}

} // namespace Vextrel
