/* XMODEM/YMODEM protocol engine. */
#include "Farwarden/Xymodem.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

enum {
    SOH = 0x01,
    STX = 0x02,
    EOT = 0x04,
    ACK = 0x06,
    BS = 0x08,
    NAK = 0x15,
    CAN = 0x18,
    SUB = 0x1A,
    CRC_REQUEST = 'C',
    STREAM_REQUEST = 'G'
};

enum Outcome {
    OK = 0,
    FAILED = 1,
    BROKEN = 2,
    BAD_CHECK = 3,
    END_OF_FILE = 4,
    NO_MORE_FILES = 5,
    TIMED_OUT = 7,
    WRITE_FAILED = 8
};

XymAllocFn g_alloc = nullptr;
XymReleaseFn g_release = nullptr;
XymClockFn g_clock = nullptr;
uint16_t g_crcTable[256];
bool g_crcTableBuilt = false;

void buildCrcTable() {
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        g_crcTable[i] = crc;
    }
    g_crcTableBuilt = true;
}

} // namespace

struct XymEngine {
    void* user;
    XymReadByteFn readByte;
    XymWriteFn write;
    XymFileEventFn fileEvent;
    bool crc, crcSettled;
    bool oneK, oneKSettled;
    bool batch, batchSettled;
    bool streaming, streamingSettled;
    char fileName[64];
    uint32_t timeoutMs;
    uint32_t senderWaitMs;
    uint8_t blockNumber;
    int32_t fileSize;
    uint32_t byteCount;
    unsigned char block[1024 + 8];
};

