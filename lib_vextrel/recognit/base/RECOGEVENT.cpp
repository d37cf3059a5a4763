// The event hub: class routing to the subscribed queues, the engine's own queue "RECOG_EVENT"
// with its drop rule, error events, polling and the callback thread.
#include "lib_vextrel/recognit/base/RECOGEVENT.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"

#include <cstring>
#include <exception>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr const char* SOURCE = "recogevent";
constexpr const char* CALLBACK_THREAD_NAME = "RECOG event callback handler";

// The queue for an event of that class: the class's, else class 0's, else the own queue.
uint16_t chooseQueue(const RECOG_EVENT_HUB& hub, uint32_t eventClass) {
    if (hub.classQueueIds[eventClass] != RECOG_EVENT_NO_QUEUE)
        return hub.classQueueIds[eventClass];
    if (hub.classQueueIds[RECOG_EVENT_CLASS_DEFAULT] != RECOG_EVENT_NO_QUEUE)
        return hub.classQueueIds[RECOG_EVENT_CLASS_DEFAULT];
    return hub.ownQueueId;
}

// Receives the next message of the queue into eventBuffer; the bytes past a short message read 0.
PMS_STATUS receiveEvent(RECOG_EVENT_HUB& hub, uint16_t queue, uint32_t timeoutMs, PMS_MSG_HEADER& header) {
    const PMS_STATUS status = SYSMSG_receive(queue, &header, &hub.eventBuffer, timeoutMs);
    if (status == PMS_SUCCESS && header.dataLen < RECOG_EVENT_MESSAGE_SIZE)
        std::memset(reinterpret_cast<uint8_t*>(&hub.eventBuffer) + header.dataLen, 0,
                    RECOG_EVENT_MESSAGE_SIZE - header.dataLen);
    return status;
}

uint32_t callbackLoop(void* argument) {
    auto* recog = static_cast<RECOG_INSTANCE*>(argument);
    RECOG_EVENT_HUB& hub = recog->eventHub;
    for (;;) {
        PMS_MSG_HEADER header{};
        const PMS_STATUS status = receiveEvent(hub, hub.ownQueueId, PMS_WAIT_FOREVER, header);
        if (status != PMS_SUCCESS || header.msgType != RECOG_EVENT_SYSMSG)
            break;
        RECOG_EVENT_CALLBACK callback;
        void* context;
        {
            OSIL::Guard guard(hub.eventLock);
            callback = hub.callback;
            context = hub.callbackContext;
        }
        if (!callback)
            continue;
        // A failing subscriber must not end the delivery to it.
        try {
            callback(hub.eventBuffer.eventNumber, hub.eventBuffer.data, context);
        } catch (const std::exception& e) {
            FLDBUG_printfA("RECOGEVENT: event callback failed on event {}: {}\n", hub.eventBuffer.eventNumber,
                           e.what());
        } catch (...) {
            FLDBUG_printfA("RECOGEVENT: event callback failed on event {}\n", hub.eventBuffer.eventNumber);
        }
    }
    OSIL::Guard guard(hub.eventLock);
    hub.callback = nullptr;
    return 0;
}

} // namespace

uint32_t RECOGEVENT_getClass(uint32_t eventNumber) {
    if (eventNumber <= 2)
        return RECOG_EVENT_CLASS_SPEECH;
    if (eventNumber <= 8)
        return RECOG_EVENT_CLASS_RECOGNITION;
    if (eventNumber <= 12)
        return RECOG_EVENT_CLASS_USER;
    if (eventNumber <= 26)
        return RECOG_EVENT_CLASS_TRAINING;
    if (eventNumber <= 39)
        return RECOG_EVENT_CLASS_NOISE_SAMPLING;
    if (eventNumber <= 41)
        return RECOG_EVENT_CLASS_INPUT_FILE;
    if (eventNumber == 42)
        return RECOG_EVENT_CLASS_ERROR;
    if (eventNumber == 43)
        return RECOG_EVENT_CLASS_MODEL;
    if (eventNumber <= 45)
        return RECOG_EVENT_CLASS_ADAPTATION;
    if (eventNumber == 46)
        return RECOG_EVENT_CLASS_SHUTDOWN;
    return RECOG_EVENT_CLASS_DEFAULT;
}

