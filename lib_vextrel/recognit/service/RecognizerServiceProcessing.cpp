// "Recognizer Processing": the loop over the current message handler, the engine's events turned
// into recognition events, and the hub that hands them to every registered callback. A callback
// that throws is logged and dropped, a result whose word cannot be read is logged and skipped,
// and the loop goes on in both cases.
#include "lib_vextrel/recognit/service/RecognizerServiceImplGreyfalcon.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"

#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Recognizer {

namespace OSIL = DidaruzuDovodoro::OSIL;

static_assert(sizeof(RECOG_WORD_RESULT) <= RECOG_EVENT_DATA_SIZE);

namespace {
constexpr uint32_t IDLE_WAIT_MS = 100;
constexpr size_t GARBAGE_PREFIX_LENGTH = sizeof(RECOG_GARBAGE_WORD_PREFIX) - 1;

// The events a step of a processing loop has raised on its thread, to be told after the step.
struct StepEvents {
    const RecognizerServiceImplGreyfalcon* service;
    std::vector<RecognitionEvent> events;
};
thread_local StepEvents* t_stepEvents = nullptr;

std::wstring describe(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        return OSIL::widen(e.what());
    } catch (...) {
        return L"unknown exception";
    }
}
} // namespace

// ---- hub ----------------------------------------------------------------------------------------

void RecognizerServiceImplGreyfalcon::NotificationHub::registerCallback(
    const std::shared_ptr<RecognizerServiceCallbackV1>& callback) {
    OSIL::Guard guard(lock);
    for (const auto& entry : callbacks)
        if (entry.lock() == callback) {
            BRONTHEIM_LOG(logger, warn,
                          L"Trying to register Recognizer service callback that's already registered");
            return;
        }
    callbacks.push_back(callback);
}

void RecognizerServiceImplGreyfalcon::NotificationHub::unregisterCallback(
    const std::shared_ptr<RecognizerServiceCallbackV1>& callback) {
    OSIL::Guard guard(lock);
    if (!callback) {
        BRONTHEIM_LOG(logger, warn, L"Tried to unregister a recog svc callback that was NULL");
        return;
    }
    for (auto entry = callbacks.begin(); entry != callbacks.end(); ++entry)
        if (entry->lock() == callback) {
            callbacks.erase(entry);
            return;
        }
}

void RecognizerServiceImplGreyfalcon::NotificationHub::onRecognizerEvent(const RecognitionEvent& event) {
    std::vector<std::weak_ptr<RecognizerServiceCallbackV1>> copy;
    {
        OSIL::Guard guard(lock);
        copy = callbacks;
    }
    for (const auto& entry : copy) {
        const auto callback = entry.lock();
        if (!callback)
            continue;
        std::exception_ptr thrown;
        try {
            callback->onRecognizerEvent(event);
        } catch (...) {
            thrown = std::current_exception();
        }
        if (thrown) {
            BRONTHEIM_LOG(logger, warn, CALLBACK_THREW + describe(thrown));
            unregisterCallback(callback);
        }
    }
}

void RecognizerServiceImplGreyfalcon::registerCallback(
    std::shared_ptr<RecognizerServiceCallbackV1> callback) {
    hub.registerCallback(callback);
}

void RecognizerServiceImplGreyfalcon::unregisterCallback(
    std::shared_ptr<RecognizerServiceCallbackV1> callback) {
    hub.unregisterCallback(callback);
}

void RecognizerServiceImplGreyfalcon::notifyCallbacks(const RecognitionEvent& event) {
    deliver(event);
}

void RecognizerServiceImplGreyfalcon::deliver(const RecognitionEvent& event) {
    if (t_stepEvents != nullptr && t_stepEvents->service == this) {
        t_stepEvents->events.push_back(event);
        return;
    }
    hub.onRecognizerEvent(event);
}

// ---- loop ---------------------------------------------------------------------------------------

uint32_t RecognizerServiceImplGreyfalcon::processingRoutine(void* self) {
    return static_cast<RecognizerServiceImplGreyfalcon*>(self)->processingLoop();
}

uint32_t RecognizerServiceImplGreyfalcon::processingLoop() {
    while (!stopEvent.waitForSingle(0)) {
        // The lock is held through each step (a replaced handler's step has ended when the
        // replacement returns) and taken again at once, so a waiting replacement goes first.
        while (handlerChangesWaiting.load() > 0)
            std::this_thread::yield();
        bool idle = false;
        StepEvents step{this, {}};
        try {
            OSIL::Guard guard(handlerLock);
            // A handler replaced during the step lives until the step ends.
            const std::shared_ptr<RecognitionMessageHandler> handler = currentHandler;
            if (handler) {
                t_stepEvents = &step;
                struct EndOfStep {
                    ~EndOfStep() { t_stepEvents = nullptr; }
                } endOfStep;
                handler->handleMessages();
            } else {
                idle = true;
            }
        } catch (...) {
            logWarn(L"Unexpected exception in recog service process handler: " +
                    describe(std::current_exception()));
        }
        // Told in their order once the handler lock (and the event-queue lock a stop report is
        // handled under) is let go: a callback may wait for a thread that starts, stops or hints
        // recognition, or changes the handler, and those take these locks.
        for (const RecognitionEvent& event : step.events)
            hub.onRecognizerEvent(event);
        if (idle)
            stopEvent.waitForSingle(IDLE_WAIT_MS);
    }
    return 0;
}

