// The diagnostics link's threads: the buffer thread files event records by level, the
// communication thread holds the TCP connection to the PC tool (numbered packets, a window of 255
// unacknowledged ones, the PC's requests), the timer thread drives it, and the file uploader cuts
// requested files into chunks.
#include "lib_vextrel/CIA/CiaInternal.h"

#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSSOCKET/SYSSOCKET.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/platform/QXLD_Properties.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>

using DidaruzuDovodoro::OSIL::getTickCount;
using Guard = std::lock_guard<DidaruzuDovodoro::OSIL::Mutex>;

namespace Vextrel::Cia {

namespace {

// Moves diagnostic records from the shared SystemRecord to the PC tool and carries the tool's
// requests back. Event records enter through the buffer thread and file chunks through the
// uploader; getBufferData drains both under r.lock into a window slot, and transmit sends that
// slot. The socket and the window belong to the communication thread, so other threads reach them
// by posting messages to its queue, and the timer's ticks drive sending as well as reconnecting.
// startThreads must have run before uploadFile accepts a file, and stopThreads posts its shutdown
// messages before it joins.
constexpr int SEND_TIMEOUT_MS = 2500;
constexpr int CONNECT_TIMEOUT_S = 30;
// Wait after an open that fails at once. A failure that arrives later as a message goes through
// broken(), which reconnects without this wait.
constexpr uint32_t RETRY_MS = 30000;
// Least time between two requests for an acknowledgement while the window is full; the first such
// request does not wait.
constexpr uint32_t REQ_ACK_INTERVAL_MS = 30000;
constexpr size_t READ_SIZE = 1023;
constexpr uint32_t MAX_CAPTURE_RUN = 5;

// ---- Assembling a packet -----------------------------------------------------------------------

bool isQueriableLevel(uint32_t level) {
    return level == 0;
}

// The level whose oldest record is oldest over all levels (ties to the lower level); -1 if none.
int oldestLevel(SystemRecord& r) {
    int best = -1;
    uint32_t bestCounter = 0;
    for (int level = 0; level <= int(CIA_MAX_LEVEL); ++level) {
        const LevelBuffer& buffer = r.levels[level];
        if (!buffer.exists() || buffer.empty())
            continue;
        // Example of the wrap: with counters 0xFFFFFFFE and 3, 3 - 0xFFFFFFFE is 5 as a signed
        // distance, so the record numbered 0xFFFFFFFE counts as the older one. The strict
        // comparison keeps the lower level on a tie.
        const uint32_t counter = buffer.oldestCounter();
        // Counters wrap: compare by distance.
        if (best < 0 || static_cast<int32_t>(counter - bestCounter) < 0) {
            best = level;
            bestCounter = counter;
        }
    }
    return best;
}

// Fills one packet from the first source that has something ready, in fixed priority: file chunks,
// raw audio, features, speech. What is copied is removed from its queue here, so the caller must
// send it. The caller holds r.lock. A false return means either that nothing is ready or that an
// oversized head entry was discarded; getBufferData then goes on to the event records.
bool captureTurn(SystemRecord& r, uint8_t* out, size_t capacity, size_t* length, PayloadType* type) {
    if (r.chunks.exists() && !r.chunks.empty()) {
        const uint8_t* chunk = r.chunks.head();
        // The data length sits at offset 136, where bufferFileData wrote it. Limiting it to
        // CHUNK_DATA keeps the copy inside the chunk, and a short last chunk is sent without its
        // unused tail.
        const size_t size = CHUNK_HEADER + std::min<size_t>(get32(chunk + 136), CHUNK_DATA);
        if (size > capacity) {
            CIA_PRINT("getBufferData: file chunk did not fit in buffer");
            // An entry that cannot fit would stay at the head and block all later chunks, so it is
            // given up.
            r.chunks.dropHead();
            return false;
        }
        std::memcpy(out, chunk, size);
        r.chunks.dropHead();
        *length = size;
        *type = PAYLOAD_FILE;
        return true;
    }
    // Only entries whose word at offset 8 is 1 are sent. The test looks at the head alone, so an
    // entry with another value there holds back those behind it until getBufferData drops it or
    // the value changes.
    if (r.raw.exists() && !r.raw.empty() && get32(r.raw.head() + 8) == 1) {
        // Byte 0 carries the marker that tells the capture kinds apart (0xF0, 0xF1, 0xF2), which
        // is why the count starts at 1 and why a count still at 1 after the loop means that
        // nothing was packed.
        size_t used = 1;
        out[0] = 0xF0;
        while (!r.raw.empty() && get32(r.raw.head() + 8) == 1) {
            const uint8_t* entry = r.raw.head();
            // Samples take two bytes, so an entry with 100 samples occupies RAW_HEADER + 200
            // bytes. Entries are packed back to back without their unused sample space.
            const size_t size = RAW_HEADER + 2 * std::min<size_t>(get16(entry + 18), MAX_SAMPLES);
            if (used + size > capacity)
                break;
            std::memcpy(out + used, entry, size);
            used += size;
            r.raw.dropHead();
        }
        if (used > 1) {
            *length = used;
            *type = PAYLOAD_CAPTURE;
            return true;
        }
    }
    // Features wait until 15 are queued, so that small packets do not use up sequence numbers;
    // once that is reached, as many as fit are taken, down to an empty queue.
    if (r.features.exists() && r.features.size() >= 15) {
        size_t used = 1;
        out[0] = 0xF1;
        while (!r.features.empty() && used + FEATURE_ENTRY <= capacity) {
            std::memcpy(out + used, r.features.head(), FEATURE_ENTRY);
            used += FEATURE_ENTRY;
            r.features.dropHead();
        }
        *length = used;
        *type = PAYLOAD_CAPTURE;
        return true;
    }
    if (r.speech.exists() && !r.speech.empty()) {
        const uint8_t* entry = r.speech.head();
        // Speech goes one entry to a packet, unlike raw audio and features. The sample count is at
        // offset 8 here, not at 18 as in a raw entry.
        const size_t size = SPEECH_HEADER + 2 * std::min<size_t>(get16(entry + 8), MAX_SAMPLES);
        if (1 + size > capacity) {
            CIA_Error("TTS frame lost - too large for buffer (%lu > %lu)", 1 + size, capacity);
            r.speech.dropHead();
            return false;
        }
        out[0] = 0xF2;
        std::memcpy(out + 1, entry, size);
        r.speech.dropHead();
        *length = 1 + size;
        *type = PAYLOAD_CAPTURE;
        return true;
    }
    return false;
}

} // namespace

// Builds the payload of the next packet and removes its records from the shared buffers. Returns
// false with a length of 0 and PAYLOAD_NONE when there is nothing to send. transmit relies on this
// to use up a sequence number only for a real packet.
bool getBufferData(uint8_t* out, size_t capacity, size_t* length, PayloadType* type) {
    SystemRecord& r = systemRecord();
    Guard guard(r.lock);
    *length = 0;
    *type = PAYLOAD_NONE;
    if (!r.enabled.load())
        return false;
    // In audio mode 1, unmarked frames are kept just as far back as the pre-window reaches. With
    // lastFrame 500 and preWindowFrames 30, unmarked frames below 470 are dropped from the head;
    // with lastFrame 20 the limit is held at 0 instead of wrapping to a huge number, and nothing
    // is dropped.
    if (r.audioMode == 1 && r.raw.exists()) {
        const uint32_t keepFrom = r.lastFrame > r.preWindowFrames ? r.lastFrame - r.preWindowFrames : 0;
        while (!r.raw.empty() && get32(r.raw.head() + 8) == 0 && get32(r.raw.head()) < keepFrom)
            r.raw.dropHead();
    }
    // After five capture or file packets in a row the event records get a turn, so a long upload
    // cannot hold them back. The count returns to 0 on that turn, also when no event record is
    // waiting.
    if (r.consecutiveCapturePackets < MAX_CAPTURE_RUN) {
        if (captureTurn(r, out, capacity, length, type)) {
            ++r.consecutiveCapturePackets;
            return true;
        }
    }
    r.consecutiveCapturePackets = 0;
    for (uint32_t level = 0; level <= CIA_MAX_LEVEL; ++level) {
        if (r.levels[level].lost) {
            CIA_PRINT("CIA_BUFFER:  messages lost!  Cia level {}\n", level);
            // The flag is cleared before the loss is reported, so one loss gives one report and a
            // later loss can set it again.
            r.levels[level].lost = false;
            CIA_ErrorText("MESSAGES LOST!");
        }
    }
    int level = oldestLevel(r);
    if (level < 0)
        return false;
    const bool queriables = isQueriableLevel(static_cast<uint32_t>(level));
    size_t used = 0;
    // Packs records in the order of their counters for as long as the oldest one left is of the
    // same kind, because a packet has a single type. If the oldest records lie at levels 2, 1, 0,
    // 2, the first packet takes two, the next one the level 0 record, and the third the last.
    while (level >= 0 && isQueriableLevel(static_cast<uint32_t>(level)) == queriables) {
        LevelBuffer& buffer = r.levels[level];
        const size_t size = buffer.oldestPayloadLength();
        // A record that no longer fits stays in its buffer and opens a later packet; records are
        // not split.
        if (used + size > capacity)
            break;
        buffer.take(out + used);
        used += size;
        level = oldestLevel(r);
    }
    if (used == 0)
        return false;
    *length = used;
    *type = queriables ? PAYLOAD_QUERIABLES : PAYLOAD_EVENTS;
    return true;
}

// Applies the entries in order, so a later entry overrides an earlier one for the same events. The
// form of the id selects the reach: high byte 0 means all tables, low byte 0 means one table, and
// otherwise one event. For example 0x0000 sets all tables, 0x0300 table 3, and 0x0312 event 0x12
// of table 3.
void applyConfiguration(const PcLevelEntry* entries, size_t count, uint16_t mode, uint8_t pre, uint8_t post) {
    // A configuration has arrived, so the next connection need not ask for one. CIA_MSG_DISCONNECT
    // sets the flag again.
    systemRecord().configRequestPending = false;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t id = entries[i].id;
        if ((id >> 8) == 0) {
            for (uint32_t t = 0; t < CIA_TABLE_COUNT; ++t)
                CIA_SetTableLevel(static_cast<uint16_t>(t << 8), entries[i].level);
        } else if ((id & 0xFF) == 0) {
            CIA_SetTableLevel(id, entries[i].level);
        } else {
            CIA_SetEventLevel(id, entries[i].level);
        }
    }
    CIA_SetAudioMode(mode, pre, post);
}