extern "C" {

void XYM_setHooks(XymAllocFn alloc, XymReleaseFn release, XymClockFn clock) {
    g_alloc = alloc;
    g_release = release;
    g_clock = clock;
}

int XYM_hooksInstalled(void) {
    return g_alloc != nullptr && g_release != nullptr && g_clock != nullptr;
}

uint16_t XYM_crc16(const unsigned char* data, size_t count) {
    if (!g_crcTableBuilt)
        buildCrcTable();
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ g_crcTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

int XYM_init(XymEngine** engine, void* user, XymReadByteFn readByte, XymWriteFn write,
             XymFileEventFn fileEvent) {
    if (engine == nullptr)
        return 3;
    if (g_alloc == nullptr)
        return 4;
    auto* e = static_cast<XymEngine*>(g_alloc(sizeof(XymEngine)));
    if (e == nullptr)
        return 2;
    memset(e, 0, sizeof *e);
    e->user = user;
    e->readByte = readByte;
    e->write = write;
    e->fileEvent = fileEvent;
    e->crc = true;
    e->oneK = true;
    e->batch = true;
    e->streaming = false;
    e->timeoutMs = 2000;
    e->senderWaitMs = 10000;
    e->fileSize = -1;
    if (!g_crcTableBuilt)
        buildCrcTable();
    *engine = e;
    return 0;
}

void XYM_free(XymEngine* engine) {
    if (engine != nullptr && g_release != nullptr)
        g_release(engine);
}

void XYM_setModes(XymEngine* e, int crc, int oneK, int batch, int streaming) {
    e->crc = crc != 0;
    e->oneK = oneK != 0;
    e->batch = batch != 0;
    e->streaming = streaming != 0;
}

void XYM_getModes(const XymEngine* e, int* crc, int* oneK, int* batch, int* streaming) {
    *crc = e->crc;
    *oneK = e->oneK;
    *batch = e->batch;
    *streaming = e->streaming;
}

void XYM_setTimeouts(XymEngine* e, uint32_t blockTimeoutMs, uint32_t senderWaitMs) {
    e->timeoutMs = blockTimeoutMs;
    e->senderWaitMs = senderWaitMs;
}

} // extern "C"

namespace {

uint32_t now() {
    return g_clock();
}

/* 1, 0 (time-out) or -1 within waitMs. */
int readWithin(XymEngine* e, unsigned char* byte, uint32_t waitMs) {
    uint32_t start = now();
    for (;;) {
        uint32_t elapsed = now() - start;
        uint32_t slice = elapsed >= waitMs ? 0 : waitMs - elapsed;
        if (slice > 50)
            slice = 50;
        int r = e->readByte(e->user, byte, slice);
        if (r != 0)
            return r;
        if (now() - start >= waitMs)
            return 0;
    }
}

bool writeBytes(XymEngine* e, const unsigned char* data, size_t count) {
    size_t done = 0;
    while (done < count) {
        int n = e->write(e->user, data + done, count - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeByte(XymEngine* e, unsigned char byte) {
    return writeBytes(e, &byte, 1);
}

void purgeWaiting(XymEngine* e, uint32_t quietMs) {
    unsigned char byte;
    while (readWithin(e, &byte, quietMs) == 1) {
    }
}

/* Quiet time (ms) the sender leaves after the receiver's answer before it writes again: a receiver
   may purge its input right after answering, and bytes written at once would be lost. */
constexpr uint32_t kSettleMs = 1;

void settleLine(XymEngine* e) {
    purgeWaiting(e, kSettleMs);
}

void writeCancel(XymEngine* e) {
    static const unsigned char cancel[] = {CAN, CAN, CAN, CAN, CAN, BS, BS, BS, BS, BS};
    writeBytes(e, cancel, sizeof cancel);
}

int fileEvent(XymEngine* e, int kind, void* pointer, long number, uint32_t* count = nullptr,
              int32_t* size = nullptr) {
    XymFileEvent event{e, kind, pointer, number, count, 0};
    int ok = e->fileEvent(&event, e->user);
    if (size != nullptr)
        *size = event.size;
    return ok;
}

unsigned char requestChar(const XymEngine* e) {
    if (e->streaming)
        return STREAM_REQUEST;
    return e->crc ? CRC_REQUEST : NAK;
}

/* Receives one block into e->block; n: its data size; number: its block number. */
Outcome receiveBlock(XymEngine* e, size_t& n, uint8_t& number) {
    unsigned char b0 = 0, b1 = 0, b2 = 0;
    int r = readWithin(e, &b0, e->timeoutMs);
    if (r < 0)
        return BROKEN;
    if (r == 0)
        return TIMED_OUT;
    if (b0 == EOT)
        return END_OF_FILE;
    for (int i = 0; i < 2; ++i) {
        unsigned char next;
        r = readWithin(e, &next, e->timeoutMs);
        if (r < 0)
            return BROKEN;
        if (r == 0)
            return TIMED_OUT;
        if (i == 0) {
            b1 = next;
            if (b0 == CAN && b1 == CAN)
                return BROKEN;
        } else {
            b2 = next;
            if (b1 == CAN && b2 == CAN)
                return BROKEN;
        }
    }
    while (!((b0 == SOH || b0 == STX) && b2 == static_cast<unsigned char>(255 - b1))) {
        unsigned char next;
        r = readWithin(e, &next, e->timeoutMs);
        if (r < 0)
            return BROKEN;
        if (r == 0)
            return TIMED_OUT;
        b0 = b1;
        b1 = b2;
        b2 = next;
        if (b1 == CAN && b2 == CAN)
            return BROKEN;
    }
    n = b0 == SOH ? 128 : 1024;
    number = b1;
    size_t total = n + (e->crc ? 2 : 1);
    for (size_t i = 0; i < total; ++i) {
        r = readWithin(e, &e->block[i], e->timeoutMs);
        if (r < 0)
            return BROKEN;
        if (r == 0)
            return TIMED_OUT;
    }
    if (e->crc) {
        uint16_t expected = XYM_crc16(e->block, n);
        uint16_t got = static_cast<uint16_t>((e->block[n] << 8) | e->block[n + 1]);
        if (expected != got)
            return BAD_CHECK;
    } else {
        unsigned char sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum = static_cast<unsigned char>(sum + e->block[i]);
        if (sum != e->block[n])
            return BAD_CHECK;
    }
    e->crcSettled = true;
    if (n == 1024) {
        e->oneK = true;
        e->oneKSettled = true;
    }
    return OK;
}

/* A data block after the first one of a file, with up to six attempts. */
Outcome receiveDataBlock(XymEngine* e, size_t& n, uint8_t& number) {
    bool eotSeen = false;
    int timeoutsAfterEot = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        Outcome r = receiveBlock(e, n, number);
        if (r == END_OF_FILE) {
            if (e->streaming || eotSeen)
                return END_OF_FILE;
            eotSeen = true;
            writeByte(e, NAK);
            continue;
        }
        if (r == TIMED_OUT && eotSeen) {
            if (++timeoutsAfterEot >= 3)
                return END_OF_FILE;
            writeByte(e, NAK);
            continue;
        }
        if (r == BAD_CHECK || r == TIMED_OUT) {
            if (e->streaming)
                return FAILED;
            writeByte(e, NAK);
            continue;
        }
        return r;
    }
    return FAILED;
}

Outcome receiveRun(XymEngine* e) {
    for (;;) {
        size_t n = 0;
        uint8_t number = 0;
        Outcome r = TIMED_OUT;
        int attempt = 0;
        for (; attempt < 8; ++attempt) {
            if (!writeByte(e, requestChar(e)))
                return BROKEN;
            r = receiveBlock(e, n, number);
            if (r == OK)
                break;
            if (r == BROKEN)
                return BROKEN;
            if (r == BAD_CHECK)
                purgeWaiting(e, 666);
            else if (r == END_OF_FILE)
                purgeWaiting(e, 1000);
        }
        if (attempt == 8)
            return BROKEN;

        e->fileSize = -1;
        e->byteCount = 0;
        if (number == 1) {
            if (e->batchSettled && e->batch)
                return FAILED;
            e->batch = false;
            e->streaming = false;
            e->batchSettled = true;
            strcpy(e->fileName, "xymodem.000");
            if (!fileEvent(e, XYM_EVENT_FILE_BEGIN, e->fileName, -1))
                return FAILED;
        } else if (number == 0) {
            e->batch = true;
            e->batchSettled = true;
            if (e->block[0] == 0) {
                writeByte(e, ACK);
                return NO_MORE_FILES;
            }
            size_t nameLength = strnlen(reinterpret_cast<char*>(e->block), n);
            if (nameLength >= sizeof e->fileName)
                nameLength = sizeof e->fileName - 1;
            memcpy(e->fileName, e->block, nameLength);
            e->fileName[nameLength] = '\0';
            const char* sizeText =
                reinterpret_cast<char*>(e->block) + strnlen(reinterpret_cast<char*>(e->block), n) + 1;
            const char* blockEnd = reinterpret_cast<char*>(e->block) + n;
            if (sizeText < blockEnd && *sizeText >= '0' && *sizeText <= '9') {
                // Digits within the block only; a size past the signed 32-bit range stays as large
                // as it can be, not wrapped.
                int64_t announced = 0;
                for (const char* p = sizeText; p < blockEnd && *p >= '0' && *p <= '9'; ++p)
                    announced = announced > INT32_MAX ? announced : announced * 10 + (*p - '0');
                e->fileSize = announced > INT32_MAX ? INT32_MAX : static_cast<int32_t>(announced);
            }
            if (!fileEvent(e, XYM_EVENT_FILE_BEGIN, e->fileName, e->fileSize))
                return FAILED;
            writeByte(e, ACK);
            writeByte(e, requestChar(e));
            r = receiveDataBlock(e, n, number);
        } else {
            return FAILED;
        }

        uint8_t expected = 1;
        while (r == OK) {
            if (number == expected) {
                size_t deliver = n;
                if (e->fileSize > 0) {
                    uint32_t left = static_cast<uint32_t>(e->fileSize) > e->byteCount
                                        ? static_cast<uint32_t>(e->fileSize) - e->byteCount
                                        : 0;
                    if (deliver > left)
                        deliver = left;
                }
                if (deliver > 0 && !fileEvent(e, XYM_EVENT_FILE_DATA, e->block, static_cast<long>(deliver)))
                    return FAILED;
                e->byteCount += static_cast<uint32_t>(deliver);
                ++expected;
                if (!e->streaming)
                    writeByte(e, ACK);
            } else if (number == static_cast<uint8_t>(expected - 1)) {
                writeByte(e, ACK); // a repeat: acknowledged, not delivered again
            } else {
                return FAILED;
            }
            r = receiveDataBlock(e, n, number);
        }
        if (r == END_OF_FILE)
            writeByte(e, ACK);
        if (!fileEvent(e, XYM_EVENT_FILE_END, e->fileName, r == END_OF_FILE ? 1 : 0))
            return FAILED;
        if (r != END_OF_FILE)
            return r;
        if (!e->batch)
            return OK;
    }
}

// --- sending ----------------------------------------------------------------------------------

bool sendBlock(XymEngine* e, uint8_t number, const unsigned char* data, size_t n) {
    unsigned char header[3];
    size_t size = n <= 128 ? 128 : 1024;
    header[0] = size == 128 ? SOH : STX;
    header[1] = number;
    header[2] = static_cast<unsigned char>(255 - number);
    unsigned char buffer[1024];
    memcpy(buffer, data, n);
    memset(buffer + n, SUB, size - n);
    if (!writeBytes(e, header, 3) || !writeBytes(e, buffer, size))
        return false;
    if (e->crc) {
        uint16_t crc = XYM_crc16(buffer, size);
        if (!writeByte(e, static_cast<unsigned char>(crc >> 8)))
            return false;
        purgeWaiting(e, 0);
        return writeByte(e, static_cast<unsigned char>(crc & 0xFF));
    }
    unsigned char sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = static_cast<unsigned char>(sum + buffer[i]);
    purgeWaiting(e, 0);
    return writeByte(e, sum);
}

// Applies a request character to the modes that are not settled; false when it is to be skipped.
bool takeRequest(XymEngine* e, unsigned char c) {
    if (c == NAK) {
        if (e->streaming && e->streamingSettled)
            return false;
        e->streaming = false;
        if (e->crc) {
            if (e->crcSettled)
                return false;
            e->crc = false;
            if (e->batch && e->batchSettled)
                return false;
            e->batch = false;
            e->oneK = false;
        }
        return true;
    }
    if (c == CRC_REQUEST) {
        if (e->streaming && e->streamingSettled)
            return false;
        e->streaming = false;
        if (!e->crc) {
            if (e->crcSettled)
                return false;
            e->crc = true;
            if (!e->batchSettled)
                e->batch = true;
            if (!e->oneKSettled)
                e->oneK = e->batch;
        }
        return true;
    }
    if (c == STREAM_REQUEST) {
        if (!e->crc && e->crcSettled)
            return false;
        e->crc = true;
        if (!e->batch && e->batchSettled)
            return false;
        e->batch = true;
        if (!e->streaming && e->streamingSettled)
            return false;
        e->streaming = true;
        return true;
    }
    return false;
}

/* Waits for the receiver's request character; c receives it. */
Outcome waitRequest(XymEngine* e, unsigned char& c) {
    unsigned char previous = 0;
    for (;;) {
        int r = readWithin(e, &c, e->senderWaitMs);
        if (r < 0)
            return BROKEN;
        if (r == 0)
            return FAILED;
        if (c == CAN && previous == CAN)
            return BROKEN;
        previous = c;
        if ((c == NAK || c == CRC_REQUEST || c == STREAM_REQUEST) && takeRequest(e, c))
            return OK;
    }
}

/* The answer to a block: ACK, NAK, "C" or "G". */
Outcome waitAnswer(XymEngine* e, unsigned char& c, uint32_t waitMs) {
    unsigned char previous = 0;
    for (;;) {
        int r = readWithin(e, &c, waitMs);
        if (r < 0)
            return BROKEN;
        if (r == 0)
            return TIMED_OUT;
        if (c == CAN && previous == CAN)
            return BROKEN;
        previous = c;
        if (c == ACK)
            return OK;
        if (c == NAK || c == CRC_REQUEST || c == STREAM_REQUEST) {
            settleLine(e);
            return OK;
        }
    }
}

size_t headerBlock(XymEngine* e, unsigned char* out, const char* name, int32_t size) {
    memset(out, 0, 1024);
    size_t nameLength = strlen(name);
    memcpy(out, name, nameLength);
    size_t used = nameLength + 1;
    if (size >= 0) {
        int written = snprintf(reinterpret_cast<char*>(out) + used, 1024 - used, "%d", size);
        used += static_cast<size_t>(written) + 1;
    } else {
        used += 1;
    }
    (void)e;
    return used <= 128 ? 128 : 1024;
}

Outcome sendDataBlock(XymEngine* e, const unsigned char* data, size_t n) {
    ++e->blockNumber;
    for (;;) {
        if (!sendBlock(e, e->blockNumber, data, n))
            return WRITE_FAILED;
        if (e->streaming)
            return OK;
        unsigned char c = 0;
        Outcome r = waitAnswer(e, c, e->senderWaitMs);
        if (r == TIMED_OUT)
            return FAILED;
        if (r != OK)
            return r;
        if (c == ACK) {
            settleLine(e);
            e->crcSettled = true;
            if (n > 128) {
                e->oneK = true;
                e->oneKSettled = true;
            }
            return OK;
        }
        if (c != NAK)
            continue; // a stray request character: wait on by resending only on NAK
    }
}

// Block size for a chunk: 128-byte blocks for chunks under 768 bytes, else 1024.
size_t chunkBlockSize(uint32_t count) {
    return count < 768 ? 128 : 1024;
}

size_t firstBlockSize(uint32_t count) {
    size_t size = chunkBlockSize(count);
    return count < size ? count : size;
}

Outcome sendChunk(XymEngine* e, const unsigned char* chunk, uint32_t count, size_t offset) {
    size_t blockSize = chunkBlockSize(count);
    for (; offset < count; offset += blockSize) {
        size_t n = count - offset < blockSize ? count - offset : blockSize;
        Outcome r = sendDataBlock(e, chunk + offset, n);
        if (r != OK)
            return r;
    }
    return OK;
}

Outcome sendFile(XymEngine* e, int32_t size) {
    unsigned char c = 0;
    Outcome r = waitRequest(e, c);
    if (r != OK)
        return r;
    const unsigned char first = c;
    settleLine(e);

    unsigned char chunk[1024];
    uint32_t chunkCount = 0;
    bool chunkTaken = false;
    int failedAttempts = 0;
    for (;;) {
        if (e->batch) {
            unsigned char header[1024];
            size_t length = headerBlock(e, header, e->fileName, size);
            if (!sendBlock(e, 0, header, length))
                return WRITE_FAILED;
        } else {
            if (!chunkTaken) {
                chunkCount = e->oneK ? 1024 : 128;
                if (!fileEvent(e, XYM_EVENT_SEND_DATA, chunk, 0, &chunkCount))
                    return FAILED;
                chunkTaken = true;
            }
            size_t n = firstBlockSize(chunkCount);
            if (!sendBlock(e, 1, chunk, n))
                return WRITE_FAILED;
        }
        unsigned char answer = 0;
        r = waitAnswer(e, answer, e->senderWaitMs);
        // No answer: the receiver may have purged the block while it was arriving, and it waits
        // longer for a first block than we wait for its answer, so this is a failed attempt.
        if (r != OK && r != TIMED_OUT)
            return r;
        if (r == OK && answer == ACK) {
            if (!e->batch) {
                settleLine(e);
                break;
            }
            // The receiver asks for the data with the same character it asked for the header.
            unsigned char next = 0;
            bool gotIt = false;
            for (;;) {
                int got = readWithin(e, &next, e->senderWaitMs);
                if (got < 0)
                    return BROKEN;
                if (got == 0)
                    return FAILED;
                if (next == first) {
                    settleLine(e);
                    gotIt = true;
                    break;
                }
            }
            if (gotIt)
                break;
        }
        if (++failedAttempts >= 6)
            return FAILED;
        if (failedAttempts == 3 && !e->batchSettled) {
            e->batch = !e->batch;
            e->oneK = e->batch;
        }
    }
    e->batchSettled = true;
    e->streamingSettled = true;

    e->blockNumber = 0;
    size_t offset = 0;
    if (chunkTaken && !e->batch) {
        // Block 1 went out with the start; the rest of that chunk follows.
        offset = firstBlockSize(chunkCount);
        e->blockNumber = 1;
        e->crcSettled = true;
    }
    if (chunkTaken) {
        r = sendChunk(e, chunk, chunkCount, offset);
        if (r != OK)
            return r;
    }
    if (!(chunkTaken && chunkCount == 0)) {
        for (;;) {
            uint32_t count = e->oneK ? 1024 : 128;
            if (!fileEvent(e, XYM_EVENT_SEND_DATA, chunk, 0, &count))
                return FAILED;
            if (count == 0)
                break;
            r = sendChunk(e, chunk, count, 0);
            if (r != OK)
                return r;
        }
    }

    for (int eots = 0; eots < 6; ++eots) {
        if (!writeByte(e, EOT))
            return WRITE_FAILED;
        unsigned char answer = 0;
        int got = readWithin(e, &answer, e->timeoutMs);
        if (got < 0)
            return BROKEN;
        if (got == 1 && answer == ACK)
            return OK;
        if (got == 1)
            purgeWaiting(e, 2);
    }
    return FAILED;
}

Outcome sendRun(XymEngine* e) {
    for (;;) {
        int32_t size = -1;
        e->fileName[0] = '\0';
        if (!fileEvent(e, XYM_EVENT_NEXT_FILE, e->fileName, sizeof e->fileName, nullptr, &size))
            return FAILED;
        e->fileName[sizeof e->fileName - 1] = '\0';
        if (e->fileName[0] == '\0')
            break;
        e->fileSize = size;
        Outcome r = sendFile(e, size);
        if (r != OK)
            return r;
        fileEvent(e, XYM_EVENT_SENT_END, e->fileName, 0);
        if (!e->batch)
            return OK;
    }
    if (!e->batch)
        return OK;
    // The receiver purges its input before it asks for the next header, so the empty header
    // goes out after its request; a repeated request asks for the header again.
    unsigned char empty[128];
    memset(empty, 0, sizeof empty);
    unsigned char request = 0;
    if (!e->streaming) {
        for (;;) {
            int got = readWithin(e, &request, e->timeoutMs);
            if (got < 0)
                return BROKEN;
            if (got == 0)
                break;
            if (request == NAK || request == CRC_REQUEST || request == STREAM_REQUEST) {
                settleLine(e);
                break;
            }
        }
    }
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (!sendBlock(e, 0, empty, 128))
            return WRITE_FAILED;
        if (e->streaming)
            return OK;
        for (;;) {
            unsigned char c = 0;
            int got = readWithin(e, &c, e->timeoutMs);
            if (got < 0)
                return BROKEN;
            if (got == 0)
                break; // lost in a purge, like a first block: sent again
            if (c == ACK)
                return OK;
            if (c == NAK || c == CRC_REQUEST) {
                settleLine(e);
                break;
            }
        }
    }
    return FAILED;
}

void resetSettled(XymEngine* e) {
    e->crcSettled = e->oneKSettled = e->batchSettled = e->streamingSettled = false;
}

} // namespace

extern "C" int XYM_receive(XymEngine* engine) {
    if (engine == nullptr)
        return 3;
    if (!XYM_hooksInstalled())
        return 4;
    resetSettled(engine);
    Outcome r = receiveRun(engine);
    if (r == OK || r == NO_MORE_FILES)
        return 0;
    if (r != BROKEN)
        writeCancel(engine);
    return r;
}

extern "C" int XYM_send(XymEngine* engine) {
    if (engine == nullptr)
        return 3;
    if (!XYM_hooksInstalled())
        return 4;
    resetSettled(engine);
    Outcome r = sendRun(engine);
    if (r == OK)
        return 0;
    if (r != BROKEN)
        writeCancel(engine);
    return r;
}
