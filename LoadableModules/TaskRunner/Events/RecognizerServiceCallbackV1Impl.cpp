// Logging and one-at-a-time forwarding of recognizer events to the task event processor.
#include "LoadableModules/TaskRunner/Events/RecognizerServiceCallbackV1Impl.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "LoadableModules/TaskRunner/Events/TaskEventProcessor.h"

#include <cstdint>
#include <utility>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;

RecognizerServiceCallbackV1Impl::RecognizerServiceCallbackV1Impl(TaskEventProcessor* processor,
                                                                 std::shared_ptr<Logger> logger)
    : m_processor(processor), m_logger(std::move(logger)) {}

RecognizerServiceCallbackV1Impl::~RecognizerServiceCallbackV1Impl() = default;

std::wstring RecognizerServiceCallbackV1Impl::logText(const RecognitionEvent& event) {
    switch (static_cast<uint32_t>(event.type)) {
    case RECOG_EVENT_NOISE_SAMPLE_COMPLETE:
        return L"RecogEvent: Noise Sample complete";
    case RECOG_EVENT_NOISE_SAMPLE_FAILED:
        return L"RecogEvent: Noise Sample failure";
    case RECOG_EVENT_TRAINING_COMPLETE:
        return L"RecogEvent: Training complete";
    case RECOG_EVENT_TRAINING_FAILED:
        return L"RecogEvent: Training failure";
    case RECOG_EVENT_HINT_UPDATED:
        return L"RecogEvent: Hint updated";
    case RECOG_EVENT_RECOG_STOPPED:
        return L"RecogEvent: Recognition Stopped";
    case RECOG_EVENT_VOCAB_RECOG:
        return L"RecogEvent: Recognition: word=" + loggablePeerText(event.text) + L" startTick=" +
               std::to_wstring(event.startTick);
    default:
        return {};
    }
}

void RecognizerServiceCallbackV1Impl::onRecognizerEvent(const RecognitionEvent& event) {
    if (isLoggingOn(m_logger)) {
        const std::wstring text = logText(event);
        if (!text.empty())
            m_logger->debug(text);
    }
    Guard guard(m_deliveryMutex);
    if (m_processor)
        m_processor->deliver(event);
}

void RecognizerServiceCallbackV1Impl::detachProcessor() {
    Guard guard(m_deliveryMutex);
    m_processor = nullptr;
}
