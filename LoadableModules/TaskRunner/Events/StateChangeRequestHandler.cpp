// Task-runner event delivery: the callback table and the hand-over to the delivery thread.
#include "LoadableModules/TaskRunner/Events/StateChangeRequestHandler.h"

#include "LoadableModules/TaskRunner/Events/StateChangeRequestProcessingThread.h"

#include <stdexcept>
#include <string>
#include <utility>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;

namespace {

bool isValidKind(int32_t kind) {
    return kind >= 0 && kind < TaskRunnerCallback::EVENT_KIND_COUNT;
}

} // namespace

StateChangeRequestHandler::StateChangeRequestHandler(std::shared_ptr<Logger> logger)
    : m_thread(std::make_unique<StateChangeRequestProcessingThread>(logger)), m_logger(std::move(logger)) {
    m_thread->resume();
}

StateChangeRequestHandler::~StateChangeRequestHandler() {
    stop();
    m_logger.reset();
    for (auto& callback : m_callbacks)
        callback.reset();
}

void StateChangeRequestHandler::registerCallback(std::shared_ptr<TaskRunnerCallback> callback) {
    if (!callback) {
        BRONTHEIM_LOG(m_logger, error, L"NULL callback provided to registerCallback()");
        throw std::runtime_error("NULL callback provided to registerCallback()");
    }
    if (!isValidKind(callback->eventKind)) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Invalid event kind provided to registerCallback(): " +
                          std::to_wstring(callback->eventKind));
        throw std::runtime_error("Invalid event kind provided to registerCallback()");
    }
    Guard guard(m_lock);
    m_callbacks[callback->eventKind] = callback;
}

void StateChangeRequestHandler::unregisterCallback(int32_t eventKind) {
    if (!isValidKind(eventKind)) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Invalid event kind provided to unregisterCallback(): " + std::to_wstring(eventKind));
        return;
    }
    Guard guard(m_lock);
    m_callbacks[eventKind].reset();
}

void StateChangeRequestHandler::triggerCallback(int32_t eventKind) {
    {
        Guard guard(m_lock);
        if (m_thread && m_thread->isRunning()) {
            std::shared_ptr<TaskRunnerCallback> callback;
            if (isValidKind(eventKind))
                callback = m_callbacks[eventKind].lock();
            if (callback) {
                m_thread->enqueue(std::move(callback));
                return;
            }
            // Raisers run on foreign threads (the recognizer's, the speech-wait timer's, a task
            // script's): the event is dropped rather than thrown into them.
            BRONTHEIM_LOG(m_logger, error,
                          L"Got NULL callback object when trying to triggerCallback for: " +
                              std::to_wstring(eventKind));
            return;
        }
    }
    if (m_stopping) {
        BRONTHEIM_LOG(m_logger, info,
                      L"Shutting down - cannot notify clients of task runner event: " +
                          std::to_wstring(eventKind));
        return;
    }
    BRONTHEIM_LOG(m_logger, error,
                  L"Processing thread finished prematurely... cannot triggerCallback: " +
                      std::to_wstring(eventKind));
}

void StateChangeRequestHandler::stop() {
    m_stopping = true;
    std::unique_ptr<StateChangeRequestProcessingThread> thread;
    {
        Guard guard(m_lock);
        thread = std::move(m_thread);
    }
    // Outside the lock: a callback still running may raise further events.
    if (thread)
        thread->stop();
}
