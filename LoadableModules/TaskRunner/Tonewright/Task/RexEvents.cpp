/*
 * Turns event codes into log names and carries owned events from the posting threads to the one
 * that pops them. A push or pop changes the deque, the two counters and the queued signal under
 * one lock, so the counts match the contents whenever that lock is free. The same tests decide on
 * the way in and on the way out whether an event counts.
 */
#include "LoadableModules/TaskRunner/Tonewright/Task/RexEvents.h"

#include <iterator>

namespace Tonewright {

namespace {

std::wstring unknownEventName(int32_t type) {
    return L"Unknown REX recog event: " + std::to_wstring(type);
}

bool isCountedRecognition(const RexEvent& event) {
    if (event.type() != REX_EVENT_RECOG_MSG)
        return false;
    // The type code alone does not prove the class, so an event with this code but another class
    // is simply not counted.
    const auto* recog = dynamic_cast<const RexRecogEvent*>(&event);
    return recog != nullptr && recog->isCountedRecognition();
}

} // namespace

std::wstring rexEventTypeName(int32_t type) {
    // The position is the code: type 4 gives the toggle name, and 8, one past the end, gives the
    // unknown text. A new enum value needs its entry at the same index.
    static const wchar_t* const names[] = {
        L"REX_EVENT_SHUTDOWN",         L"REX_EVENT_RECOG_MSG",
        L"REX_EVENT_BUTTON",           L"REX_EVENT_REQUEST_UPDATE_TRAIN",
        L"REX_EVENT_TOGGLE_RUN_PAUSE", L"REX_EVENT_TIMEOUT",
        L"REX_EVENT_END_OF_SPEECH",    L"REX_EVENT_INACTIVATE",
    };
    if (type < 0 || type >= static_cast<int32_t>(std::size(names)))
        return unknownEventName(type);
    return names[type];
}

std::wstring recogEventTypeName(int32_t type) {
    static const wchar_t* const names[] = {
        L"RECOG_EVENT_NOISE_SAMPLE_COMPLETE",
        L"RECOG_EVENT_NOISE_SAMPLE_FAILED",
        L"RECOG_EVENT_OPER_PREP_COMPLETE",
        L"RECOG_EVENT_OPER_PREP_FAILED",
        L"RECOG_EVENT_TRAINING_COMPLETE",
        L"RECOG_EVENT_TRAINING_FAILED",
        L"RECOG_EVENT_UPDATE_TRAINING_COMPLETE",
        L"RECOG_EVENT_UPDATE_TRAINING_FAILED",
        L"RECOG_EVENT_HINT_UPDATED",
        L"RECOG_EVENT_RECOG_STOPPED",
        L"RECOG_EVENT_VOCAB_RECOG",
    };
    if (type < 0 || type >= static_cast<int32_t>(std::size(names)))
        return unknownEventName(type);
    return names[type];
}

RexEventQueue::RexEventQueue() : m_eventQueued(true, false) {}

void RexEventQueue::push(std::unique_ptr<RexEvent> event) {
    if (!event)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    pushLocked(std::move(event));
}

bool RexEventQueue::pushIfEmpty(std::unique_ptr<RexEvent> event) {
    if (!event)
        return false;
    // Test and push share one lock, so two threads calling at once cannot both find the queue
    // empty.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_events.empty())
        return false;
    pushLocked(std::move(event));
    return true;
}

// The caller must hold m_mutex. Counting comes before the move, which leaves the pointer null.
void RexEventQueue::pushLocked(std::unique_ptr<RexEvent> event) {
    if (event->type() == REX_EVENT_TOGGLE_RUN_PAUSE)
        ++m_toggles;
    if (isCountedRecognition(*event))
        ++m_recognitions;
    m_events.push_back(std::move(event));
    m_eventQueued.set();
}

std::unique_ptr<RexEvent> RexEventQueue::pop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_events.empty())
        return nullptr;
    std::unique_ptr<RexEvent> event = std::move(m_events.front());
    m_events.pop_front();
    if (event->type() == REX_EVENT_TOGGLE_RUN_PAUSE) {
        if (m_toggles > 0)
            --m_toggles;
        else if (m_toggleUnderflow)
            m_toggleUnderflow();
    }
    if (isCountedRecognition(*event)) {
        if (m_recognitions > 0)
            --m_recognitions;
        else if (m_recognitionUnderflow)
            m_recognitionUnderflow();
    }
    // Done under the lock, so a push cannot slip in between the test and the reset and lose its
    // signal.
    if (m_events.empty())
        m_eventQueued.reset();
    return event;
}

bool RexEventQueue::empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.empty();
}

uint32_t RexEventQueue::toggleCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_toggles;
}

uint32_t RexEventQueue::recognitionCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recognitions;
}

void RexEventQueue::clear() {
    // Declared outside the locked block, so the events are destroyed after the lock is released.
    std::deque<std::unique_ptr<RexEvent>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_events);
        m_toggles = 0;
        m_recognitions = 0;
        m_eventQueued.reset();
    }
}

void RexEventQueue::setUnderflowReporters(std::function<void()> toggleUnderflow,
                                          std::function<void()> recognitionUnderflow) {
    // The stored functions later run inside pop with this non-recursive mutex held and must not
    // call the queue.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_toggleUnderflow = std::move(toggleUnderflow);
    m_recognitionUnderflow = std::move(recognitionUnderflow);
}

} // namespace Tonewright
