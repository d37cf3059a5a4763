// ICMP echo of the terminal library: one echo request to an IPv4 address at a time, through an
// unprivileged datagram socket, else a raw socket; "unavailable" when neither may be opened.
// Host reachability and the site survey's ping both use it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One open echo endpoint (the socket and its request numbering). Opaque to callers.
typedef struct COMM_ECHO COMM_ECHO;

// Outcome of one echo.
enum {
    COMM_ECHO_REPLIED = 0,     // an echo reply with our identifier and sequence arrived in time
    COMM_ECHO_TIMED_OUT = 1,   // nothing matching arrived within the time-out
    COMM_ECHO_UNREACHABLE = 2, // the network reported the destination unreachable, or the send failed
};

typedef struct COMM_ECHO_REPLY {
    int32_t status;       // COMM_ECHO_REPLIED, COMM_ECHO_TIMED_OUT or COMM_ECHO_UNREACHABLE
    uint32_t address;     // IPv4 address that answered, network order (0 without an answer)
    uint32_t roundTripMs; // milliseconds from the send to the reply
    uint32_t dataSize;    // payload bytes in the reply
    uint8_t ttl;          // time-to-live of the reply when the socket reports it, else 0
} COMM_ECHO_REPLY;

// Opens an echo endpoint: a datagram ICMP socket when the system permits it (ping group), else a
// raw ICMP socket; null when neither may be opened (the caller treats the host as unreachable).
COMM_ECHO* COMM_openEcho(void);
// Sends one echo request with the payload (at most 2048 bytes) and time-to-live, then waits at
// most timeoutMs for its reply; replies to other requests are skipped. The reply record may be
// null. True when a reply arrived.
bool COMM_sendEcho(COMM_ECHO* echo, uint32_t addressNetworkOrder, const void* payload, size_t payloadSize,
                   uint8_t ttl, uint32_t timeoutMs, COMM_ECHO_REPLY* reply);
// Closes the endpoint; null does nothing.
void COMM_closeEcho(COMM_ECHO* echo);

#ifdef __cplusplus
} // extern "C"
#endif
