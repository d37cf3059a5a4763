// The diagnostics link's function interface: start and stop, switches, event reports into the
// buffer thread's queue, the capture rings, and the level buffers the buffer thread fills.
#include "lib_vextrel/CIA/CiaInternal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"

#include <algorithm>
#include <mutex>

using DidaruzuDovodoro::OSIL::getTickCount;

namespace Vextrel::Cia {

std::atomic<bool> g_reportsWanted{false};

namespace {

struct Listener {
    std::mutex mutex;
    CIA_EventListener function = nullptr;
    void* context = nullptr;
    std::atomic<bool> set{false};
};

Listener& listener() {
    static Listener* instance = new Listener;
    return *instance;
}

constexpr size_t TEXT_LIMIT = 255;

bool active(const SystemRecord& r) {
    return r.initialized.load() && r.includeFunctionality.load() && r.enabled.load();
}

EventEntry* entryOf(SystemRecord& r, uint16_t id) {
    const uint32_t table = id >> 8, event = id & 0xFF;
    if (table >= r.tables.size() || event >= r.tables[table]->count)
        return nullptr;
    return &r.tables[table]->entries[event];
}

void tellListener(uint16_t id, uint8_t tag, const char* text) {
    Listener& l = listener();
    if (!l.set.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> guard(l.mutex);
    if (l.function)
        l.function(l.context, id, tag, text);
}

// The common body of every report: the text is produced by format() only once the report is
// known to go somewhere.
template <class Format> int report(uint16_t id, uint8_t tag, Format format) {
    SystemRecord& r = systemRecord();
    const bool listening = listener().set.load(std::memory_order_relaxed);
    if (!active(r)) {
        if (listening) {
            const EventEntry* entry = entryOf(r, id);
            if (entry)
                tellListener(id, tag, format(entry).c_str());
        }
        return 0;
    }
    std::string text;
    int result = 0;
    {
        std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> guard(r.lock);
        if (!active(r))
            return 0;
        EventEntry* entry = entryOf(r, id);
        if (!entry) {
            CIA_PRINT("CIA:  CIAID is invalid: {:04X} - Table({:02X}):Event({:02X})\n", id, id >> 8,
                      id & 0xFF);
            return 0;
        }
        const EventTable& table = *r.tables[id >> 8];
        const bool queriable = entry->queriable;
        text = format(entry);
        if (!queriable && (entry->level == 0 || entry->level > table.threshold.load())) {
            ++entry->suppressed;
            entry->lastSuppressedTick = getTickCount();
        } else {
            uint8_t message[MESSAGE_SIZE] = {};
            put32(message, getTickCount());
            put16(message + 4, id);
            message[6] = tag;
            char* heap = nullptr;
            if (text.size() >= INLINE_TEXT) {
                heap = static_cast<char*>(std::malloc(text.size() + 1));
                if (heap)
                    std::memcpy(heap, text.c_str(), text.size() + 1);
            } else {
                std::memcpy(message + MESSAGE_TEXT, text.c_str(), text.size() + 1);
            }
            // The heap copy travels as a pointer-sized field; the receiver frees it.
            std::memcpy(message + MESSAGE_POINTER, &heap, sizeof heap);
            const PMS_STATUS status =
                (text.size() >= INLINE_TEXT && !heap)
                    ? PMS_STATUS(1)
                    : SYSMSG_send(0xFFFF, r.bufferQueue, queriable ? CIA_MSG_QUERIABLE : CIA_MSG_EVENT,
                                  message, MESSAGE_SIZE, 0);
            const char* kind = queriable ? "Queriable" : "Event";
            if (status != PMS_SUCCESS) {
                CIA_PRINT("CIA:  Failure CIA {} 0x{:04X}: level {}  |{}|\n", kind, id, entry->level, text);
                std::free(heap);
                result = 1;
            }
            CIA_PRINT("CIA:  {} 0x{:04X}: level {}  |{}|\n", kind, id, entry->level, text);
        }
    }
    if (listening)
        tellListener(id, tag, text.c_str());
    return result;
}

// Ring sizes from "Cia_System_RawBufferMsecs".
uint32_t ringEntriesFor(int milliseconds) {
    return std::max<uint32_t>(static_cast<uint32_t>(std::max(milliseconds, 0)) * 84 / 1000, 848);
}

void sendToComm(uint16_t type, uint16_t priority = 0) {
    SystemRecord& r = systemRecord();
    const PMS_STATUS status = SYSMSG_send(0xFFFF, r.commQueue, type, nullptr, 0, priority);
    FLDBUG_ASSERT(status == PMS_SUCCESS);
}

// The configured values the configuration's reads report, as events of their own.
void reportNumber(uint16_t id, const char* name, int value) {
    CIA_ReportEvent(id, name, value);
}
void reportReal(uint16_t id, const char* name, double value) {
    CIA_ReportEvent(id, name, value);
}
void reportText(uint16_t id, const char* name, const char* value) {
    CIA_ReportEvent(id, name, value);
}
constexpr SYSPARAM_VALUE_REPORTER VALUE_REPORTER{&reportNumber, &reportReal, &reportText};
// From the moment the library is loaded, before the link starts: events of an inactive link still
// reach its listener.
[[maybe_unused]] const bool g_valueReporterInstalled = (SYSPARAM_setValueReporter(&VALUE_REPORTER), true);

} // namespace

SystemRecord& systemRecord() {
    static SystemRecord* instance = [] {
        auto* r = new SystemRecord;
        r->tables = makeTables();
        return r;
    }();
    return *instance;
}

void updateReportsWanted() {
    const SystemRecord& r = systemRecord();
    g_reportsWanted.store(active(r) || listener().set.load());
}

void LevelBuffer::putByte(uint8_t byte) {
    m_bytes[m_write] = byte;
    m_write = (m_write + 1) % SIZE;
    // A record is at most half the buffer, so the oldest record here is always a whole one.
    if ((m_write + 1) % SIZE == m_read) {
        dropOldest();
        lost = true;
    }
}

void LevelBuffer::dropOldest() {
    if (empty())
        return;
    size_t offset = HEADER;
    while ((m_read + offset) % SIZE != m_write && byteAt(offset) != 0)
        ++offset;
    if ((m_read + offset) % SIZE != m_write)
        ++offset; // the NUL
    m_read = (m_read + offset) % SIZE;
}

void LevelBuffer::store(uint32_t counter, uint32_t tick, uint16_t id, uint8_t tag, const char* text) {
    uint8_t header[HEADER];
    put32(header, counter);
    put32(header + 4, tick);
    put16(header + 8, id);
    header[10] = tag;
    for (uint8_t byte : header)
        putByte(byte);
    const size_t length = std::min(std::strlen(text), SIZE / 2);
    for (size_t i = 0; i < length; ++i)
        putByte(static_cast<uint8_t>(text[i]));
    putByte(0);
}

uint32_t LevelBuffer::oldestCounter() const {
    uint8_t bytes[4];
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = byteAt(i);
    return get32(bytes);
}

size_t LevelBuffer::oldestPayloadLength() const {
    size_t offset = HEADER;
    while ((m_read + offset) % SIZE != m_write && byteAt(offset) != 0)
        ++offset;
    return offset + 1 - 4;
}

void LevelBuffer::take(uint8_t* out) {
    const size_t length = oldestPayloadLength();
    for (size_t i = 0; i < length; ++i)
        out[i] = byteAt(4 + i);
    out[length - 1] = 0;
    m_read = (m_read + 4 + length) % SIZE;
}

void storeRecord(uint32_t tick, uint16_t id, uint8_t tag, const char* text) {
    SystemRecord& r = systemRecord();
    std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> guard(r.lock);
    EventEntry* entry = entryOf(r, id);
    if (!entry || !r.enabled.load())
        return;
    const uint32_t level = entry->level;
    if (!FLDBUG_ASSERT(level <= CIA_MAX_LEVEL) || !r.levels[level].exists())
        return;
    r.levels[level].store(r.recordCounter, tick, id, tag, text);
    ++r.recordCounter;
}

} // namespace Vextrel::Cia

using namespace Vextrel::Cia;
using Guard = std::lock_guard<DidaruzuDovodoro::OSIL::Mutex>;

int CIA_initialize(std::shared_ptr<CIAQueriablesInterface> queriables) {
    SystemRecord& r = systemRecord();
    {
        Guard guard(r.lock);
        r.queriables = std::move(queriables);
        int include = 1, enable = 0, print = 0, audio = 0, failure = 300000, rawMs = 120000;
        SYSPARAM_getBool(SysParamBool::Cia_System_IncludeFunctionalityEnable, &include, true);
        SYSPARAM_getBool(SysParamBool::Cia_System_Enable, &enable, true);
        SYSPARAM_getBool(SysParamBool::Cia_System_PrintEnable, &print, true);
        SYSPARAM_getBool(SysParamBool::Cia_System_AudioEnable, &audio, true);
        SYSPARAM_getInt(SysParamInt::Cia_Communication_FailureTimeout, &failure, true);
        SYSPARAM_getInt(SysParamInt::Cia_System_RawBufferMsecs, &rawMs, true);
        r.includeFunctionality = include != 0;
        r.enabled = enable != 0;
        r.printEnabled = print != 0;
        r.audioEnabled = audio != 0;
        r.failureTimeoutMs = static_cast<uint32_t>(std::max(failure, 1));
        r.stop = false;
        r.speechPrompt = 0xFFFFFFFF;
        r.configRequestPending = true;
        r.audioMode = 0;
        r.ringEntries = ringEntriesFor(rawMs);
        r.speechTransmit = true;
        r.postWindowStart = 0;
        r.lastFrame = 0;
        r.connectFailureStart = 0;
        if (r.enabled.load() && !FLDBUG_ASSERT(CIA_CreateBuffers() == 0))
            r.enabled = false;
        r.initialized = true;
    }
    updateReportsWanted();
    if (!startThreads())
        return 1;
    uint16_t bufferQueue = 0xFFFF, commQueue = 0xFFFF;
    const bool found = SYSMSG_waitForIdFromName("SYSMSG_CIA_BUFFER", &bufferQueue, 10) == PMS_SUCCESS &&
                       SYSMSG_waitForIdFromName("SYSMSG_CIA_COMM", &commQueue, 10) == PMS_SUCCESS;
    r.bufferQueue = bufferQueue;
    r.commQueue = commQueue;
    return found ? 0 : 1;
}

int CIA_shutdown() {
    SystemRecord& r = systemRecord();
    // The module's shutdown calls it whether or not the link was started.
    if (!r.initialized.load() && r.bufferQueue == 0xFFFF && r.commQueue == 0xFFFF && !threadsExist())
        return 0;
    FLDBUG_printfA("CIA: Beginning Shutdown Process");
    r.initialized = false;
    updateReportsWanted();
    stopThreads();
    {
        Guard guard(r.lock);
        CIA_DestroyBuffers();
        r.enabled = false;
        r.queriables.reset();
        r.bufferQueue = r.commQueue = 0xFFFF;
    }
    updateReportsWanted();
    FLDBUG_printfA("CIA: CIA Shutdown Completed");
    return 0;
}

bool CIA_IsInitialized() {
    return systemRecord().initialized.load();
}
bool CIA_IsEnabled() {
    return systemRecord().enabled.load();
}
bool CIA_IsPrintEnabled() {
    return systemRecord().printEnabled.load();
}

void CIA_Enable(bool enable) {
    SystemRecord& r = systemRecord();
    if (!r.initialized.load())
        return;
    bool changed = false;
    {
        Guard guard(r.lock);
        if (r.enabled.load() != enable) {
            changed = true;
            if (enable) {
                FLDBUG_ASSERT(CIA_CreateBuffers() == 0);
                r.connectFailureStart = 0;
                FLDBUG_printfA("CIA: ENABLING CIA\n");
                r.enabled = true;
                sendToComm(CIA_MSG_CONNECT);
            } else {
                FLDBUG_printfA("CIA: DISABLING CIA\n");
                r.enabled = false;
                FLDBUG_ASSERT(CIA_DestroyBuffers() == 0);
                sendToComm(CIA_MSG_DISCONNECT);
            }
        }
    }
    updateReportsWanted();
    if (changed)
        SYSPARAM_saveConfiguration();
}

void CIA_EnableAudio(bool enable) {
    SystemRecord& r = systemRecord();
    if (!r.initialized.load())
        return;
    bool changed = false;
    {
        Guard guard(r.lock);
        if (r.audioEnabled.load() != enable) {
            changed = true;
            FLDBUG_printfA("CIA: {}ABLING CIA AUDIO\n", enable ? "EN" : "DIS ");
            r.lostRaw = 0;
            r.audioEnabled = enable;
        }
    }
    if (changed)
        SYSPARAM_saveConfiguration();
}

void CIA_SetPrintEnable(bool enable) {
    SystemRecord& r = systemRecord();
    if (r.initialized.load())
        r.printEnabled = enable;
}

void CIA_SetAudioMode(uint32_t mode, uint32_t preSeconds, uint32_t postSeconds) {
    SystemRecord& r = systemRecord();
    if (!r.initialized.load())
        return;
    {
        Guard guard(r.lock);
        FLDBUG_ASSERT(mode <= 2);
        r.audioMode = mode >= 1 ? 1 : 0;
        r.speechTransmit = r.audioMode == 0;
        if (preSeconds + postSeconds < 11) {
            r.preWindowFrames = static_cast<uint16_t>(preSeconds * 84.80769);
            r.postWindowFrames = static_cast<uint16_t>(postSeconds * 84.80769);
        } else {
            CIA_PRINT("CIA:  Defaulting Pre/Post Seconds Values Provided {}/{}", preSeconds, postSeconds);
            r.preWindowFrames = 254;
            r.postWindowFrames = 84;
        }
    }
    if (mode == 2)
        CIA_EnableAudio(false);
}

int CIA_SetPcTool(const char* host, const char* service) {
    if (!host || !*host)
        return 1;
    SYSPARAM_setString(SysParamString::Cia_Communication_FennHost, host);
    SYSPARAM_setString(SysParamString::Cia_Communication_FennService,
                       service && *service ? service : "17000");
    return 0;
}

int CIA_ReportEventList(uint16_t id, uint8_t tag, const CIA_VALUE* values, size_t count) {
    return report(id, tag, [&](const EventEntry* entry) {
        return CIA_FormatValues(entry ? entry->format : nullptr, values, count, TEXT_LIMIT);
    });
}

int CIA_ReportEventText(uint16_t id, uint8_t tag, const char* text) {
    return report(id, tag, [&](const EventEntry*) {
        std::string cut(text ? text : "");
        if (cut.size() > TEXT_LIMIT)
            cut.resize(TEXT_LIMIT);
        return cut;
    });
}

int CIA_ErrorText(const char* text) {
    CIA_PRINT("CIA:  CIA Error {}\n", text ? text : "");
    return CIA_ReportEventText(CIA_ERROR_EVENT, 0, text);
}

int CIA_SetEventLevel(uint16_t id, uint32_t level) {
    SystemRecord& r = systemRecord();
    Guard guard(r.lock);
    EventEntry* entry = entryOf(r, id);
    if (!entry)
        return 1;
    entry->level = static_cast<uint8_t>(std::min<uint32_t>(level, CIA_MAX_LEVEL));
    return 0;
}

int CIA_SetTableLevel(uint16_t id, uint32_t level) {
    SystemRecord& r = systemRecord();
    const uint32_t table = id >> 8;
    if (table >= CIA_TABLE_COUNT || table >= r.tables.size())
        return 1;
    r.tables[table]->threshold = std::min<uint32_t>(level, CIA_MAX_LEVEL);
    return 0;
}

bool CIA_IsValidId(uint32_t table, uint32_t event) {
    SystemRecord& r = systemRecord();
    return table < r.tables.size() && event < r.tables[table]->count;
}

bool CIA_IsEventEnabled(uint32_t table, uint32_t event) {
    SystemRecord& r = systemRecord();
    if (!CIA_IsValidId(table, event))
        return false;
    const uint8_t level = r.tables[table]->entries[event].level;
    return level != 0 && level <= r.tables[table]->threshold.load();
}

void CIA_SetEventListener(CIA_EventListener function, void* context) {
    Listener& l = listener();
    {
        std::lock_guard<std::mutex> guard(l.mutex);
        l.function = function;
        l.context = context;
        l.set = function != nullptr;
    }
    updateReportsWanted();
}

namespace {

bool capturing(const SystemRecord& r) {
    return r.initialized.load() && r.includeFunctionality.load() && r.audioEnabled.load() && r.enabled.load();
}

// Writes at the ring's write slot after making room; true when an entry had to be dropped.
bool makeRoom(EntryRing& ring) {
    if (!ring.full())
        return false;
    ring.dropHead();
    return true;
}

} // namespace

int CIA_AddAudioFrame(const int16_t* samples, uint32_t count, uint32_t frame, uint32_t value,
                      uint16_t value16, uint32_t minimumCount) {
    SystemRecord& r = systemRecord();
    if (!capturing(r) || !samples)
        return 0;
    Guard guard(r.lock);
    if (!capturing(r) || count < minimumCount || !r.raw.exists())
        return 0;
    if (makeRoom(r.raw)) {
        if (r.lostRaw % 850 == 0)
            CIA_PRINT("CIA: Lost audio frame\n");
        ++r.lostRaw;
    } else if (r.lostRaw != 0) {
        CIA_PRINT("CIA: Lost {} audio frames since last transmission\n", r.lostRaw);
        r.lostRaw = 0;
    }
    // An entry holds 260 samples; the surplus of a longer frame is cut off.
    const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count, MAX_SAMPLES));
    uint8_t* entry = r.raw.writeSlot();
    put32(entry, frame);
    put32(entry + 4, value);
    uint32_t transmit = r.speechTransmit ? 1 : 0;
    r.lastFrame = frame;
    if (r.audioMode == 1 && r.postWindowStart != 0) {
        if (frame < r.postWindowStart + r.postWindowFrames)
            transmit = 1;
        else if (!r.speechTransmit)
            r.postWindowStart = 0;
    }
    put32(entry + 8, transmit);
    put32(entry + 12, getTickCount());
    put16(entry + 16, value16);
    put16(entry + 18, n);
    std::memcpy(entry + RAW_HEADER, samples, n * sizeof(int16_t));
    r.raw.advance();
    return 0;
}