RECOG_STATUS RECOGEVENT_init(RECOG_HANDLE hRecog) {
    if (hRecog == RECOG_INVALID_HANDLE)
        return RECOG_FAILURE;
    RECOG_EVENT_HUB& hub = hRecog->eventHub;
    OSIL::Guard guard(hub.eventLock);
    for (uint16_t& id : hub.classQueueIds)
        id = RECOG_EVENT_NO_QUEUE;
    hub.callback = nullptr;
    hub.callbackContext = nullptr;
    hub.callbackThread = nullptr;
    hub.pollingEnabled = false;
    uint16_t id = RECOG_EVENT_NO_QUEUE;
    if (SYSMSG_connect(RECOG_EVENT_QUEUE_NAME, RECOG_EVENT_MESSAGE_SIZE, &id) != PMS_SUCCESS) {
        if (id != RECOG_EVENT_NO_QUEUE)
            SYSMSG_disconnect(id);
        hub.ownQueueId = RECOG_EVENT_NO_QUEUE;
        return RECOG_FAILURE;
    }
    hub.ownQueueId = id;
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOGEVENT_shutdown(RECOG_HANDLE hRecog) {
    if (hRecog == RECOG_INVALID_HANDLE)
        return RECOG_FAILURE;
    RECOG_EVENT_HUB& hub = hRecog->eventHub;
    uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
    RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_SHUTDOWN, data);
    bool callbackInstalled;
    {
        OSIL::Guard guard(hub.eventLock);
        callbackInstalled = hub.callback != nullptr || hub.callbackThread != nullptr;
    }
    RECOG_STATUS status = RECOG_SUCCESS;
    if (callbackInstalled)
        status = RECOG_removeEventCallback(hRecog);
    OSIL::Guard guard(hub.eventLock);
    if (hub.ownQueueId != RECOG_EVENT_NO_QUEUE) {
        const PMS_STATUS disconnected = SYSMSG_disconnect(hub.ownQueueId);
        hub.ownQueueId = RECOG_EVENT_NO_QUEUE;
        if (disconnected != PMS_SUCCESS)
            return RECOG_FAILURE;
    }
    return status;
}

RECOG_STATUS RECOG_registerSysmsgEvent(RECOG_HANDLE hRecog, uint32_t eventClass, uint16_t queueId) {
    if (hRecog == RECOG_INVALID_HANDLE)
        return RECOG_FAILURE;
    RECOG_EVENT_HUB& hub = hRecog->eventHub;
    OSIL::Guard guard(hub.eventLock);
    if (eventClass >= RECOG_EVENT_CLASS_COUNT)
        return RECOG_INVALID_PARAMETER;
    uint16_t& registered = hub.classQueueIds[eventClass];
    if (registered == RECOG_EVENT_NO_QUEUE) {
        registered = queueId;
        return RECOG_SUCCESS;
    }
    return registered == queueId ? RECOG_SUCCESS : RECOG_EVENT_CLASS_TAKEN;
}

