// SYSMSG: the terminal library's named message queues between threads. A SYSMSG node is a PMS node
// and every result is a PMS status (0 success, 8 nothing queued or time-out, 10 no PMS service,
// 11 a null out pointer).
#pragma once

#include "lib_vextrel/platform/Pms.h"

#include <stdint.h>

#ifdef __cplusplus
#include <functional>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Registers the calling thread as the node name (UTF-8).
PMS_STATUS SYSMSG_connect(const char* name, uint16_t maxMessageLen, uint16_t* id);
PMS_STATUS SYSMSG_disconnect(uint16_t id);
PMS_STATUS SYSMSG_getIdFromName(const char* name, uint16_t* id);
// Looks the name up; while that fails and fewer than retries further lookups were made, waits
// 1000 ms and looks again. The last status; a null id discards the id.
PMS_STATUS SYSMSG_waitForIdFromName(const char* name, uint16_t* id, uint32_t retries);
// The header of the next queued message, left queued, without waiting; 8 when none waits (the
// header is then untouched).
PMS_STATUS SYSMSG_peek(uint16_t id, PMS_MSG_HEADER* header);
// Takes the next message, waiting up to timeoutMs milliseconds (PMS_WAIT_FOREVER: no limit).
PMS_STATUS SYSMSG_receive(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutMs);
PMS_STATUS SYSMSG_send(uint16_t srcId, uint16_t destId, uint16_t msgType, const void* data, uint16_t dataLen,
                       uint16_t priority);

#ifdef __cplusplus
} // extern "C"

namespace Vextrel::Sysmsg {

// The pause between the lookups of SYSMSG_waitForIdFromName; empty restores the default, a sleep.
using RetryPause = std::function<void(uint32_t milliseconds)>;
void setRetryPause(RetryPause pause);

} // namespace Vextrel::Sysmsg
#endif
