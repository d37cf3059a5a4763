// The task event processor: recognizer events to the task, and the speech-wait timer.
#include "LoadableModules/TaskRunner/Events/TaskEventProcessor.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Events/RecognizerServiceCallbackV1Impl.h"
#include "LoadableModules/TaskRunner/Events/StateChangeRequestReceiver.h"
#include "LoadableModules/TaskRunner/Task/ExceptionLog.h"
#include "LoadableModules/TaskRunner/Task/Task.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"

#include <exception>
#include <utility>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;

namespace {

// The period in milliseconds, 0 when the timer is off. Periods past the 32-bit tick range are cut
// to it, since elapsed time is measured on the wrapping tick count.
uint32_t periodMs(uint32_t seconds) {
    if (seconds == 0 || seconds > static_cast<uint32_t>(INT32_MAX))
        return 0;
    const uint64_t ms = static_cast<uint64_t>(seconds) * 1000;
    return ms >= INFINITE_WAIT ? INFINITE_WAIT - 1 : static_cast<uint32_t>(ms);
}

// Inside a catch block: logs the failure with the text of the exception caught.
void logCaught(const std::shared_ptr<Logger>& logger, const std::wstring& failure) {
    if (!isLoggingOn(logger))
        return;
    try {
        throw;
    } catch (const std::exception& e) {
        TaskExecution::logExceptionText(logger, DidaruzuDovodoro::LOG_LEVEL_ERROR, failure + L": ", e);
    } catch (...) {
        logger->error(failure);
    }
}

} // namespace

TaskEventProcessor::TaskEventProcessor(const std::shared_ptr<StateChangeRequestReceiver>& eventDelivery,
                                       const std::shared_ptr<RecognizerServiceV1>& recognizer,
                                       std::shared_ptr<Logger> logger, std::shared_ptr<TaskEventClock> clock)
    : m_eventDelivery(eventDelivery), m_logger(std::move(logger)),
      m_callback(std::make_shared<RecognizerServiceCallbackV1Impl>(this, m_logger)), m_recognizer(recognizer),
      m_clock(clock ? std::move(clock) : TaskEventClock::system()) {}

TaskEventProcessor::~TaskEventProcessor() {
    leaveRecognizer();
    // Nothing may leave a destructor: the host would abort in its shutdown.
    try {
        stopThread();
        stopSpeechWaitTimer();
        detachTask();
    } catch (...) {
        logCaught(m_logger, L"Stopping the task event processor failed");
    }
    // The service may still hold the callback object; it must never reach this processor again.
    m_callback->detachProcessor();
}

void TaskEventProcessor::startThread() {
    m_thread.reset();
    m_thread = std::make_unique<ThreadedMethod<TaskEventProcessor>>(this, &TaskEventProcessor::run, m_logger,
                                                                    THREAD_NAME, Thread::NORMAL);
    m_thread->resume();
}

void TaskEventProcessor::stopThread() {
    if (!m_thread || !m_thread->isRunning())
        return;
    leaveRecognizer();
    post(COMMAND_STOP);
    m_thread->join(INFINITE_WAIT);
    m_thread.reset();
}

void TaskEventProcessor::attachTask(std::shared_ptr<TaskExecution::Task> task) {
    {
        Guard guard(m_callback->deliveryMutex());
        m_task.swap(task);
    }
    // The old task is released here, outside the delivery mutex.
    task.reset();
    stopSpeechWaitTimer();
}

void TaskEventProcessor::detachTask() {
    attachTask(nullptr);
}

void TaskEventProcessor::registerRecognizerCallback() {
    if (auto recognizer = m_recognizer.lock())
        recognizer->registerCallback(m_callback);
}

void TaskEventProcessor::unregisterRecognizerCallback() {
    if (auto recognizer = m_recognizer.lock())
        recognizer->unregisterCallback(m_callback);
}

void TaskEventProcessor::leaveRecognizer() noexcept {
    try {
        unregisterRecognizerCallback();
    } catch (...) {
        logCaught(m_logger, L"Unregistering the recognizer callback failed");
    }
}

void TaskEventProcessor::setSpeechWaitSecs(uint32_t seconds) {
    m_speechWaitSecs = seconds;
}

void TaskEventProcessor::startSpeechWaitTimer() {
    m_timerRunning = true;
    post(COMMAND_REEVALUATE);
}