RECOG_STATUS RECOG_unregisterSysmsgEvent(RECOG_HANDLE hRecog, uint32_t eventClass, uint16_t queueId) {
    if (hRecog == RECOG_INVALID_HANDLE)
        return RECOG_FAILURE;
    RECOG_EVENT_HUB& hub = hRecog->eventHub;
    OSIL::Guard guard(hub.eventLock);
    if (eventClass >= RECOG_EVENT_CLASS_COUNT)
        return RECOG_INVALID_PARAMETER;
    uint16_t& registered = hub.classQueueIds[eventClass];
    if (registered != queueId)
        return RECOG_EVENT_CLASS_NOT_REGISTERED;
    registered = RECOG_EVENT_NO_QUEUE;
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOGEVENT_reportEvent(RECOG_HANDLE hRecog, uint32_t eventNumber, const void* data) {
    if (hRecog == RECOG_INVALID_HANDLE)
        return RECOG_FAILURE;
    RECOG_EVENT_HUB& hub = hRecog->eventHub;
    OSIL::Guard guard(hub.eventLock);
    const uint16_t queue = chooseQueue(hub, RECOGEVENT_getClass(eventNumber));
    if (queue == hub.ownQueueId && hub.callback == nullptr && !hub.pollingEnabled)
        return RECOG_SUCCESS;
    if (queue == RECOG_EVENT_NO_QUEUE)
        return RECOG_FAILURE;
    RECOG_EVENT_MESSAGE message;
    message.eventNumber = eventNumber;
    uint16_t length = sizeof message.eventNumber;
    if (data) {
        std::memcpy(message.data, data, RECOG_EVENT_DATA_SIZE);
        length = RECOG_EVENT_MESSAGE_SIZE;
    }
    // Sent under the lock, so one poster's events reach a queue in posting order.
    if (SYSMSG_send(PMS_INVALID_ID_NUM, queue, RECOG_EVENT_SYSMSG, &message, length, PMS_PRIORITY_LOW) !=
        PMS_SUCCESS)
        return RECOG_FAILURE;
    return RECOG_SUCCESS;
}

void RECOGEVENT_reportError(RECOG_HANDLE hRecog, int32_t errorNumber, const char* text) {
    FLDBUG_printfA("RECOGEVENT_reportError:  Error number {}, Error string {}", errorNumber,
                   text ? text : "(null)");
    if (hRecog == RECOG_INVALID_HANDLE || text == nullptr)
        return;
    RECOG_EVENT_HUB& hub = hRecog->eventHub;
    OSIL::Guard guard(hub.eventLock);
    std::memset(&hub.errorEvent, 0, sizeof hub.errorEvent);
    hub.errorEvent.eventNumber = RECOG_EVENT_ERROR;
    RECOG_ERROR_EVENT_DATA error{};
    error.errorNumber = errorNumber;
    const size_t length = std::strlen(text);
    if (length >= RECOG_EVENT_ERROR_TEXT_SIZE)
        OSIL::OSIL_Assert("*destLastCharPtr == '\\0'", SOURCE, __LINE__);
    std::memcpy(error.errorText, text,
                length < RECOG_EVENT_ERROR_TEXT_SIZE ? length : RECOG_EVENT_ERROR_TEXT_SIZE - 1);
    std::memcpy(hub.errorEvent.data, &error, sizeof error);
    const uint16_t queue = chooseQueue(hub, RECOG_EVENT_CLASS_ERROR);
    const PMS_STATUS sysmsgStatus = SYSMSG_send(PMS_INVALID_ID_NUM, queue, RECOG_EVENT_SYSMSG,
                                                &hub.errorEvent, RECOG_EVENT_MESSAGE_SIZE, PMS_PRIORITY_LOW);
    if (sysmsgStatus != PMS_SUCCESS)
        OSIL::OSIL_Assert("sysmsgStatus == SYSMSG_SUCCESS", SOURCE, __LINE__);
}

RECOG_STATUS RECOG_installEventCallback(RECOG_HANDLE hRecog, RECOG_EVENT_CALLBACK callback, void* context) {
    if (hRecog == RECOG_INVALID_HANDLE || callback == nullptr)
        return RECOG_FAILURE;
    RECOG_EVENT_HUB& hub = hRecog->eventHub;
    OSIL::Guard guard(hub.eventLock);
    if (hub.callback != nullptr || hub.callbackThread != nullptr)
        return RECOG_CALLBACK_ACTIVE;
    hub.callback = callback;
    hub.callbackContext = context;
    hub.callbackThread = Recognizer::RecognizerThread_create(&callbackLoop, hRecog, CALLBACK_THREAD_NAME,
                                                             Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
    if (hub.callbackThread == nullptr) {
        hub.callback = nullptr;
        hub.callbackContext = nullptr;
        return RECOG_FAILURE;
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_removeEventCallback(RECOG_HANDLE hRecog) {
    if (hRecog == RECOG_INVALID_HANDLE)
        return RECOG_FAILURE;
    RECOG_EVENT_HUB& hub = hRecog->eventHub;
    Recognizer::RecognizerThread* thread;
    uint16_t queue;
    {
        OSIL::Guard guard(hub.eventLock);
        if (hub.callback == nullptr && hub.callbackThread == nullptr)
            return RECOG_NO_CALLBACK;
        thread = hub.callbackThread;
        queue = hub.ownQueueId;
    }
    if (SYSMSG_send(PMS_INVALID_ID_NUM, queue, RECOG_EVENT_SYSMSG_STOP_CALLBACK, nullptr, 0,
                    PMS_PRIORITY_HIGH) != PMS_SUCCESS)
        return RECOG_FAILURE;
    Recognizer::RecognizerThread_stopAndDelete(thread);
    OSIL::Guard guard(hub.eventLock);
    hub.callbackThread = nullptr;
    hub.callback = nullptr;
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_enableEventPolling(RECOG_HANDLE hRecog) {
    if (hRecog == RECOG_INVALID_HANDLE)
        return RECOG_FAILURE;
    OSIL::Guard guard(hRecog->eventHub.eventLock);
    hRecog->eventHub.pollingEnabled = true;
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_pollEvent(RECOG_HANDLE hRecog, uint32_t timeoutMs, uint32_t& eventNumber, void* data) {
    if (hRecog == RECOG_INVALID_HANDLE || data == nullptr)
        return RECOG_FAILURE;
    RECOG_EVENT_HUB& hub = hRecog->eventHub;
    uint16_t queue;
    {
        OSIL::Guard guard(hub.eventLock);
        if (hub.callback != nullptr)
            return RECOG_CALLBACK_ACTIVE;
        hub.pollingEnabled = true;
        queue = hub.ownQueueId;
    }
    for (;;) {
        PMS_MSG_HEADER header{};
        const PMS_STATUS status = receiveEvent(hub, queue, timeoutMs, header);
        if (status == PMS_NO_MESSAGE)
            return RECOG_NO_EVENT;
        if (status != PMS_SUCCESS)
            return RECOG_FAILURE;
        if (header.msgType != RECOG_EVENT_SYSMSG)
            continue;
        eventNumber = hub.eventBuffer.eventNumber;
        std::memcpy(data, hub.eventBuffer.data, RECOG_EVENT_DATA_SIZE);
        return RECOG_SUCCESS;
    }
}
