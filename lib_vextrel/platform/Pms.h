/* PMS: message passing between the named threads of the voice-client module. The message
   header, node ids, priorities, status codes and the C interface that every thread uses. */
#pragma once

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
#include <any>
#include <memory>
#include <stdexcept>
#include <utility>
#endif

/* Marks the functions the module library exports. */
#define PMS_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The 10-byte message header, native byte order, no padding. */
typedef struct PMS_MSG_HEADER {
    uint16_t srcPmsId;
    uint16_t destPmsId;
    uint16_t msgType;
    uint16_t priority;
    uint16_t dataLen;
} PMS_MSG_HEADER;

#ifdef __cplusplus
static_assert(sizeof(PMS_MSG_HEADER) == 10, "PMS_MSG_HEADER must be 10 bytes");
#else
_Static_assert(sizeof(PMS_MSG_HEADER) == 10, "PMS_MSG_HEADER must be 10 bytes");
#endif

/* Node ids: 1 to 0xFFFC are handed out; these two are special. */
#define PMS_MY_ID_NUM ((uint16_t)0xFFFE)      /* the calling thread's own node */
#define PMS_INVALID_ID_NUM ((uint16_t)0xFFFF) /* no node */

/* Node names: at most this many UTF-16 characters; name buffers hold one more for the zero. */
#define PMS_MAX_NAME_LEN 20

/* Priorities: each is first-in, first-out; a higher one overtakes a lower one. */
#define PMS_PRIORITY_LOW 0
#define PMS_PRIORITY_MEDIUM 1
#define PMS_PRIORITY_HIGH 2

/* Time-outs: 0 does not wait, this waits without limit. */
#define PMS_WAIT_FOREVER 0xFFFFFFFFu

/* Park tokens are handed out from this one upwards. */
#define PMS_FIRST_PARK_TOKEN 5000

typedef unsigned int PMS_STATUS;

#define PMS_SUCCESS 0u
#define PMS_NO_EMPTY_SLOTS_ERR 2u
#define PMS_NAME_ERR 3u
#define PMS_BAD_ID_ERR 4u
#define PMS_MSG_TOO_LONG_ERR 5u
#define PMS_NO_MESSAGE 8u
#define PMS_SOFTWARE_ERROR 10u
#define PMS_PARAMETER_ERR 11u

/* Names are UTF-8 here; C++ callers also have the wide forms below. */
PMS_EXPORT PMS_STATUS PMS_connect(const char* name, uint16_t maxMessageLen, uint16_t* id);
PMS_EXPORT PMS_STATUS PMS_getIdFromName(const char* name, uint16_t* id);

PMS_EXPORT PMS_STATUS PMS_disconnect(uint16_t id);
/* name receives at most PMS_MAX_NAME_LEN characters and a terminating zero. */
PMS_EXPORT PMS_STATUS PMS_getNameFromId(uint16_t id, wchar_t* name);
PMS_EXPORT PMS_STATUS PMS_getMyId(uint16_t* id);
PMS_EXPORT PMS_STATUS PMS_peekMessage(uint16_t id, PMS_MSG_HEADER* header);
PMS_EXPORT PMS_STATUS PMS_peekMessageWait(uint16_t id, PMS_MSG_HEADER* header, uint32_t timeoutMs);
PMS_EXPORT PMS_STATUS PMS_send(uint16_t srcPmsId, uint16_t destPmsId, uint16_t msgType, const void* data,
                               uint16_t dataLen, uint16_t priority);
/* Time-out in tenths of a second; values too large for milliseconds wait the longest finite time. */
PMS_EXPORT PMS_STATUS PMS_receive(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutTenths);
/* Time-out in milliseconds. */
PMS_EXPORT PMS_STATUS PMS_receiveRaw(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutMs);

/* Interception for diagnostic tools: a source of PMS_INVALID_ID_NUM matches any source. */
PMS_EXPORT PMS_STATUS PMS_RegisterMessageToIntercept(uint16_t destPmsId, uint16_t srcPmsId, uint16_t msgType,
                                                     const char* pattern, uint16_t patternLen,
                                                     int passThrough);
PMS_EXPORT PMS_STATUS PMS_DeregisterMessageToIntercept(uint16_t destPmsId, uint16_t srcPmsId,
                                                       uint16_t msgType, const char* data, uint16_t dataLen);
PMS_EXPORT void PMS_SetInterceptionEnabled(int on);

/* Detaches the service, then wakes every waiting receiver with PMS_SOFTWARE_ERROR. */
PMS_EXPORT void PMS_shutdown(void);

#ifdef __cplusplus
} /* extern "C" */

namespace DidaruzuDovodoro {
class PmsServiceV1;

// The process-wide service behind the PMS_ functions; empty before the module creates it and
// after PMS_shutdown. Every call holds its own reference while it runs.
PMS_EXPORT std::shared_ptr<PmsServiceV1> getPmsService();
PMS_EXPORT void setPmsService(std::shared_ptr<PmsServiceV1> service);
} // namespace DidaruzuDovodoro

PMS_EXPORT PMS_STATUS PMS_connect(const wchar_t* name, uint16_t maxMessageLen, uint16_t* id);
PMS_EXPORT PMS_STATUS PMS_getIdFromName(const wchar_t* name, uint16_t* id);

// Throws std::runtime_error "PMS_Park no PmsService" without a service.
PMS_EXPORT int32_t PMS_Park(const std::any& value);
// Throws std::runtime_error "PMS_Unpark no PmsService" without a service and the service's
// std::invalid_argument for an unknown token.
PMS_EXPORT std::any PMS_Unpark(int32_t token, bool keep);

// Takes a parked value of type T. A value of another type stays parked under its token, so its
// owner can still take it, and std::bad_any_cast is thrown.
template <class T> T PMS_UnparkAs(int32_t token) {
    std::any value = PMS_Unpark(token, true);
    T* typed = std::any_cast<T>(&value);
    if (!typed)
        throw std::bad_any_cast();
    T result = std::move(*typed);
    PMS_Unpark(token, false);
    return result;
}
#endif