void RecognizerServiceImplGreyfalcon::setCurrentHandler(std::shared_ptr<RecognitionMessageHandler> handler) {
    ++handlerChangesWaiting;
    OSIL::Guard guard(handlerLock);
    --handlerChangesWaiting;
    currentHandler = std::move(handler);
}

void RecognitionMsgHandlerRecogs::handleMessages() {
    service->processRecognizerEvent();
}

void RecognitionMsgHandlerRecogs::clearMessages() {
    service->clearEventQueue();
}

// ---- engine events ------------------------------------------------------------------------------

void RecognizerServiceImplGreyfalcon::processRecognizerEvent() {
    uint32_t number = 0;
    uint8_t data[RECOG_EVENT_DATA_SIZE];
    {
        // The queue has one reader at a time; a stop report is handled under this lock so the
        // decoder-inactive event follows the engine's order.
        while (eventQueueWaiters.load() > 0)
            std::this_thread::yield();
        OSIL::Guard guard(eventQueueLock);
        const RECOG_STATUS status = RECOG_pollEvent(recognizer.load(), EVENT_POLL_MS, number, data);
        if (status != RECOG_SUCCESS) {
            if (status != RECOG_NO_EVENT)
                stopEvent.waitForSingle(IDLE_WAIT_MS);
            return;
        }
        if (number == RECOG_EVENT_RECOGNITION_STOPPED) {
            recognitionStopped();
            return;
        }
    }
    switch (number) {
    case RECOG_EVENT_RECOGNITION:
        try {
            recognitionResult(data);
        } catch (const std::runtime_error& e) {
            logError(OSIL::widen(e.what()));
        }
        break;
    case RECOG_EVENT_RECOGNITION_END: {
        RecognitionEvent event;
        event.type = RECOG_EVENT_HINT_UPDATED;
        deliver(event);
        break;
    }
    case RECOG_EVENT_RECOGNITION_STARTED:
        logDebug(L"RecogEvent: Recognition Started");
        recognitionStarted.set();
        break;
    default:
        break;
    }
}

void RecognizerServiceImplGreyfalcon::recognitionStopped() {
    EventQueueTurn queueGuard(*this);
    {
        // The decoder has let go of every grammar it was given.
        OSIL::Guard guard(grammarLock);
        for (RECOG_GRAMMAR retired : retiredGrammars)
            RECOG_freeGrammar(retired);
        retiredGrammars.clear();
        grammarsInUse.clear();
        runningGrammar = nullptr;
    }
    decoderInactive.set();
    RecognitionEvent event;
    event.type = RECOG_EVENT_RECOG_STOPPED;
    deliver(event);
}

void RecognizerServiceImplGreyfalcon::recognitionResult(const uint8_t* data) {
    RECOG_WORD_RESULT result;
    memcpy(&result, data, sizeof result);
    char text[RECOG_MAX_WORD_LENGTH] = {};
    uint32_t length = sizeof text;
    if (result.hVocabWord == nullptr ||
        RECOG_getWordString(result.hVocabWord, text, &length) != RECOG_SUCCESS)
        throw std::runtime_error(NO_WORD_STRING);

    RecognitionEvent event;
    event.type = RECOG_EVENT_VOCAB_RECOG;
    const std::string word(text);
    if (word == RECOG_SILENCE_WORD) {
        event.text = L"<sil>";
    } else if (word == RECOG_WILDCARD_WORD) {
        event.text = L"<wc>";
    } else if (word.compare(0, GARBAGE_PREFIX_LENGTH, RECOG_GARBAGE_WORD_PREFIX) == 0) {
        event.text = L"<garbage" + OSIL::widen(word.substr(GARBAGE_PREFIX_LENGTH)) + L">";
    } else {
        event.text = OSIL::widen(word);
        event.isVocabularyWord = true;
    }
    event.status = result.i32Status;
    // The node the word leaves from, by its id within the grammar (handles are wider than the field).
    event.resultValue1 = result.hNode != nullptr ? RECOG_getNodeId(result.hNode) : 0;
    event.firstFrame = static_cast<int32_t>(result.u32AbsoluteStartFrame);
    event.lastFrame = static_cast<int32_t>(result.u32AbsoluteStartFrame + result.u32Length - 1);
    event.startTick = result.u32StartTime;
    event.resultValue2 = static_cast<int32_t>(result.u32EndTime);
    event.resultValue3 = result.i32Alternatives;
    event.confidence = result.fConfidence;
    event.threshold = result.fThreshold;
    deliver(event);
}

void RecognizerServiceImplGreyfalcon::clearEventQueue() {
    EventQueueTurn queueGuard(*this);
    uint8_t data[RECOG_EVENT_DATA_SIZE];
    uint32_t number = 0;
    while (RECOG_pollEvent(recognizer.load(), 1, number, data) == RECOG_SUCCESS)
        logInfo(L"Cleared recog event from queue: " + std::to_wstring(number));
}

} // namespace Recognizer