namespace {

std::shared_ptr<DidaruzuDovodoro::Logger> nullLogger() {
    return std::make_shared<DidaruzuDovodoro::NullLogger>(L"Null Logger");
}

// ---- Buffer thread -------------------------------------------------------------------------------

class CIABufferThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    CIABufferThread() : Thread(nullLogger(), "CIA Buffer", NORMAL) {}
    ~CIABufferThread() override { join(1000); }

protected:
    uint32_t run() override {
        uint16_t id = 0;
        const PMS_STATUS connected = SYSMSG_connect("SYSMSG_CIA_BUFFER", MESSAGE_SIZE, &id);
        if (connected != PMS_SUCCESS) {
            CIA_PRINT("CIA BUFFER unable to connect to SYSMSG, Error = {}, Exiting\n", connected);
            return 1;
        }
        CIA_PRINT("CIA buffer thread Initialized, and ready to go!\n");
        for (;;) {
            PMS_MSG_HEADER header{};
            uint8_t message[MESSAGE_SIZE] = {};
            const PMS_STATUS status = SYSMSG_receive(id, &header, message, PMS_WAIT_FOREVER);
            if (status != PMS_SUCCESS) {
                CIA_PRINT("CIA buffer thread -- SYSMSG_receive error - {}\n", status);
                break;
            }
            if (header.msgType == CIA_MSG_EVENT || header.msgType == CIA_MSG_QUERIABLE) {
                char* heap = nullptr;
                // The message may carry a pointer to heap text, for text kept outside the message;
                // null means that the text is inside it. memcpy is used because the offset need
                // not be aligned for a pointer.
                std::memcpy(&heap, message + MESSAGE_POINTER, sizeof heap);
                // Ends the inline text even if it fills the message to its last byte, so that
                // storeRecord cannot read past it.
                message[MESSAGE_SIZE - 1] = 0;
                const char* text = heap ? heap : reinterpret_cast<const char*>(message + MESSAGE_TEXT);
                storeRecord(get32(message), get16(message + 4), message[6], text);
                // The receiver owns the heap text, so it is released here once the record is
                // stored. free accepts null, which covers inline text.
                std::free(heap);
            } else if (header.msgType == CIA_MSG_SHUTDOWN) {
                CIA_PRINT("CIA buffer thread ABORTING!\n");
                break;
            } else {
                CIA_PRINT("CIA buffer thread -- Unknown SYSMSG {}\n", header.msgType);
                FLDBUG_ASSERT(false);
            }
        }
        SYSMSG_disconnect(id);
        return 0;
    }
};

