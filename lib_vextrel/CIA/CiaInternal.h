// The diagnostics link's one process-wide record: tables, level buffers, capture rings and the
// transmit window, guarded by one recursive lock; shared by the API, the link's threads and the
// query handlers.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/CIA/CiaWire.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Vextrel::Cia {

// A query handler: tag, context value, query data and its length; non-zero for success.
using QueryHandler = int (*)(uint32_t tag, uint32_t context, const uint8_t* data, size_t length);

struct EventEntry {
    uint8_t level = 0;
    const char* format = nullptr;
    bool queriable = false;
    QueryHandler handler = nullptr;
    uint32_t context = 0;
    uint32_t suppressed = 0;
    uint32_t lastSuppressedTick = 0;
};

struct EventTable {
    const char* name;
    uint32_t count;
    std::atomic<uint32_t> threshold;
    std::vector<EventEntry> entries;
};

// Builds the 14 tables with their initial levels and thresholds, handlers from the queriables.
std::vector<std::unique_ptr<EventTable>> makeTables();
QueryHandler queryHandlerFor(uint16_t id);

// A ring of fixed-size entries; the oldest is overwritten when a write finds it full.
class EntryRing {
public:
    void allocate(size_t entries, size_t entrySize) {
        m_entrySize = entrySize;
        m_entries = entries;
        m_data.assign(entries * entrySize, 0);
        m_read = m_write = 0;
    }
    void release() {
        std::vector<uint8_t>().swap(m_data);
        m_entries = m_read = m_write = 0;
    }
    bool exists() const { return m_entries != 0; }
    bool empty() const { return m_read == m_write; }
    bool full() const { return m_entries && (m_write + 1) % m_entries == m_read; }
    size_t size() const { return m_entries ? (m_write + m_entries - m_read) % m_entries : 0; }
    uint8_t* at(size_t index) { return &m_data[((m_read + index) % m_entries) * m_entrySize]; }
    uint8_t* head() { return &m_data[m_read * m_entrySize]; }
    uint8_t* writeSlot() { return &m_data[m_write * m_entrySize]; }
    void dropHead() { m_read = (m_read + 1) % m_entries; }
    void advance() { m_write = (m_write + 1) % m_entries; }
    size_t entrySize() const { return m_entrySize; }

private:
    std::vector<uint8_t> m_data;
    size_t m_entrySize = 0, m_entries = 0, m_read = 0, m_write = 0;
};

// A level buffer: records (counter, tick, id, tag, text with NUL) written byte by byte; a write
// that would meet the read position drops the oldest record first.
class LevelBuffer {
public:
    static constexpr size_t SIZE = 14600;
    static constexpr size_t HEADER = 11;
    void allocate() {
        m_bytes.assign(SIZE, 0);
        m_read = m_write = 0;
        lost = false;
    }
    void release() {
        std::vector<uint8_t>().swap(m_bytes);
        m_read = m_write = 0;
        lost = false;
    }
    bool exists() const { return !m_bytes.empty(); }
    bool empty() const { return m_read == m_write; }
    void store(uint32_t counter, uint32_t tick, uint16_t id, uint8_t tag, const char* text);
    // The oldest record's counter (the buffer must not be empty).
    uint32_t oldestCounter() const;
    // Length of the oldest record without its counter: tick, id, tag, text and NUL.
    size_t oldestPayloadLength() const;
    // Copies the oldest record without its counter to out and drops it.
    void take(uint8_t* out);
    bool lost = false;

private:
    uint8_t byteAt(size_t offset) const { return m_bytes[(m_read + offset) % SIZE]; }
    void putByte(uint8_t byte);
    void dropOldest();
    std::vector<uint8_t> m_bytes;
    size_t m_read = 0, m_write = 0;
};

// The in-process event message: tick (4), id (2), tag (1), the heap copy's pointer (pointer-sized),
// then the text inline when it has fewer than 53 characters.
inline constexpr size_t MESSAGE_POINTER = 7;
inline constexpr size_t MESSAGE_TEXT = MESSAGE_POINTER + sizeof(char*);
inline constexpr size_t INLINE_TEXT = 53;
inline constexpr size_t MESSAGE_SIZE = MESSAGE_TEXT + INLINE_TEXT;

