// The network authentication check: a one-check thread "NetAuthCheck" (PMS node "NETAUTHCHK")
// that answers its requester with one PMS_MSG_NETAUTH_RESULT. This platform's check has no network
// work: it reports success unless told to stop first.
#pragma once

#include "lib_vextrel/EVENT/EVENT.h" // PMS_MSG_NETAUTH_CHECK (18002), sent by event control

#include <stdint.h>

extern "C" {

enum {
    PMS_MSG_NETAUTH_RESULT = 18000, // check -> requester, NETAUTH_RESULT
    PMS_MSG_NETAUTH_STOP = 18001,   // any -> "NETAUTHCHK", no data: the check ends with result 3
};

enum {
    NETAUTH_RESULT_SUCCESS = 0,
    NETAUTH_RESULT_PMS_ERROR = 2, // the node could not be made or its queue read
    NETAUTH_RESULT_STOPPED = 3,
    NETAUTH_RESULT_NO_ENTRY = 4, // digit entry: no complete entry within the allowed retries
};

// Most digits of a spoken digit entry.
#define NETAUTH_MAX_DIGITS 8

// The 24 bytes of PMS_MSG_NETAUTH_RESULT.
typedef struct NETAUTH_RESULT {
    int32_t result;
    uint8_t reserved[20];
} NETAUTH_RESULT;

// Starts a check answering requester (0xFFFE: the calling thread's node); a running check is
// stopped first. With "EnableEapBatchMode" set and no media connection success is answered at
// once, without a thread.
void NetAuthCheck(uint16_t requester);
// Stops a running check and waits, polling every 200 ms, until its node is gone; false when it
// was still there after timeoutMs.
bool NETAUTH_stop(uint32_t timeoutMs);
// Sends "NETAUTHCHK" PMS_MSG_NETAUTH_CHECK when it exists.
void NETAUTH_requestCheck(void);
// Sends "NETAUTHCHK" a message of the type (no data) when it exists.
void NETAUTH_sendMessage(uint16_t messageType);
// The thread body (argument: the requester id); its exit code is the result.
uint32_t NETAUTH_checkThread(void* requester);

// A spoken digit entry on the caller's PMS node, driven by the button messages that reach it:
// plus (6001) and minus (6002) step through the digits 0 to 9 and an end item, wrapping, each
// spoken; the operator button (6003) appends the digit and speaks the digits so far, and the end
// item or the eighth digit completes the entry. No button within "CommandTimeoutPeriod" speaks the
// current item again, at most "CommandRetryCount" times. PMS_MSG_NETAUTH_STOP on the node stops it.
// Other messages are taken off the queue and ignored. digits receives the entered digits (at most
// NETAUTH_MAX_DIGITS and a terminator). NETAUTH_RESULT_SUCCESS, _STOPPED, _NO_ENTRY or _PMS_ERROR.
int32_t NETAUTH_enterDigits(uint16_t node, char digits[NETAUTH_MAX_DIGITS + 1]);

} // extern "C"

// The bound NETAUTH_stop waits when NetAuthCheck stops a running check.
inline constexpr uint32_t NETAUTH_STOP_WAIT_MS = 10000;