// ---- File uploader -------------------------------------------------------------------------------

class CIAFileUploader : public DidaruzuDovodoro::OSIL::Thread {
public:
    CIAFileUploader() : Thread(nullLogger(), "CIAFileUploader", NORMAL) {}
    ~CIAFileUploader() override {
        signalStop();
        join(3000);
    }

    // Sets the flag under the queue lock, so a thread between testing its condition and going to
    // sleep cannot miss the wake-up.
    void signalStop() {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_stop = true;
        m_wake.notify_all();
    }

    // Queues a file, or silently accepts a repeat of the one being uploaded or uploaded within the
    // last minute; both return 0, and a null path returns 1. Locks are taken in the order request,
    // busy, queue. run() takes busy and queue in that order too and holds neither when it takes
    // the request lock, which avoids a deadlock.
    int addFileToUpload(uint8_t tag, const char* path) {
        if (!path)
            return 1;
        CIA_PRINT("CIAFileUploader::addFileToUpload: {}\n", path);
        std::lock_guard<std::mutex> request(m_requestLock);
        // The repeat test for a finished upload: one that ended at tick 10000 is ignored until
        // 70000, so a request at 50000 gives -20000 and is dropped, while one at 70001 gives 1 and
        // is queued. An m_ignoreUntil of 0 means that no upload has begun yet.
        if (m_current == path && static_cast<int32_t>(getTickCount() - m_ignoreUntil) <= 0 &&
            m_ignoreUntil != 0)
            return 0;
        // Covers the upload in progress. The signed test above does not catch it at low tick
        // counts: at tick 1000, 1000 - 0xFFFFFFFF is 1001, which looks expired.
        if (m_current == path && m_ignoreUntil == 0xFFFFFFFF)
            return 0;
        std::lock_guard<std::mutex> busy(m_busyLock);
        std::lock_guard<std::mutex> queue(m_queueLock);
        m_queue.emplace_back(path, tag);
        m_wake.notify_all();
        return 0;
    }

