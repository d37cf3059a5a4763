// Recognizer events: the event numbers and their eleven classes, the event message on the SYSMSG
// queues, class subscriptions, posting, error events, polling and the callback thread.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/base/RecogTypes.h"

#include <stdint.h>

#include <atomic>

namespace Recognizer {
class RecognizerThread;
}

// Message types of the event queues.
enum : uint16_t {
    RECOG_EVENT_SYSMSG = 20000,               // an event: number, then its data
    RECOG_EVENT_SYSMSG_STOP_CALLBACK = 20001, // no data: the callback thread ends
};

inline constexpr uint32_t RECOG_EVENT_DATA_SIZE = 1492;
inline constexpr uint32_t RECOG_EVENT_MESSAGE_SIZE = 1496;
inline constexpr uint32_t RECOG_EVENT_CLASS_COUNT = 11;
// A class without a queue; the own queue before it is connected.
inline constexpr uint16_t RECOG_EVENT_NO_QUEUE = 0xFFFF;
// The engine's own event queue.
inline constexpr const char* RECOG_EVENT_QUEUE_NAME = "RECOG_EVENT";
inline constexpr uint32_t RECOG_EVENT_ERROR_TEXT_SIZE = 128;

enum : uint32_t {
    RECOG_EVENT_CLASS_DEFAULT = 0,        // above 46, and the fall-back of every class
    RECOG_EVENT_CLASS_SPEECH = 1,         // 0-2
    RECOG_EVENT_CLASS_RECOGNITION = 2,    // 3-8
    RECOG_EVENT_CLASS_USER = 3,           // 9-12
    RECOG_EVENT_CLASS_TRAINING = 4,       // 13-26
    RECOG_EVENT_CLASS_NOISE_SAMPLING = 5, // 27-39
    RECOG_EVENT_CLASS_INPUT_FILE = 6,     // 40-41
    RECOG_EVENT_CLASS_ERROR = 7,          // 42
    RECOG_EVENT_CLASS_MODEL = 8,          // 43
    RECOG_EVENT_CLASS_ADAPTATION = 9,     // 44-45
    RECOG_EVENT_CLASS_SHUTDOWN = 10,      // 46
};

enum : uint32_t {
    RECOG_EVENT_SPEECH_BEGIN = 1,
    RECOG_EVENT_SPEECH_END = 2,
    RECOG_EVENT_RECOGNITION = 3, // data: the word result
    RECOG_EVENT_RECOGNITION_END = 5,
    RECOG_EVENT_RECOGNITION_STARTED = 6,
    RECOG_EVENT_FRONTEND_RESET_DONE = 7,
    RECOG_EVENT_RECOGNITION_STOPPED = 8, // data: two 32-bit words
    RECOG_EVENT_ADAPT_BEGIN = 9,
    RECOG_EVENT_USER_NEW_MODEL = 10,
    RECOG_EVENT_ADAPT_DONE = 11,
    RECOG_EVENT_USER_NEW_DATA = 12,
    RECOG_EVENT_TRAIN_INITIAL_PROMPT = 13,
    RECOG_EVENT_TRAIN_PROMPT = 14,
    RECOG_EVENT_TRAIN_PROMPT_TIMEOUT = 15,
    RECOG_EVENT_TRAIN_PROGRESS = 16,
    RECOG_EVENT_TRAIN_UTTERANCE = 17,
    RECOG_EVENT_TRAIN_USER_SPEAK_TIMEOUT = 18,
    RECOG_EVENT_TRAIN_PLAYBACK_STATE = 19,
    RECOG_EVENT_TRAIN_START_COMPUTATION = 20,
    RECOG_EVENT_TRAIN_END_COMPUTATION = 21,
    RECOG_EVENT_TRAIN_VERIFICATION = 22,
    RECOG_EVENT_TRAIN_TIMEOUT = 23,
    RECOG_EVENT_TRAIN_FAILURE = 24,
    RECOG_EVENT_TRAIN_PROMPT_COMPLETE = 25,
    RECOG_EVENT_TRAIN_DONE = 26,
    RECOG_EVENT_NOISESAMP_BACKGROUND_PROMPT = 27,
    RECOG_EVENT_NOISESAMP_CLIPPING = 28,
    RECOG_EVENT_NOISESAMP_BACKGROUND_PROMPT_TIMEOUT = 29,
    RECOG_EVENT_NOISESAMP_BACKGROUND_SILENCE_TIMEOUT = 30,
    RECOG_EVENT_NOISESAMP_SPEAK_PROMPT = 31,
    RECOG_EVENT_NOISESAMP_SPEAK_PROMPT_TIMEOUT = 32,
    RECOG_EVENT_NOISESAMP_SPEECH_TOO_LONG = 33,
    RECOG_EVENT_NOISESAMP_SPEECH_NOT_DETECTED = 34,
    RECOG_EVENT_NOISESAMP_PLAVO_BADENVMIC_DETECTED = 35,
    RECOG_EVENT_NOISESAMP_TOO_MANY_REPROMPTS_FAILURE = 36,
    RECOG_EVENT_NOISESAMP_TIMEOUT = 37,
    RECOG_EVENT_NOISESAMP_FAILURE = 38,
    RECOG_EVENT_NOISESAMP_DONE = 39,
    RECOG_EVENT_INPUT_FILE_PROMPT = 40,
    RECOG_EVENT_END_OF_INPUT_FILE = 41,
    RECOG_EVENT_ERROR = 42,
    RECOG_EVENT_MODEL_SWITCHED = 43, // data: model name (80 bytes), frame number
    RECOG_EVENT_ADAPT_ENABLED = 44,
    RECOG_EVENT_ADAPT_SUSPENDED = 45,
    RECOG_EVENT_SHUTDOWN = 46,
};

