// The REX events of a voice-application task: what the other threads post to the task's script
// thread ("Python Execution"), and the queue they travel in.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Tonewright {

enum RexEventType : int32_t {
    REX_EVENT_SHUTDOWN = 0,
    REX_EVENT_RECOG_MSG = 1,
    REX_EVENT_BUTTON = 2,
    REX_EVENT_REQUEST_UPDATE_TRAIN = 3,
    REX_EVENT_TOGGLE_RUN_PAUSE = 4,
    REX_EVENT_TIMEOUT = 5,
    REX_EVENT_END_OF_SPEECH = 6,
    REX_EVENT_INACTIVATE = 7,
};

// The recognizer's event types and result kinds are its own RecognitionEventType and
// RecognitionStatus. The fields of a recognition record under the names the task uses for them:
inline uint32_t recogGrammarNode(const RecognitionEvent& e) {
    return static_cast<uint32_t>(e.resultValue1);
}
inline uint32_t recogStartFrame(const RecognitionEvent& e) {
    return static_cast<uint32_t>(e.firstFrame);
}
inline uint32_t recogEndFrame(const RecognitionEvent& e) {
    return static_cast<uint32_t>(e.lastFrame);
}
inline uint32_t recogUtteranceStart(const RecognitionEvent& e) {
    return e.startTick;
}
inline uint32_t recogUtteranceEnd(const RecognitionEvent& e) {
    return static_cast<uint32_t>(e.resultValue2);
}
inline uint32_t recogExtraValue(const RecognitionEvent& e) {
    return static_cast<uint32_t>(e.resultValue3);
}

// "REX_EVENT_SHUTDOWN" and the others; "Unknown REX recog event: <n>" out of range.
std::wstring rexEventTypeName(int32_t type);
// "RECOG_EVENT_NOISE_SAMPLE_COMPLETE" and the others; "Unknown REX recog event: <n>" out of range.
std::wstring recogEventTypeName(int32_t type);

class RexEvent {
public:
    explicit RexEvent(int32_t type) : m_type(type) {}
    RexEvent(const RexEvent&) = default;
    virtual ~RexEvent() = default;
    virtual std::wstring name() const { return rexEventTypeName(m_type); }
    int32_t type() const { return m_type; }

private:
    int32_t m_type;
};

class RexRecogEvent : public RexEvent {
public:
    explicit RexRecogEvent(const RecognitionEvent& record)
        : RexEvent(REX_EVENT_RECOG_MSG), m_record(record) {}
    std::wstring name() const override { return recogEventTypeName(m_record.type); }
    const RecognitionEvent& record() const { return m_record; }
    // A vocabulary recognition that is not injected: what the queue's recognition count counts.
    bool isCountedRecognition() const {
        return m_record.type == RECOG_EVENT_VOCAB_RECOG && m_record.status != RECOG_STATUS_INJECTED;
    }

private:
    RecognitionEvent m_record;
};

class RexToggleEvent : public RexEvent {
public:
    explicit RexToggleEvent(bool listenForWakeword)
        : RexEvent(REX_EVENT_TOGGLE_RUN_PAUSE), m_listenForWakeword(listenForWakeword) {}
    bool listenForWakeword() const { return m_listenForWakeword; }

private:
    bool m_listenForWakeword;
};

class RexEosEvent : public RexEvent {
public:
    explicit RexEosEvent(uint32_t endOfSpeechTick)
        : RexEvent(REX_EVENT_END_OF_SPEECH), m_tick(endOfSpeechTick) {}
    uint32_t endOfSpeechTick() const { return m_tick; }

private:
    uint32_t m_tick;
};

// FIFO of owned events with its two counters, all under one lock; eventQueued() is set while the
// queue holds an event (manual reset). Any thread may push; the script thread pops.
class RexEventQueue {
public:
    RexEventQueue();
    RexEventQueue(const RexEventQueue&) = delete;
    RexEventQueue& operator=(const RexEventQueue&) = delete;

    void push(std::unique_ptr<RexEvent> event);
    // Null when empty.
    std::unique_ptr<RexEvent> pop();
    bool empty() const;
    // Pushes only when the queue is empty at the moment of the test; true when pushed.
    bool pushIfEmpty(std::unique_ptr<RexEvent> event);
    // Queued REX_EVENT_TOGGLE_RUN_PAUSE events.
    uint32_t toggleCount() const;
    // Queued vocabulary recognitions that are not injected.
    uint32_t recognitionCount() const;
    // Drops every queued event (the counters return to 0).
    void clear();
    DidaruzuDovodoro::OSIL::Event& eventQueued() { return m_eventQueued; }

    // Called with the queue's lock held when a count would go below 0 (the counts stay at 0):
    // the task reports the assertion or logs the warning.
    void setUnderflowReporters(std::function<void()> toggleUnderflow,
                               std::function<void()> recognitionUnderflow);

private:
    void pushLocked(std::unique_ptr<RexEvent> event);

    mutable std::mutex m_mutex;
    std::deque<std::unique_ptr<RexEvent>> m_events;
    uint32_t m_toggles = 0;
    uint32_t m_recognitions = 0;
    DidaruzuDovodoro::OSIL::Event m_eventQueued;
    std::function<void()> m_toggleUnderflow;
    std::function<void()> m_recognitionUnderflow;
};

} // namespace Tonewright