    // Waits up to ms for the stop; true when stopped.
    bool waitStop(uint32_t ms) {
        std::unique_lock<std::mutex> queue(m_queueLock);
        return m_wake.wait_for(queue, std::chrono::milliseconds(ms), [this] { return m_stop; });
    }

protected:
    uint32_t run() override {
        CIA_PRINT("CIAFileUploader thread started.\n");
        if (waitStop(100))
            return 0;
        for (;;) {
            SystemRecord& r = systemRecord();
            std::optional<std::pair<std::string, uint8_t>> next;
            // Files stay queued while the link is disabled and are picked up once it is enabled
            // again.
            if (r.initialized.load() && r.enabled.load()) {
                std::lock_guard<std::mutex> busy(m_busyLock);
                std::lock_guard<std::mutex> queue(m_queueLock);
                if (!m_queue.empty()) {
                    next = m_queue.front();
                    m_queue.pop_front();
                }
            }
            if (next) {
                {
                    std::lock_guard<std::mutex> request(m_requestLock);
                    m_current = next->first;
                    // Marks the upload as running, so that addFileToUpload drops repeats however
                    // long it takes. The lock is released before the upload, so callers are not
                    // held up by it.
                    m_ignoreUntil = 0xFFFFFFFF;
                }
                bufferFileData(next->second, next->first.c_str());
                std::lock_guard<std::mutex> request(m_requestLock);
                // The minute of ignored repeats starts at the end of the upload, whether or not it
                // succeeded.
                m_ignoreUntil = getTickCount() + 60000;
                continue;
            }
            std::unique_lock<std::mutex> queue(m_queueLock);
            // Wakes early for a stop or for a new file. The 100 ms limit is needed as well, since
            // setting r.enabled does not notify this condition.
            if (m_wake.wait_for(queue, std::chrono::milliseconds(100),
                                [this, &r] { return m_stop || (!m_queue.empty() && r.enabled.load()); }) &&
                m_stop)
                return 0;
        }
    }

private:
    // Cuts one file into numbered chunks and returns 0 when all its bytes are queued. r.lock is
    // held throughout, the CRC included, and is released just while waiting for room. An empty
    // file succeeds without producing a chunk. A size of -1 from ftell skips the loop and ends in
    // the error return, as 0 differs from -1.
    int bufferFileData(uint8_t tag, const char* path) {
        SystemRecord& r = systemRecord();
        if (!r.initialized.load()) {
            CIA_PRINT("CIAFileUploader::bufferFileData(): CIA not initialized.\n");
            return 0;
        }
        std::unique_lock<DidaruzuDovodoro::OSIL::Mutex> guard(r.lock);
        if (!r.includeFunctionality.load() || !r.enabled.load()) {
            CIA_PRINT("CIAFileUploader: CIA functionality disabled.\n");
            return 0;
        }
        const uint16_t crc = CIA_CalculateCRC(path);
        std::FILE* file = std::fopen(path, "rb");
        if (!file) {
            CIA_PRINT("CIAFileUploader: error opening file {}\n", path);
            CIA_Error("Error opening file %s", path);
            return 1;
        }
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        // The division rounds up: a file one byte longer than CHUNK_DATA counts as two chunks.
        CIA_PRINT("CIAFileUploader sending in {} chunks ({} bytes).\n",
                  (size + long(CHUNK_DATA) - 1) / long(CHUNK_DATA), size);
        // The tool receives the bare file name. It is held to 127 bytes, so that the 128-byte name
        // field, cleared beforehand, still ends in a zero.
        std::string name(path);
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos)
            name.erase(0, slash + 1);
        if (!FLDBUG_ASSERT(name.size() < 128))
            name.resize(127);
        const uint32_t started = getTickCount();
        long buffered = 0;
        uint32_t number = 1;
        bool stopped = false;
        while (buffered < size) {
            while (r.chunks.exists() && r.chunks.full()) {
                // The lock must be given up here: getBufferData needs it to take chunks out, and
                // without that the queue would stay full. The wait ends early on a stop. The queue
                // is tested again after relocking, since it may have changed or gone.
                guard.unlock();
                stopped = waitStop(1000);
                guard.lock();
                if (stopped)
                    break;
            }
            if (stopped || !r.chunks.exists())
                break;
            // The chunk is built in place and becomes visible to the sender only at advance().
            // Leaving the loop before that, as on a read that returns nothing, queues no half-made
            // chunk.
            uint8_t* chunk = r.chunks.writeSlot();
            std::memset(chunk, 0, CHUNK_HEADER);
            std::memcpy(chunk, name.c_str(), name.size());
            const size_t got = std::fread(chunk + CHUNK_HEADER, 1, CHUNK_DATA, file);
            if (got == 0)
                break;
            // The header repeats the whole file's CRC and size in each chunk, followed by this
            // chunk's length, its number from 1, the tag, and the start tick, which is the same in
            // all chunks of one upload. captureTurn depends on the length being at 136.
            put32(chunk + 128, crc);
            put32(chunk + 132, static_cast<uint32_t>(size));
            put32(chunk + 136, static_cast<uint32_t>(got));
            put32(chunk + 140, number++);
            chunk[144] = tag;
            put32(chunk + 145, started);
            r.chunks.advance();
            buffered += static_cast<long>(got);
        }
        std::fclose(file);
        if (buffered == size)
            return 0;
        CIA_Error("Error reading from file %s(buffered %d of %d)", path, buffered, size);
        return 1;
    }

    std::mutex m_requestLock, m_busyLock, m_queueLock;
    std::condition_variable m_wake;
    // Guarded by m_queueLock, like m_queue; m_current and m_ignoreUntil are guarded by
    // m_requestLock.
    bool m_stop = false;
    std::string m_current;
    // 0 before the first upload, 0xFFFFFFFF while one runs, and otherwise the tick until which
    // repeats of m_current are ignored.
    uint32_t m_ignoreUntil = 0;
    std::deque<std::pair<std::string, uint8_t>> m_queue;
};

// ---- Communication thread ------------------------------------------------------------------------

class CIACommunicationThread;