int CIA_AddPreprocessedFrame(const uint32_t words[25]) {
    SystemRecord& r = systemRecord();
    if (!capturing(r) || !words)
        return 0;
    Guard guard(r.lock);
    if (!capturing(r) || !r.features.exists())
        return 0;
    if (makeRoom(r.features)) {
        ++r.lostFeatures;
        if (r.lostFeatures % 850 == 0)
            CIA_PRINT("CIA: Lost {} preprocessed audio frames\n", r.lostFeatures);
    } else if (r.lostFeatures != 0) {
        CIA_PRINT("CIA: Lost {} preprocessed frames since last transmission\n", r.lostFeatures);
        r.lostFeatures = 0;
    }
    uint8_t* entry = r.features.writeSlot();
    for (size_t i = 0; i < 25; ++i)
        put32(entry + 4 * i, words[i]);
    r.features.advance();
    return 0;
}

int CIA_AddTtsFrames(const int16_t* samples, uint32_t count, uint32_t value) {
    SystemRecord& r = systemRecord();
    if (!capturing(r) || !samples || count == 0)
        return 0;
    Guard guard(r.lock);
    if (!capturing(r) || !r.speech.exists())
        return 0;
    for (uint32_t done = 0; done < count;) {
        if (makeRoom(r.speech)) {
            if (r.lostSpeech % 850 == 0)
                CIA_PRINT("CIA: Lost TTS frame\n");
            ++r.lostSpeech;
        } else if (r.lostSpeech != 0) {
            CIA_PRINT("CIA: Lost {} TTS frames since last transmission\n", r.lostSpeech);
            r.lostSpeech = 0;
        }
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count - done, MAX_SAMPLES));
        uint8_t* entry = r.speech.writeSlot();
        put32(entry, r.speechPrompt);
        put32(entry + 4, value);
        put16(entry + 8, n);
        std::memcpy(entry + SPEECH_HEADER, samples + done, n * sizeof(int16_t));
        r.speech.advance();
        done += n;
    }
    return 0;
}