inline constexpr size_t RAW_ENTRY = 540;
inline constexpr size_t RAW_HEADER = 20;
inline constexpr size_t FEATURE_ENTRY = 100;
inline constexpr size_t SPEECH_ENTRY = 530;
inline constexpr size_t SPEECH_HEADER = 10;
inline constexpr size_t CHUNK_ENTRY = 1456;
inline constexpr size_t CHUNK_HEADER = 149;
inline constexpr size_t CHUNK_DATA = 1307;
inline constexpr size_t CHUNK_ENTRIES = 600;
inline constexpr size_t MAX_SAMPLES = 260;
inline constexpr size_t PACKET_PAYLOAD = 1456;
inline constexpr size_t PACKET_SLOT = 1460;

struct SystemRecord {
    DidaruzuDovodoro::OSIL::Mutex lock;
    std::atomic<bool> initialized{false};
    std::atomic<bool> includeFunctionality{false};
    std::atomic<bool> enabled{false};
    std::atomic<bool> audioEnabled{false};
    std::atomic<bool> printEnabled{false};
    uint32_t failureTimeoutMs = 300000;
    uint32_t connectFailureStart = 0;
    uint32_t ringEntries = 848;
    LevelBuffer levels[CIA_MAX_LEVEL + 1];
    uint32_t recordCounter = 0;
    EntryRing raw, features, speech, chunks;
    // Set by CIA_initialize once the threads have made them, while the threads already report.
    std::atomic<uint16_t> bufferQueue{0xFFFF}, commQueue{0xFFFF};
    std::vector<std::unique_ptr<EventTable>> tables;
    uint32_t audioMode = 0;
    bool speechTransmit = true;
    uint16_t preWindowFrames = 0, postWindowFrames = 0;
    uint32_t postWindowStart = 0;
    uint32_t lastFrame = 0;
    uint32_t speechPrompt = 0xFFFFFFFF;
    uint32_t lostRaw = 0, lostFeatures = 0, lostSpeech = 0;
    uint32_t consecutiveCapturePackets = 0;
    std::atomic<bool> configRequestPending{true};
    std::shared_ptr<CIAQueriablesInterface> queriables;
    std::atomic<bool> stop{false};
};

SystemRecord& systemRecord();
// Recomputes whether reports are wanted (after a flag or the listener changes).
void updateReportsWanted();

// Payload types of getBufferData: 1 events, 2 queriable answers, 3 capture, 4 file chunk.
enum PayloadType : uint32_t {
    PAYLOAD_NONE = 0,
    PAYLOAD_EVENTS = 1,
    PAYLOAD_QUERIABLES = 2,
    PAYLOAD_CAPTURE = 3,
    PAYLOAD_FILE = 4
};
// Assembles the next packet's payload (capacity bytes at most); false when nothing is to send.
bool getBufferData(uint8_t* out, size_t capacity, size_t* length, PayloadType* type);
// Files an event record in its level's buffer (buffer thread).
void storeRecord(uint32_t tick, uint16_t id, uint8_t tag, const char* text);

// The dispatch of a PC query (communication thread), outside the lock.
void CIA_query(uint16_t id, uint8_t tag, const uint8_t* data, size_t length);

// RX_CONFIG_PARAMS: thresholds (id 0x0000 every table, 0xTT00 one table), event levels, audio mode.
void applyConfiguration(const PcLevelEntry* entries, size_t count, uint16_t mode, uint8_t pre, uint8_t post);

// Threads of the link (CiaLink.cpp).
bool startThreads();
void stopThreads();
bool threadsExist();
int uploadFile(uint8_t tag, const char* path);

} // namespace Vextrel::Cia

// Prints through the debug output only while "Cia_System_PrintEnable" is set.
#define CIA_PRINT(...)                                                                                       \
    do {                                                                                                     \
        if (CIA_IsPrintEnabled())                                                                            \
            FLDBUG_printfA(__VA_ARGS__);                                                                     \
    } while (0)