// Posts a transmit message to the communication thread at the configured interval and about once a
// second copies the link's settings from the system parameters. It touches neither socket nor
// window.
class CIACommunicationTimerThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    explicit CIACommunicationTimerThread(uint16_t commQueue)
        : Thread(nullLogger(), "CIA Communication Timer", NORMAL), m_commQueue(commQueue) {}
    ~CIACommunicationTimerThread() override {
        wake();
        join(1000);
    }
    // Cuts the current wait short but does not end the loop: run() leaves because r.stop is set,
    // so the caller sets that first, as the communication thread does.
    void wake() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_woken = true;
        m_changed.notify_all();
    }

protected:
    uint32_t run() override {
        SystemRecord& r = systemRecord();
        uint32_t lastPoll = 0;
        bool first = true;
        int interval = 100;
        while (!r.stop.load()) {
            // The first pass reads the settings at once, however small the tick count is. The
            // unsigned difference stays right when the tick count wraps.
            if (first || getTickCount() - lastPoll > 1000) {
                first = false;
                lastPoll = getTickCount();
                CIA_Enable(SYSPARAM_boolValue(SysParamBool::Cia_System_Enable));
                CIA_EnableAudio(SYSPARAM_boolValue(SysParamBool::Cia_System_AudioEnable));
                CIA_SetPrintEnable(SYSPARAM_boolValue(SysParamBool::Cia_System_PrintEnable));
                // An interval of at least 1 ms keeps a zero or negative setting from turning the
                // loop into a spin.
                interval =
                    std::max(1, SYSPARAM_intValue(SysParamInt::Cia_Communication_TransmitInterval, true));
            }
            {
                std::unique_lock<std::mutex> guard(m_mutex);
                m_changed.wait_for(guard, std::chrono::milliseconds(interval), [this] { return m_woken; });
                m_woken = false;
            }
            if (r.stop.load())
                break;
            // No ticks are sent while the link is disabled, which also suspends a pending
            // reconnect, because that is carried out on a tick.
            if (r.enabled.load()) {
                const PMS_STATUS status = SYSMSG_send(0xFFFF, m_commQueue, CIA_MSG_TRANSMIT, nullptr, 0, 0);
                if (status == 10)
                    break;
            }
        }
        return 0;
    }

private:
    uint16_t m_commQueue;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_woken = false;
};

// Owns the connection and handles everything that concerns it one message at a time: socket
// notices, timer ticks and requests from other threads arrive on the same queue. Its members
// therefore need no lock, provided that other threads do not touch them directly.
class CIACommunicationThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    CIACommunicationThread() : Thread(nullLogger(), "CIA Communication", NORMAL) {}
    ~CIACommunicationThread() override { join(1000); }

protected:
    uint32_t run() override {
        SystemRecord& r = systemRecord();
        // The queue has to exist first, as the timer posts to it and the socket layer is given it
        // for its notices.
        if (!FLDBUG_ASSERT(SYSMSG_connect("SYSMSG_CIA_COMM", 0, &m_queue) == PMS_SUCCESS))
            return 1;
        m_timer = std::make_unique<CIACommunicationTimerThread>(m_queue);
        m_timer->resume();
        connect();
        for (;;) {
            PMS_MSG_HEADER header{};
            uint8_t data[16];
            const PMS_STATUS status = SYSMSG_receive(m_queue, &header, data, PMS_WAIT_FOREVER);
            if (status == 10) {
                r.stop = true;
                break;
            }
            if (status != PMS_SUCCESS) {
                // A queue that fails once fails for good (its service or node is gone): end rather
                // than spin on it.
                FLDBUG_ASSERT(false);
                FLDBUG_printfA("SYSMSG receive failure");
                r.stop = true;
                break;
            }
            if (header.msgType == CIA_MSG_SHUTDOWN) {
                CIA_PRINT("CIA_COMM:  Shutdown Received in the CIA communication thread\n");
                r.stop = true;
                break;
            }
            dispatch(header.msgType);
            // Called after each handled message, so the timer's ticks bring it round regularly
            // even when the network is silent.
            CIA_CheckConnectTimeout(m_connected);
        }
        closeSocket();
        // r.stop is already set on all ways out of the loop, so the wake-up lets the timer finish.
        // It is joined before the queue is disconnected, since it still posts to that queue.
        if (m_timer) {
            m_timer->wake();
            m_timer.reset();
        }
        SYSMSG_disconnect(m_queue);
        return 0;
    }

