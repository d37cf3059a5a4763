// The delivery thread of task-runner events.
#include "LoadableModules/TaskRunner/Events/StateChangeRequestProcessingThread.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Task/ExceptionLog.h"

#include <exception>
#include <utility>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;

StateChangeRequestProcessingThread::StateChangeRequestProcessingThread(std::shared_ptr<Logger> logger)
    : Thread(logger, THREAD_NAME, NORMAL), m_queue(std::make_shared<Queue>()), m_logger(std::move(logger)) {
    setBody([queue = m_queue, log = m_logger] { return routine(*queue, log); });
}

StateChangeRequestProcessingThread::~StateChangeRequestProcessingThread() {
    m_queue->requestStop();
}

void StateChangeRequestProcessingThread::enqueue(std::shared_ptr<TaskRunnerCallback> callback) {
    m_queue->entries.push(std::move(callback));
}

bool StateChangeRequestProcessingThread::pop(uint32_t timeoutMs, std::shared_ptr<TaskRunnerCallback>& entry) {
    return pop(*m_queue, timeoutMs, entry);
}

bool StateChangeRequestProcessingThread::pop(Queue& queue, uint32_t timeoutMs,
                                             std::shared_ptr<TaskRunnerCallback>& entry) {
    return queue.entries.pop(entry, timeoutMs) && entry != nullptr;
}

void StateChangeRequestProcessingThread::stop() {
    m_queue->requestStop();
    if (!join(STOP_JOIN_TIMEOUT_MS))
        BRONTHEIM_LOG(m_logger, warn, L"Failed to shutdown StateChangeRequestProcessingThread");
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
                TaskExecution::logExceptionText(
                    logger, DidaruzuDovodoro::LOG_LEVEL_ERROR,
                    L"Task runner callback for event " + std::to_wstring(entry->eventKind) + L" threw: ", e);
            } catch (...) {
                BRONTHEIM_LOG(logger, error,
                              L"Task runner callback for event " + std::to_wstring(entry->eventKind) +
                                  L" threw an unknown exception");
            }
            entry.reset();
        }
    }
    return 0;
}
