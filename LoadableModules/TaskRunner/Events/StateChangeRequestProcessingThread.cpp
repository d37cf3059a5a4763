// The delivery thread of task-runner events.
#include "LoadableModules/TaskRunner/Events/StateChangeRequestProcessingThread.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <exception>
#include <utility>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;

StateChangeRequestProcessingThread::StateChangeRequestProcessingThread(std::shared_ptr<Logger> logger)
    : Thread(logger, THREAD_NAME, NORMAL), m_queue(std::make_shared<Queue>()), m_logger(std::move(logger)) {
    setBody([queue = m_queue, log = m_logger] { return routine(*queue, log); });
}

StateChangeRequestProcessingThread::~StateChangeRequestProcessingThread() {
    m_queue->stopRequested = true;
}

void StateChangeRequestProcessingThread::enqueue(std::shared_ptr<TaskRunnerCallback> callback) {
    Guard guard(m_queue->lock);
    m_queue->entries.push_back(std::move(callback));
    m_queue->event.set();
}

bool StateChangeRequestProcessingThread::pop(uint32_t timeoutMs, std::shared_ptr<TaskRunnerCallback>& entry) {
    return pop(*m_queue, timeoutMs, entry);
}

bool StateChangeRequestProcessingThread::pop(Queue& queue, uint32_t timeoutMs,
                                             std::shared_ptr<TaskRunnerCallback>& entry) {
    const uint32_t start = getTickCount();
    for (;;) {
        const uint32_t elapsed = getTickCount() - start;
        if (elapsed >= timeoutMs || !queue.event.waitForSingle(timeoutMs - elapsed))
            return false;
        {
            Guard guard(queue.lock);
            if (!queue.entries.empty()) {
                entry = std::move(queue.entries.front());
                queue.entries.pop_front();
                if (!queue.entries.empty())
                    queue.event.set(); // the event reset itself on this wake-up
                return true;
            }
        }
    }
}

void StateChangeRequestProcessingThread::stop() {
    m_queue->stopRequested = true;
    if (!join(STOP_JOIN_TIMEOUT_MS) && isLoggingOn(m_logger))
        m_logger->warn(L"Failed to shutdown StateChangeRequestProcessingThread");
}

uint32_t StateChangeRequestProcessingThread::run() {
    return routine(*m_queue, m_logger);
}

uint32_t StateChangeRequestProcessingThread::routine(Queue& queue, const std::shared_ptr<Logger>& logger) {
    while (!queue.stopRequested) {
        std::shared_ptr<TaskRunnerCallback> entry;
        if (pop(queue, POP_TIMEOUT_MS, entry)) {
            // A throwing client must not end delivery for every later event.
            try {
                entry->invoke();
            } catch (const std::exception& e) {
                if (isLoggingOn(logger))
                    logger->error(L"Task runner callback for event " + std::to_wstring(entry->eventKind) +
                                  L" threw: " + widen(e.what()));
            } catch (...) {
                if (isLoggingOn(logger))
                    logger->error(L"Task runner callback for event " + std::to_wstring(entry->eventKind) +
                                  L" threw an unknown exception");
            }
            entry.reset();
        }
    }
    return 0;
}