private:
    // Common end of a failed connection: closes the socket and starts a new attempt at once. The
    // reason is a format string chosen at run time, hence fmt::runtime.
    void broken(const char* reasonFormat, int32_t status) {
        closeSocket();
        CIA_PRINT(fmt::runtime(reasonFormat), status);
        m_connected = false;
        connect();
    }

    void dispatch(uint16_t type) {
        switch (type) {
        case SYSSOCKET_MSG_CONNECT_TIMEOUT:
        case SYSSOCKET_MSG_CONNECT_FAILED:
        case SYSSOCKET_MSG_POLL_ERROR:
            CIA_PRINT("CIA_COMM:  Connection/Read failed for msgType {}\n", type);
            broken("CIA_COMM:  Connection broken {}, 4\n", type);
            break;
        case SYSSOCKET_MSG_DATA_WAITING:
            if (m_connected) {
                const int32_t status = readMessages();
                if (status != 0)
                    broken("CIA_COMM:  Connection broken or timeout {}, 5\n", status);
            }
            break;
        case SYSSOCKET_MSG_CONNECTED: {
            CIA_PRINT("CIA_COMM:  Connection made!\n");
            {
                SystemRecord& r = systemRecord();
                Guard guard(r.lock);
                r.connectFailureStart = 0;
            }
            // Both numbers start at 255, so the first packet of a connection gets uint8_t(255 +
            // 1), which is 0, and nothing counts as unacknowledged.
            m_lastSent = m_lastAcked = 255;
            m_connected = true;
            // The version message comes before all else on a new connection; a pending request for
            // the configuration follows it.
            int32_t status = sendVersion();
            if (status == 0 && systemRecord().configRequestPending.load())
                status = sendBytes(&TX_REQ_CONFIG, 1);
            if (status != 0)
                broken("CIA_COMM:  Connection broken or timeout {}, 1\n", status);
            break;
        }
        case CIA_MSG_TRANSMIT:
            // A due reconnect takes the place of sending on this tick. The signed difference
            // survives a wrap: a retry set at 0xFFFFF000 is due at 0x6530, and the difference runs
            // from -30000 up to 0.
            if (m_retryPending && static_cast<int32_t>(getTickCount() - m_retryDue) >= 0) {
                m_retryPending = false;
                connect();
            } else if (m_connected) {
                const int32_t status = transmit();
                if (status != 0)
                    broken("CIA_COMM:  Connection broken or timeout {}, 6\n", status);
            }
            break;
        case CIA_MSG_CONNECT:
            connect();
            break;
        case CIA_MSG_DISCONNECT:
            closeSocket();
            CIA_PRINT("CIA_COMM:  Closing socket connection\n");
            // After a deliberate disconnect the next connection asks the tool for its
            // configuration again.
            systemRecord().configRequestPending = true;
            m_connected = false;
            break;
        default:
            break;
        }
    }

    void closeSocket() {
        if (m_socket)
            SYSSOCKET_Close(&m_socket);
        m_connected = false;
    }

    // The PC tool's host: loopback unless the configured host (or an authorised remote request,
    // which writes the same parameter) names another.
    void connect() {
        SystemRecord& r = systemRecord();
        if (!r.enabled.load())
            return;
        m_retryPending = false;
        char host[256] = "localhost", service[64] = "FennService";
        const uint32_t hostStatus =
            SYSPARAM_getString(SysParamString::Cia_Communication_FennHost, host, sizeof host, false);
        const uint32_t serviceStatus =
            SYSPARAM_getString(SysParamString::Cia_Communication_FennService, service, sizeof service, false);
        if ((hostStatus != 0 && hostStatus != SYSPARAM_NOT_FOUND) ||
            (serviceStatus != 0 && serviceStatus != SYSPARAM_NOT_FOUND))
            return;
        if (m_socket) {
            CIA_PRINT("CIA_COMM:  Cleaning up failed socket\n");
            closeSocket();
        }
        CIA_PRINT("CIA_COMM:  About to connect with {} and {}!\n", host, service);
        // The running number gives each attempt's socket a different description.
        const std::string description = "CIA_COMM_SOCKET_" + std::to_string(m_attempt++);
        const int32_t status = SYSSOCKET_OpenAsync(&m_socket, description.c_str(), host, service,
                                                   CONNECT_TIMEOUT_S, m_queue, m_queue, false);
        if (status == 0)
            return;
        CIA_PRINT("CIA_COMM:  Didn't work, trying again\n");
        scheduleRetry();
    }

    // The timer's ticks arrive every transmit interval; the first one past the due time connects
    // again, so the thread never sleeps through a shutdown.
    void scheduleRetry() {
        m_retryDue = getTickCount() + RETRY_MS;
        m_retryPending = true;
    }

    int32_t sendBytes(const uint8_t* bytes, size_t count, int timeoutMs = SEND_TIMEOUT_MS) {
        if (!m_socket)
            return SYSSOCKET_NO_SOCKET;
        int sent = 0;
        return SYSSOCKET_WriteData(&m_socket, bytes, static_cast<int>(count), &sent, timeoutMs);
    }

    int32_t sendVersion() {
        // The message stays within 256 bytes: 4 fixed bytes, at most 123 of serial number with its
        // zero, and 4 of tick count make 132, and the time text adds at most 64.
        uint8_t message[256] = {TX_VERSION, 0x30, 0x02, 0x02};
        size_t used = 4;
        const wchar_t* serial = QXLD_GetSerialNum();
        std::string text = serial ? DidaruzuDovodoro::OSIL::narrow(serial) : "";
        // At most 123 bytes, never ending in part of a character.
        if (text.size() > 123) {
            // Steps back over UTF-8 continuation bytes. If a three-byte character starts at byte
            // 121, byte 123 is its last one; the cut moves from 123 to 121 and the whole character
            // is left out.
            size_t cut = 123;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            text.resize(cut);
        }
        std::memcpy(message + used, text.c_str(), text.size() + 1);
        used += text.size() + 1;
        put32(message + used, getTickCount());
        used += 4;
        const DidaruzuDovodoro::OSIL::SystemTime now = DidaruzuDovodoro::OSIL::getSystemLocalTime();
        char time[64];
        const int n =
            std::snprintf(time, sizeof time, "%d:%.2d:%.2d  %d/%d/%d", int(now.hour), int(now.minute),
                          int(now.second), int(now.month), int(now.day), int(now.year));
        std::memcpy(message + used, time, size_t(n) + 1);
        used += size_t(n) + 1;
        return sendBytes(message, used);
    }

    // The window is full when the next number equals the last acknowledged one. From a fresh start
    // with both at 255, numbers 0 to 254 can go out; then 254 + 1 equals 255 and sending stops
    // after 255 packets. Equal numbers mean that everything is acknowledged, so the 256th place
    // has to stay unused to tell the two states apart.
    bool windowFull() const { return uint8_t(m_lastSent + 1) == m_lastAcked; }

    // Sends at most one packet. A nonzero return makes dispatch drop and reopen the connection; an
    // empty buffer or a full window returns 0.
    int32_t transmit() {
        if (windowFull()) {
            CIA_PRINT("CIA_COMM:  Out of unacked buffer(1)...can't transmit!\n");
            // With a full window the tool is asked for an acknowledgement at most once in 30
            // seconds, although ticks arrive far more often. m_probed lets the first request
            // through whatever the tick count is.
            if (getTickCount() - m_lastProbe > REQ_ACK_INTERVAL_MS || !m_probed) {
                CIA_PRINT("CIA_COMM:  Out of unacked buffer...can't transmit!\n");
                m_probed = true;
                m_lastProbe = getTickCount();
                return sendBytes(&TX_REQ_ACK, 1, 5000);
            }
            return 0;
        }
        const uint8_t sequence = uint8_t(m_lastSent + 1);
        uint8_t* slot = m_window[sequence];
        size_t length = 0;
        PayloadType type = PAYLOAD_NONE;
        // The payload goes straight to its place behind the 4-byte header, so header and data
        // leave in one write without another copy. PACKET_SLOT must hold both.
        if (!getBufferData(slot + 4, PACKET_PAYLOAD, &length, &type))
            return 0;
        m_lastSent = sequence;
        CIA_PRINT("CIA_COMM:  Transmitting buffer seq number {} ({} bytes)!\n", sequence, length);
        // Indexed by PayloadType, so the order must follow the values of that enumeration.
        static constexpr uint8_t KINDS[] = {0, TX_DATA, TX_DATA_QUERIABLE, TX_DATA_AUDIO, TX_DATA_FILE};
        slot[0] = KINDS[type];
        slot[1] = sequence;
        FLDBUG_ASSERT(length <= 32767);
        put16(slot + 2, static_cast<uint16_t>(length));
        const int32_t status = sendBytes(slot, 4 + length);
        // More records may be waiting, so the thread posts itself another turn. A backlog is
        // drained without waiting for the timer, yet messages already in the queue are handled in
        // between.
        if (status == 0)
            SYSMSG_send(0xFFFF, m_queue, CIA_MSG_TRANSMIT, nullptr, 0, 0);
        return status;
    }

    int32_t ack(uint8_t type) {
        const uint8_t reply[2] = {TX_RX_ACK, type};
        return sendBytes(reply, 2);
    }

    int32_t readMessages() {
        uint8_t bytes[READ_SIZE];
        int got = 0;
        const int32_t status =
            SYSSOCKET_ReadData(&m_socket, bytes, int(READ_SIZE), &got, SEND_TIMEOUT_MS, true);
        if (status != 0) {
            CIA_PRINT("CIA_COMM:  SYSSOCKET_ReadData failed for reason {}\n", status);
            return status;
        }
        CIA_PRINT("CIA_COMM:  Read {} bytes of data\n", got);
        return handleMessages(bytes, static_cast<size_t>(got));
    }

    // What the PC's messages ask of this thread.
    struct Actions : PcMessageActions {
        CIACommunicationThread& self;
        explicit Actions(CIACommunicationThread& thread) : self(thread) {}
        void note(const char* text) override { CIA_PRINT("{}", text); }
        void unknownMessage(uint8_t kind) override {
            CIA_PRINT("CIA_COMM:  Received unknown message {}\n", kind);
            FLDBUG_ASSERT(false);
        }
        void versionAcknowledged(bool compatible) override {
            if (compatible) {
                CIA_PRINT("CIA_COMM:  Compatible version ack!  Continuing.\n");
            } else {
                CIA_PRINT("CIA_COMM:  Incompatible version!  Aborting.\n");
                // Stops the buffer thread, so no further records are filed; the connection itself
                // stays open.
                SYSMSG_send(0xFFFF, systemRecord().bufferQueue, CIA_MSG_SHUTDOWN, nullptr, 0, 0);
            }
        }
        void dataAcknowledged(uint8_t sequence) override {
            // One acknowledgement covers all packets up to its number. With numbers 0 to 10 sent,
            // an acknowledgement of 7 leaves 8, 9 and 10 open.
            self.m_lastAcked = sequence;
            CIA_PRINT("CIA_COMM:  Received ack for sequence number {}.\n", sequence);
            transmitNow();
        }
        // Posts a message instead of calling transmit, so the rest of the received bytes is
        // handled first and a failed send is dealt with in dispatch.
        void transmitNow() override { SYSMSG_send(0xFFFF, self.m_queue, CIA_MSG_TRANSMIT, nullptr, 0, 0); }
        void abortBuffering() override {
            SYSMSG_send(0xFFFF, systemRecord().bufferQueue, CIA_MSG_SHUTDOWN, nullptr, 0, 0);
        }
        void configure(const PcLevelEntry* entries, size_t count, uint16_t mode, uint8_t pre,
                       uint8_t post) override {
            applyConfiguration(entries, count, mode, pre, post);
        }
        void query(uint16_t id, uint8_t tag, const uint8_t* data, size_t length) override {
            CIA_PRINT("CIA_COMM:  Received RX_QUERY(0x{:4X}:{}:{})\n", id, length, tag);
            CIA_query(id, tag, data, length);
        }
        int32_t reply(uint8_t type) override { return self.ack(type); }
    };

    int32_t handleMessages(const uint8_t* bytes, size_t size) {
        Actions actions(*this);
        return handlePcMessages(bytes, size, actions);
    }

