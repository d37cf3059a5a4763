// The XMODEM/YMODEM engine with the input as everything the peer sends. The first byte chooses
// receiving or sending and the modes; the peer falls silent for good (a read error) after the
// last byte. Received blocks never exceed 1024 bytes and file names end within their buffer.
#include "Farwarden/Xymodem.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Peer {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    bool nameGiven = false;
    // Offset in kFile of the next byte to hand out; it never passes the file's size, so the
    // subtraction under XYM_EVENT_SEND_DATA can't wrap.
    size_t sent = 0;
};

// 3000 is no multiple of 128 or 1024, so sending has to deal with a partly filled last block.
const std::string kFile(3000, 'x');

int readByte(void* user, unsigned char* byte, uint32_t) {
    auto* peer = static_cast<Peer*>(user);
    if (peer->position >= peer->size)
        return -1;
    *byte = peer->data[peer->position++];
    return 1;
}

int write(void*, const unsigned char*, size_t count) {
    return static_cast<int>(count);
}

int fileEvent(XymFileEvent* event, void* user) {
    auto* peer = static_cast<Peer*>(user);
    switch (event->kind) {
    case XYM_EVENT_FILE_BEGIN:
    case XYM_EVENT_FILE_END:
    case XYM_EVENT_SENT_END:
        // The length is unused: strlen walks to the terminator, so a sanitizer build reports a
        // name that lacks one.
        if (event->pointer != nullptr)
            (void)std::strlen(static_cast<const char*>(event->pointer));
        return 1;
    case XYM_EVENT_FILE_DATA:
        if (event->number <= 0 || event->number > 1024)
            std::abort();
        return 1;
    case XYM_EVENT_NEXT_FILE: {
        char* name = static_cast<char*>(event->pointer);
        // A second request gets an empty name, which ends a YMODEM batch; without it the same file
        // would be offered again and again.
        std::snprintf(name, static_cast<size_t>(event->number), "%s", peer->nameGiven ? "" : "fuzz.bin");
        event->size = static_cast<int32_t>(kFile.size());
        peer->nameGiven = true;
        peer->sent = 0;
        return 1;
    }
    case XYM_EVENT_SEND_DATA: {
        // The count comes in as the room available and goes out as the bytes supplied: requests of
        // 1024 get 1024, 1024, 952, then 0.
        const uint32_t n =
            std::min<uint32_t>(*event->count, static_cast<uint32_t>(kFile.size() - peer->sent));
        std::memcpy(event->pointer, kFile.data() + peer->sent, n);
        peer->sent += n;
        *event->count = n;
        return 1;
    }
    }
    return 0;
}

uint32_t g_ticks = 0;
// Time moves one tick per call, so waits measured with it pass without real delay.
uint32_t tick() {
    return ++g_ticks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    XYM_setHooks(std::malloc, std::free, tick);
    Peer peer{data + 1, size - 1};
    XymEngine* engine = nullptr;
    if (XYM_init(&engine, &peer, readByte, write, fileEvent) != 0)
        std::abort();
    const uint8_t modes = data[0];
    // Bit 0 is the direction, bits 1 to 4 the modes: 0x05 sends with only the second mode on.
    XYM_setModes(engine, modes >> 1 & 1, modes >> 2 & 1, modes >> 3 & 1, modes >> 4 & 1);
    if (modes & 1)
        XYM_send(engine);
    else
        XYM_receive(engine);
    XYM_free(engine);
    return 0;
}