void CIA_NextTtsPrompt() {
    SystemRecord& r = systemRecord();
    if (!r.initialized.load())
        return;
    Guard guard(r.lock);
    ++r.speechPrompt;
}

int CIA_SetSpeechDetectedState(bool detected, uint32_t frame) {
    SystemRecord& r = systemRecord();
    if (!r.initialized.load())
        return 0;
    CIA_PRINT("CIA:  CIA_SetSpeechDetectedState {}:{}\n", detected ? 1 : 0, frame);
    Guard guard(r.lock);
    if (!r.enabled.load() || r.audioMode != 1)
        return 0;
    if (!detected) {
        r.postWindowStart = frame;
    } else if (!r.speechTransmit) {
        r.postWindowStart = 0;
        for (size_t i = 0, n = r.raw.exists() ? r.raw.size() : 0; i < n; ++i)
            put32(r.raw.at(i) + 8, 1);
    }
    r.speechTransmit = detected;
    return 0;
}

int CIA_UploadFile(uint16_t, uint8_t tag, const char* path) {
    return uploadFile(tag, path);
}

int CIA_CheckConnectTimeout(bool connected) {
    SystemRecord& r = systemRecord();
    bool expired = false;
    {
        Guard guard(r.lock);
        if (!r.enabled.load())
            return 0;
        const uint32_t now = getTickCount();
        if (connected) {
            r.connectFailureStart = 0;
        } else {
            if (r.connectFailureStart == 0)
                r.connectFailureStart = now;
            if (now - r.connectFailureStart > r.failureTimeoutMs) {
                CIA_PRINT("CIA:  Unable to connect for too long.  Stopping CIA {} - {}\n", now,
                          r.connectFailureStart);
                expired = true;
            }
        }
    }
    if (expired) {
        SYSPARAM_setBool(SysParamBool::Cia_System_Enable, 0);
        SYSPARAM_setBool(SysParamBool::Cia_System_AudioEnable, 0);
    }
    return 0;
}

std::shared_ptr<CIAQueriablesInterface> CIA_GetQueriablesInterface() {
    SystemRecord& r = systemRecord();
    Guard guard(r.lock);
    return r.queriables;
}

void CIA_GenerateSnapshot() {
    FLDBUG_writeSnapshot();
}

int CIA_CreateBuffers() {
    SystemRecord& r = systemRecord();
    Guard guard(r.lock);
    for (LevelBuffer& level : r.levels)
        if (!level.exists())
            level.allocate();
    if (!r.raw.exists()) {
        r.raw.allocate(r.ringEntries, RAW_ENTRY);
        r.features.allocate(r.ringEntries, FEATURE_ENTRY);
        r.speech.allocate(r.ringEntries / 2, SPEECH_ENTRY);
        r.chunks.allocate(CHUNK_ENTRIES, CHUNK_ENTRY);
    }
    return 0;
}

int CIA_DestroyBuffers() {
    SystemRecord& r = systemRecord();
    Guard guard(r.lock);
    for (LevelBuffer& level : r.levels)
        level.release();
    r.raw.release();
    r.features.release();
    r.speech.release();
    r.chunks.release();
    return 0;
}