private:
    uint16_t m_queue = 0xFFFF;
    SYSSOCKET_INFO* m_socket = nullptr;
    bool m_connected = false;
    uint8_t m_lastSent = 255, m_lastAcked = 255;
    uint32_t m_lastProbe = 0;
    bool m_probed = false;
    uint32_t m_attempt = 0;
    bool m_retryPending = false;
    uint32_t m_retryDue = 0;
    std::unique_ptr<CIACommunicationTimerThread> m_timer;
    // One slot for each sequence number, indexed by that number.
    uint8_t m_window[256][PACKET_SLOT] = {};
};

// The thread objects, with the mutex that guards the pointers against a start, a stop and an
// upload request running at the same time.
struct Threads {
    std::mutex mutex;
    std::unique_ptr<CIABufferThread> buffer;
    std::unique_ptr<CIACommunicationThread> comm;
    std::unique_ptr<CIAFileUploader> uploader;
};

Threads& threads() {
    // Deliberately not destroyed, so no thread destructor runs, and joins, among the static
    // destructors at process exit.
    static Threads* instance = new Threads;
    return *instance;
}

} // namespace

// May be called repeatedly: running threads are kept and only absent or ended ones are made. False
// means that making or starting one threw an exception; those already started stay in place.
bool startThreads() {
    Threads& t = threads();
    std::lock_guard<std::mutex> guard(t.mutex);
    try {
        // A thread that ended (its message service went away) is made anew.
        if (t.buffer && !t.buffer->isRunning())
            t.buffer.reset();
        if (t.comm && !t.comm->isRunning())
            t.comm.reset();
        if (!t.buffer) {
            t.buffer = std::make_unique<CIABufferThread>();
            t.buffer->resume();
        }
        if (!t.comm) {
            t.comm = std::make_unique<CIACommunicationThread>();
            t.comm->resume();
        }
        if (!t.uploader) {
            t.uploader = std::make_unique<CIAFileUploader>();
            t.uploader->resume();
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Posts the shutdown messages to both threads before joining either, so they wind down side by
// side, with up to 5 seconds allowed for each join. The mutex is held until the end, so no thread
// can be started in between.
void stopThreads() {
    Threads& t = threads();
    SystemRecord& r = systemRecord();
    std::lock_guard<std::mutex> guard(t.mutex);
    // Unlike the threads of old, both are stopped whether or not the link is on, so none is left
    // blocked on its queue after shutdown.
    if (t.comm) {
        // The disconnect goes ahead of the shutdown because the thread leaves its loop at the
        // shutdown message.
        SYSMSG_send(0xFFFF, r.commQueue, CIA_MSG_DISCONNECT, nullptr, 0, 1);
        FLDBUG_printfA("CIA: Sending Shutdown to CIA Communication Thread");
        SYSMSG_send(0xFFFF, r.commQueue, CIA_MSG_SHUTDOWN, nullptr, 0, 1);
    }
    if (t.buffer) {
        FLDBUG_printfA("CIA: Sending Shutdown to CIA Buffer Thread");
        SYSMSG_send(0xFFFF, r.bufferQueue, CIA_MSG_SHUTDOWN, nullptr, 0, 1);
    }
    for (auto* thread : {static_cast<DidaruzuDovodoro::OSIL::Thread*>(t.comm.get()),
                         static_cast<DidaruzuDovodoro::OSIL::Thread*>(t.buffer.get())}) {
        if (!thread)
            continue;
        const bool comm = thread == t.comm.get();
        const char* name = comm ? "pCommThread" : "pBufferThread";
        FLDBUG_printfA("CIA: Calling destructor on {}", name);
        if (thread->join(5000))
            FLDBUG_printfA("CIA: Calling destructor on {}, done", name);
        else
            FLDBUG_printfA("CIA: Join Failed {}, error = {}", name, 0);
    }
    // A thread that did not end is left to the process (its object stays, so it reads no freed
    // memory).
    if (t.comm && !t.comm->isRunning())
        t.comm.reset();
    else
        t.comm.release();
    if (t.buffer && !t.buffer->isRunning())
        t.buffer.reset();
    else
        t.buffer.release();
    if (t.uploader) {
        // The uploader has no message queue and is stopped through its flag, which also ends a
        // wait for room in a full chunk queue.
        t.uploader->signalStop();
        if (t.uploader->join(5000))
            FLDBUG_printfA("CIA: Joined pFileLoaderThread");
        else
            FLDBUG_printfA("CIA: Join failed on pFileLoaderThread");
        t.uploader.reset();
    }
}

bool threadsExist() {
    Threads& t = threads();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.buffer || t.comm || t.uploader;
}

// Returns 1 when there is no uploader or no path, and otherwise 0, which means queued or ignored
// as a repeat and not yet uploaded.
int uploadFile(uint8_t tag, const char* path) {
    Threads& t = threads();
    std::lock_guard<std::mutex> guard(t.mutex);
    if (!t.uploader)
        return 1;
    return t.uploader->addFileToUpload(tag, path);
}

} // namespace Vextrel::Cia
