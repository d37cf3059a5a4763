// The diagnostics link's wire protocol: message bytes in both directions, little-endian fields, and
// the reading of the PC tool's messages, which depends on nothing else of the library.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace Vextrel::Cia {

// Terminal to PC.
inline constexpr uint8_t TX_RX_ACK = 0xA0, TX_VERSION = 0xA1, TX_DATA = 0xA2, TX_DATA_QUERIABLE = 0xA3,
                         TX_DATA_AUDIO = 0xA4, TX_DATA_FILE = 0xA5, TX_REQ_CONFIG = 0xAA, TX_REQ_ACK = 0xAF;
// PC to terminal.
inline constexpr uint8_t RX_ACK = 0xD0, RX_CONFIG_PARAMS = 0xD1, RX_REQ_ALL_BUFFERS = 0xD2, RX_QUERY = 0xD3,
                         RX_ABORT = 0xD4;

// One level entry of the PC's configuration.
struct PcLevelEntry {
    uint16_t id;
    uint8_t level;
};

// What the PC's messages ask for; the communication thread does it, tests and fuzzing observe it.
class PcMessageActions {
public:
    virtual ~PcMessageActions() = default;
    // A line of the link's own log: what was read (printed only while printing is on).
    virtual void note(const char* text) { (void)text; }
    // A byte that starts no known message; it is skipped.
    virtual void unknownMessage(uint8_t kind) { (void)kind; }
    virtual void versionAcknowledged(bool compatible) = 0;
    virtual void dataAcknowledged(uint8_t sequence) = 0;
    virtual void transmitNow() = 0;
    virtual void abortBuffering() = 0;
    // The level entries (possibly in several runs) and the audio mode with its windows.
    virtual void configure(const PcLevelEntry* entries, size_t count, uint16_t mode, uint8_t pre,
                           uint8_t post) = 0;
    virtual void query(uint16_t id, uint8_t tag, const uint8_t* data, size_t length) = 0;
    // Sends TX_RX_ACK of the type; non-zero ends the handling of the read.
    virtual int32_t reply(uint8_t type) = 0;
};

// Handles one read as a run of whole PC messages. A message that runs past the bytes received is
// dropped (messages never span reads) and nothing beyond them is read; 0, or the failed reply's
// status.
int32_t handlePcMessages(const uint8_t* bytes, size_t size, PcMessageActions& actions);

// Little-endian stores and loads.
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace Vextrel::Cia