void TaskEventProcessor::stopSpeechWaitTimer() {
    m_timerRunning = false;
    post(COMMAND_REEVALUATE);
}

std::shared_ptr<RecognizerServiceCallbackV1> TaskEventProcessor::getCallbackObject() const {
    return m_callback;
}

void TaskEventProcessor::onRecognizerEvent(const RecognitionEvent& event) {
    Guard guard(m_callback->deliveryMutex());
    deliver(event);
}

void TaskEventProcessor::deliver(const RecognitionEvent& event) {
    if (static_cast<uint32_t>(event.type) == RECOG_EVENT_VOCAB_RECOG) {
        m_lastRecognitionTick.store(m_clock->getTickCount(), std::memory_order_relaxed);
        m_recognitions.fetch_add(1, std::memory_order_release);
    }
    if (!m_task)
        return;
    // A throwing callback would be unregistered by the recognizer service, and the runner would
    // hear nothing more.
    try {
        m_task->handleRecognizerEvent(event);
    } catch (...) {
        logCaught(m_logger, L"Task failed to handle recognizer event " + std::to_wstring(event.type));
    }
}

uint32_t TaskEventProcessor::run() {
    while (processNextCommand(m_speechWaitSecs)) {
    }
    return 0;
}

bool TaskEventProcessor::processNextCommand(uint32_t seconds) {
    int32_t code = COMMAND_REEVALUATE;
    const uint32_t period = periodMs(seconds);
    if (m_timerRunning && period != 0) {
        uint32_t seen = m_recognitions.load(std::memory_order_acquire);
        uint32_t periodStart = m_clock->getTickCount();
        for (;;) {
            const uint32_t elapsed = m_clock->getTickCount() - periodStart;
            if (elapsed < period) {
                if (waitForCommand(period - elapsed, code))
                    break;
                continue;
            }
            const uint32_t recognitions = m_recognitions.load(std::memory_order_acquire);
            if (recognitions != seen) {
                seen = recognitions;
                periodStart = m_lastRecognitionTick.load(std::memory_order_relaxed);
                continue;
            }
            raiseSleepEvent();
            return true;
        }
    } else {
        code = waitForCommand();
    }
    switch (code) {
    case COMMAND_REEVALUATE:
        return true;
    case COMMAND_STOP:
        return false;
    default:
        OSIL_Assert("false", "TaskEventProcessor", __LINE__);
        return true;
    }
}

void TaskEventProcessor::raiseSleepEvent() {
    auto delivery = m_eventDelivery.lock();
    if (!delivery)
        return;
    // The timer must survive a receiver that throws; it keeps raising at each silent period.
    try {
        delivery->triggerCallback(TaskRunnerCallback::sleep);
    } catch (...) {
        logCaught(m_logger, L"Failed to raise the sleep event after the speech wait");
    }
}

void TaskEventProcessor::post(int32_t code) {
    Guard guard(m_queueMutex);
    // A re-evaluation behind one not yet taken changes nothing: the period starts when the thread
    // takes it.
    if (code == COMMAND_REEVALUATE && !m_commands.empty() && m_commands.back() == COMMAND_REEVALUATE)
        return;
    m_commands.push_back(code);
    // A queue that already held commands has the event set, or a woken taker that sets it again.
    if (m_commands.size() == 1)
        m_queueEvent.set();
}

bool TaskEventProcessor::takeCommand(int32_t& code) {
    Guard guard(m_queueMutex);
    if (m_commands.empty())
        return false;
    code = m_commands.front();
    m_commands.pop_front();
    if (!m_commands.empty())
        m_queueEvent.set(); // the event reset itself on this wake-up
    return true;
}

int32_t TaskEventProcessor::waitForCommand() {
    int32_t code = COMMAND_REEVALUATE;
    while (!takeCommand(code))
        m_clock->waitForEvent(m_queueEvent, INFINITE_WAIT);
    return code;
}

bool TaskEventProcessor::waitForCommand(uint32_t timeoutMs, int32_t& code) {
    const uint32_t start = m_clock->getTickCount();
    for (;;) {
        const uint32_t elapsed = m_clock->getTickCount() - start;
        if (elapsed >= timeoutMs)
            return false;
        if (m_clock->waitForEvent(m_queueEvent, timeoutMs - elapsed) && takeCommand(code))
            return true;
    }
}
