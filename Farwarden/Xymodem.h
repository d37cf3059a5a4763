/* XMODEM/YMODEM protocol engine: checksum and CRC-16, 128- and 1024-byte blocks, YMODEM batch
   and YMODEM-g. It reaches the channel only through a read-byte and a write function and files
   only through a file-event function, all three belonging to its user. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XymEngine XymEngine;

enum XymEventKind {
    XYM_EVENT_FILE_BEGIN = 0, /* pointer: name; number: size or -1 */
    XYM_EVENT_FILE_DATA = 1,  /* pointer: bytes; number: count */
    XYM_EVENT_FILE_END = 2,   /* pointer: name; number: 1 ended by the sender (EOT), 0 broken off */
    XYM_EVENT_NEXT_FILE = 3,  /* pointer: name buffer to fill (empty: none); number: capacity; size: out */
    XYM_EVENT_SEND_DATA = 4,  /* pointer: buffer; count: in the most wanted, out the count supplied */
    XYM_EVENT_SENT_END = 5,   /* pointer: name */
};

typedef struct XymFileEvent {
    XymEngine* engine;
    int kind;
    void* pointer;
    long number;
    uint32_t* count; /* kind 4 */
    int32_t size;    /* kind 3: filled by the callee */
} XymFileEvent;

/* 1 (a byte), 0 (none within waitMs) or -1 (error). */
typedef int (*XymReadByteFn)(void* user, unsigned char* byte, uint32_t waitMs);
/* The count written, or -1. */
typedef int (*XymWriteFn)(void* user, const unsigned char* data, size_t count);
/* Non-zero for success. */
typedef int (*XymFileEventFn)(XymFileEvent* event, void* user);

typedef void* (*XymAllocFn)(size_t size);
typedef void (*XymReleaseFn)(void* memory);
typedef uint32_t (*XymClockFn)(void);

/* Process-wide hooks, installed before any engine is made. */
void XYM_setHooks(XymAllocFn alloc, XymReleaseFn release, XymClockFn clock);
int XYM_hooksInstalled(void);

/* 0, or 3 (no out pointer), 4 (no allocation hook), 2 (allocation failed). */
int XYM_init(XymEngine** engine, void* user, XymReadByteFn readByte, XymWriteFn write,
             XymFileEventFn fileEvent);
void XYM_free(XymEngine* engine);
/* 0 for a complete file or batch; non-zero otherwise. */
int XYM_receive(XymEngine* engine);
int XYM_send(XymEngine* engine);
/* Sets the mode values that carry over between runs (tests and callers that know their peer). */
void XYM_setModes(XymEngine* engine, int crc, int oneK, int batch, int streaming);
void XYM_getModes(const XymEngine* engine, int* crc, int* oneK, int* batch, int* streaming);
/* Waits (ms) of the protocol; the defaults are 2000 and 10000. */
void XYM_setTimeouts(XymEngine* engine, uint32_t blockTimeoutMs, uint32_t senderWaitMs);
/* CRC-16 of XMODEM (polynomial 0x1021, initial 0). */
uint16_t XYM_crc16(const unsigned char* data, size_t count);

#ifdef __cplusplus
}
#endif