// The data of a 20000 message.
struct RECOG_EVENT_MESSAGE {
    uint32_t eventNumber;
    uint8_t data[RECOG_EVENT_DATA_SIZE];
};
static_assert(sizeof(RECOG_EVENT_MESSAGE) == RECOG_EVENT_MESSAGE_SIZE);

// The data of event 42 (at the start of its data bytes).
struct RECOG_ERROR_EVENT_DATA {
    int32_t errorNumber;
    char errorText[RECOG_EVENT_ERROR_TEXT_SIZE]; // NUL-terminated
};

// Runs on the callback thread, never under the event lock; data: the 1492 data bytes.
typedef void (*RECOG_EVENT_CALLBACK)(uint32_t eventNumber, void* data, void* context);

// The event hub's part of the instance record. Everything but eventBuffer is read and written
// under eventLock; eventBuffer belongs to the callback thread or the single polling caller.
struct RECOG_EVENT_HUB {
    RECOG_EVENT_MESSAGE eventBuffer;
    RECOG_EVENT_MESSAGE errorEvent; // number 42, then a RECOG_ERROR_EVENT_DATA
    DidaruzuDovodoro::OSIL::Mutex eventLock;
    uint16_t ownQueueId = RECOG_EVENT_NO_QUEUE;
    uint16_t classQueueIds[RECOG_EVENT_CLASS_COUNT];
    RECOG_EVENT_CALLBACK callback = nullptr;
    void* callbackContext = nullptr;
    Recognizer::RecognizerThread* callbackThread = nullptr;
    bool pollingEnabled = false;
};

// The class of an event number.
uint32_t RECOGEVENT_getClass(uint32_t eventNumber);

// Connects "RECOG_EVENT" (1496 bytes) and clears the subscriptions; RECOG_FAILURE for a null
// handle or a failed connect.
RECOG_STATUS RECOGEVENT_init(RECOG_HANDLE hRecog);
// Posts event 46, removes the callback, disconnects the own queue.
RECOG_STATUS RECOGEVENT_shutdown(RECOG_HANDLE hRecog);

// 2 for class 11 or above, 23 when another queue has the class, 1 for a null handle.
RECOG_STATUS RECOG_registerSysmsgEvent(RECOG_HANDLE hRecog, uint32_t eventClass, uint16_t queueId);
// 2 for class 11 or above, 24 when the class is not this queue's, 1 for a null handle.
RECOG_STATUS RECOG_unregisterSysmsgEvent(RECOG_HANDLE hRecog, uint32_t eventClass, uint16_t queueId);

// Posts the event to its class's queue, else class 0's, else the own queue (dropped there
// unless a callback is installed or polling is enabled). data: null (the number alone), or
// RECOG_EVENT_DATA_SIZE bytes copied in full (shorter records: a zero-filled buffer).
RECOG_STATUS RECOGEVENT_reportEvent(RECOG_HANDLE hRecog, uint32_t eventNumber, const void* data);
// Logs the error and posts event 42 (class 7, else class 0, else the own queue, never dropped).
void RECOGEVENT_reportError(RECOG_HANDLE hRecog, int32_t errorNumber, const char* text);

// Starts "RECOG event callback handler", which delivers the own queue's events to callback.
RECOG_STATUS RECOG_installEventCallback(RECOG_HANDLE hRecog, RECOG_EVENT_CALLBACK callback, void* context);
// Stops the callback thread (message 20001) and waits for it; 22 when none is installed.
RECOG_STATUS RECOG_removeEventCallback(RECOG_HANDLE hRecog);
RECOG_STATUS RECOG_enableEventPolling(RECOG_HANDLE hRecog);
// Waits up to timeoutMs (0xFFFFFFFF: no limit) for an event of the own queue: its number and its
// RECOG_EVENT_DATA_SIZE data bytes. 20 on time-out, 21 while a callback is installed.
RECOG_STATUS RECOG_pollEvent(RECOG_HANDLE hRecog, uint32_t timeoutMs, uint32_t& eventNumber, void* data);
