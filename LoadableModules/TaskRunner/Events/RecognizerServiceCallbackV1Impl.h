// The object the task event processor registers with the recognizer service: logs the notable
// recognizer events and forwards every event to the processor, one at a time.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <memory>
#include <string>

class TaskEventProcessor;

class RecognizerServiceCallbackV1Impl : public RecognizerServiceCallbackV1 {
public:
    // The processor is not owned; it detaches itself before it goes away.
    RecognizerServiceCallbackV1Impl(TaskEventProcessor* processor,
                                    std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~RecognizerServiceCallbackV1Impl() override;

    // On the recognizer's notifying thread.
    void onRecognizerEvent(const RecognitionEvent& event) override;

    // Held while one event is forwarded; the processor takes it to replace its task, so a delivery
    // never reaches a task that was detached before it began.
    DidaruzuDovodoro::OSIL::Mutex& deliveryMutex() { return m_deliveryMutex; }
    // From then on events are logged and go nowhere else.
    void detachProcessor();

    // The debug line written for an event, empty for the types not logged.
    static std::wstring logText(const RecognitionEvent& event);

private:
    TaskEventProcessor* m_processor;
    DidaruzuDovodoro::OSIL::Mutex m_deliveryMutex;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};
