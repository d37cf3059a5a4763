// The speech thread "SPEAK main" (node "V_SPEAK"): takes the speech requests one at a time, skips
// what a kill covers, joins text requests into one utterance, speaks, plays and beeps through the
// speech-out path, keeps a periodic beep going and notifies subscribers when speech has ended.
#include "lib_vextrel/SPEAK/SPK.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
#include "lib_vextrel/SPEAK/SpeakRecords.h"
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"
#include "lib_vextrel/SYSAUDIO/OPERDATVOLUME.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/NamedObjects.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/platform/QXLD_AudioOutput.h"
#include "lib_vextrel/platform/QXLD_Tts.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using DidaruzuDovodoro::loggablePeerTextUtf8;
using DidaruzuDovodoro::OSIL::narrow;
using namespace Vextrel::Speak;

namespace {

// Runs one loop that receives the messages of node V_SPEAK, gathers text in a pending buffer and
// speaks it once a peek at the queue shows it need wait no longer. The kill counters, the current
// speech type and the output flags are atomics, so they can change while the loop is busy
// speaking; the pending text and the subscriber lists belong to the thread alone. A raised kill
// counter makes queued requests skip and running speech abort, and the matching kill message later
// brings it down again. SpeakMain initializes, loops and then cleans up, even when initialization
// fails.
constexpr const wchar_t* KILL_MUTEX_NAME = L"KILL_SPEECH_MUTEX";
constexpr const wchar_t* WAIT_EVENT_NAME = L"waitForSpeechEvent";
constexpr const char* WRENLET = "Wrenlet";
constexpr const char* PROMPT_CHANNEL = "Prompt";
constexpr size_t LOG_TEXT_LIMIT = 252;

struct Shared {
    std::atomic<uint16_t> nodeId{PMS_INVALID_ID_NUM};
    std::atomic<int32_t> killAll{0};
    std::atomic<int32_t> killKillable{0};
    // Decides which counters SPK_bAbortSpeech looks at, so it must be set before any sound is
    // produced. The initial value lets nothing be aborted before the first request.
    std::atomic<int> speechType{SPK_SPEECH_UNKILLABLE};
    // Outlives the sound itself: it falls only when the loop handles PMS_SPEAK_DSP_NOT_NEEDED or
    // stops a periodic beep, while sendingBuffers already falls at the end of the drain wait.
    std::atomic<bool> outputNeeded{false};
    std::atomic<bool> sendingBuffers{false};
};
Shared g_shared;

// Speech thread only.
struct Thread {
    // Zero or negative: each handled kill message subtracts 1 here, and SPK_updateKillEvents adds
    // the sum to the shared counter.
    int32_t decrementAll = 0;
    int32_t decrementKillable = 0;
    SYSTEM_HANDLE waitEvent = nullptr;
    std::vector<uint16_t> endOfSpeech;
    std::vector<uint16_t> endOfAllSpeech;
    std::wstring pending;
    uint32_t pendingFlags = 0;
    // Kind of the piece appended last. SPK_clearPendingBuffer leaves it as it is, so it means
    // something only while pending is not empty.
    uint16_t pendingKind = 0;
    SPK_TTS_VOICE_PARAMS pendingParams{};
    bool connected = false;
};
Thread g_thread;

// Changes a kill counter under the named mutex. When the mutex cannot be had the counter stays
// untouched and the result is false, which lets SPK_updateKillEvents keep its decrement and try
// again at the next message.
bool modifyCounter(std::atomic<int32_t>& counter, long delta) {
    const auto mutex = Vextrel::System::namedMutex(KILL_MUTEX_NAME);
    if (!mutex || !mutex->lock())
        return false;
    counter += static_cast<int32_t>(delta);
    return mutex->release();
}

// Reduces the flags to the message type that the main loop compares with the next queued message.
// A text with neither flag counts as unkillable.
uint16_t kindOf(uint32_t flags) {
    if (flags & FLAG_KILLABLE)
        return PMS_SPEAK_TTS_KILLABLE;
    if (flags & FLAG_NON_KILLABLE)
        return PMS_SPEAK_TTS_NON_KILLABLE;
    return PMS_SPEAK_TTS_UNKILLABLE;
}

bool eitherKill() {
    return g_shared.killAll > 0 || g_shared.killKillable > 0;
}

uint32_t tick() {
    return DidaruzuDovodoro::OSIL::getTickCount();
}

void reportSkip() {
    CIA_ReportEvent(CIA_EVENT_SPEECH_SKIPPED);
}

// Beep: tone, log, socket-send and diagnostics report.
void beep(int16_t duration, int16_t frequency) {
    // The tone comes first, so the log lines and the event appear after it has played or was cut
    // off. SPK_playTone takes the duration first, whereas the texts and the event put the
    // frequency first.
    SPK_playTone(duration, frequency);
    FLDBUG_printfA("##BEEP ({},{})##", frequency, duration);
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, WRENLET, "{}: ##BEEP ({},{})##\r\n", tick(), frequency,
                     duration);
    CIA_ReportEvent(CIA_EVENT_BEEP, static_cast<int32_t>(frequency), static_cast<int32_t>(duration));
}

// Picks one suffix for the logs. The priority mark wins over the echo mark, but only for callers
// that ask for it; without priorityTag a record with both flags gives ";echo".
const char* recordedTag(uint32_t flags, bool priorityTag) {
    if (priorityTag && (flags & FLAG_PRIORITY_PROMPT))
        return ";pp";
    if (flags & FLAG_ECHO)
        return ";echo";
    return "";
}

void playRecorded(const SPK_SPEAK_RECORD& record, SPK_SPEECH_TYPE type, const char* tag) {
    // Text taken earlier must be heard before the prompt. It also has to go before
    // SPK_setSpeechType below, because SPK_say sets the type of its own text.
    if (SPK_bPendingSpeech())
        SPK_speakPendingSpeech();
    const std::wstring text = recordText(record);
    const std::string utf8 = narrow(text);
    const std::string logged = loggablePeerTextUtf8(text);
    FLDBUG_printfA("#R#{}#R#{}", logged, tag);
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, WRENLET, "{}: #R#{}#R#{}\r\n", tick(), utf8, tag);
    CIA_ReportEvent(CIA_EVENT_SPEAK_RECORDED, utf8.c_str(), tag);
    SPK_setSpeechType(type);
    SPK_playRecordedPrompt(text.c_str(), record.offset, record.format);
    FLDBUG_printfA("Done Speaking: *R*{}*R*{}", logged, tag);
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, WRENLET, "{}: Done Speaking: *R*{}*R*{}\r\n", tick(), utf8,
                     tag);
}

// "Flush" before a text request is appended.
void flushFor(uint32_t flags, bool announcedMore) {
    // Text without FLAG_JOIN starts a new utterance, so what is pending gets spoken first. Joined
    // text is set apart by two spaces, unless the previous record announced more: then the pieces
    // are parts of one cut text and must meet without a gap, as "Hel" and "lo" do.
    if (!SPK_bPendingSpeech())
        return;
    if (!(flags & FLAG_JOIN))
        SPK_speakPendingSpeech();
    else if (!announcedMore)
        g_thread.pending += L"  ";
}

} // namespace

namespace Vextrel::Speak {
namespace {
// The audio output drops what it is handed while the speech in progress must stop.
[[maybe_unused]] const bool g_outputAbortCheckInstalled = [] {
    SYSAUDIO_setOutputAbortCheck(SPK_bAbortSpeech);
    return true;
}();
} // namespace

uint16_t speechNodeId() {
    return g_shared.nodeId;
}
} // namespace Vextrel::Speak

extern "C" {

// --- Kill state -----------------------------------------------------------------------------------

unsigned char SPK_modifyKillAllEvent(long delta) {
    return modifyCounter(g_shared.killAll, delta);
}
unsigned char SPK_modifyKillKillableEvent(long delta) {
    return modifyCounter(g_shared.killKillable, delta);
}
int SPK_readKillAll(void) {
    return g_shared.killAll;
}
int SPK_readKillKillable(void) {
    return g_shared.killKillable;
}
// Only notes the decrement. The shared counter falls when the next message is received, so the
// rest of the current pass still sees the kill.
void SPK_decrementAll(void) {
    --g_thread.decrementAll;
}
void SPK_decrementKillable(void) {
    --g_thread.decrementKillable;
}

// Runs before a received message is examined, so a request queued behind a kill message is judged
// with that kill already taken off, while requests queued ahead of it still met the raised
// counter.
void SPK_updateKillEvents(void) {
    if (g_thread.decrementKillable != 0 && modifyCounter(g_shared.killKillable, g_thread.decrementKillable))
        g_thread.decrementKillable = 0;
    if (g_thread.decrementAll != 0 && modifyCounter(g_shared.killAll, g_thread.decrementAll))
        g_thread.decrementAll = 0;
}

// Killable speech stops for either counter and non-killable speech only for killAll; unkillable
// speech goes on whatever the counters say. The answer depends on the last SPK_setSpeechType, not
// on any particular request.
unsigned char SPK_bAbortSpeech(void) {
    const int type = g_shared.speechType;
    if (type == SPK_SPEECH_KILLABLE)
        return eitherKill();
    if (type == SPK_SPEECH_NON_KILLABLE)
        return g_shared.killAll > 0;
    return false;
}

void SPK_setSpeechType(SPK_SPEECH_TYPE type) {
    g_shared.speechType = type;
}

// --- Output flags ---------------------------------------------------------------------------------

void SPK_DSPNeeded(void) {
    g_shared.outputNeeded = true;
}
void SPK_DSPSendingBuffers(void) {
    g_shared.sendingBuffers = true;
}

void SPK_DSPNotNeeded(void) {
    // The exchange lets one message out for each time output was started, however often this is
    // called. The thread sends it to its own node, so outputNeeded falls in a later pass of the
    // loop and not here.
    if (g_shared.sendingBuffers.exchange(false))
        SYSMSG_send(PMS_INVALID_ID_NUM, g_shared.nodeId, PMS_SPEAK_DSP_NOT_NEEDED, nullptr, 0,
                    PMS_PRIORITY_HIGH);
}

void SPK_DSPCheckIfStillNeeded(void) {
    // If output has started again since the message was sent, sendingBuffers is set and the flag
    // must stay up.
    if (g_shared.outputNeeded && !g_shared.sendingBuffers)
        g_shared.outputNeeded = false;
}

unsigned char SPK_isDspNeeded(void) {
    return g_shared.outputNeeded;
}

// --- Pending speech -------------------------------------------------------------------------------

unsigned char SPK_addPendingSpeech(const wchar_t* text, unsigned int flags,
                                   const SPK_TTS_VOICE_PARAMS* params) {
    if (!FLDBUG_ASSERT(text != NULL))
        return 0;
    // Appends without a separator, since flushFor has already added one where it belongs. The
    // flags of the latest piece replace the earlier ones and so govern the whole joined utterance.
    g_thread.pending += text;
    g_thread.pendingFlags = flags;
    g_thread.pendingKind = kindOf(flags);
    // Parameters of an earlier record may remain here. They do no harm, because SPK_say passes
    // them on only when the flags contain FLAG_VOICE_PARAMS.
    if ((flags & FLAG_VOICE_PARAMS) && params)
        g_thread.pendingParams = *params;
    return 1;
}

unsigned char SPK_bPendingSpeech(void) {
    return !g_thread.pending.empty();
}

void SPK_clearPendingBuffer(void) {
    g_thread.pending.clear();
    g_thread.pendingFlags = 0;
}

void SPK_speakPendingSpeech(void) {
    std::wstring text = g_thread.pending;
    // The substitution sees the joined text and not the single records.
    if (const auto substituted = PHONDICT_substitute(text, 0))
        text = *substituted;
    const uint32_t flags = g_thread.pendingFlags;
    const SPK_TTS_VOICE_PARAMS params = g_thread.pendingParams;
    // Text, flags and parameters were copied above because this empties the buffer; by the time
    // SPK_say runs, nothing is pending any more.
    SPK_clearPendingBuffer();
    SPK_say(text.c_str(), flags, &params);
}

void SPK_say(const wchar_t* text, unsigned int flags, const SPK_TTS_VOICE_PARAMS* params) {
    if (!FLDBUG_ASSERT(text != NULL))
        return;
    SPK_SPEECH_TYPE type = SPK_SPEECH_UNKILLABLE;
    const char* tag = "";
    if (flags & FLAG_NON_KILLABLE) {
        type = SPK_SPEECH_NON_KILLABLE;
        tag = recordedTag(flags, true);
    } else if (flags & FLAG_KILLABLE) {
        type = SPK_SPEECH_KILLABLE;
    }
    const std::string utf8 = narrow(text);
    const size_t tagLength = std::strlen(tag);
    const std::wstring_view wide(text);
    const std::string logged = loggablePeerTextUtf8(wide);
    // Only this debug line is shortened; the socket lines and the event carry the full text. With
    // the tag ";pp" the limit is 252 - 3 = 249 units: a longer text keeps 246, and with the three
    // dots and the tag that makes 252 again.
    if (wide.size() > LOG_TEXT_LIMIT - tagLength) {
        const size_t kept = 249 - tagLength;
        FLDBUG_printfA("##{}...##{}", loggablePeerTextUtf8(wide.substr(0, kept), kept), tag);
    } else {
        FLDBUG_printfA("##{}##{}", logged, tag);
    }
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_PROMPTS, PROMPT_CHANNEL, "##{}##\r\n", utf8);
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, WRENLET, "{}: ##{}##{}\r\n", tick(), utf8, tag);
    CIA_ReportEvent(CIA_EVENT_SPEAK_TEXT, utf8.c_str(), tag);

    // Must come before the synthesis, because the output path asks SPK_bAbortSpeech for every
    // block and would otherwise judge this text by the type of the previous one.
    SPK_setSpeechType(type);
    QXLD_promptStartNotification();
    QXLD_TtsSay(text, flags, (flags & FLAG_VOICE_PARAMS) ? params : nullptr);
    QXLD_promptEndNotification();
    FLDBUG_printfA("Done Speaking: **{}**{}", logged, tag);
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, WRENLET, "{}: Done Speaking: **{}**{}\r\n", tick(), utf8,
                     tag);
}

// --- End-of-speech lists --------------------------------------------------------------------------

int32_t SPK_addEOSNotification(unsigned short id) {
    // Duplicates are accepted, so a node that asks twice gets two notices. A full list refuses
    // with -100.
    if (g_thread.endOfSpeech.size() >= SPK_MAX_NOTIFICATIONS)
        return -100;
    g_thread.endOfSpeech.push_back(id);
    return 0;
}

int32_t SPK_addEndOfAllSpeechNotification(unsigned short id) {
    auto& list = g_thread.endOfAllSpeech;
    // A node already listed succeeds even when the list is full, because the search comes before
    // the size check.
    if (std::find(list.begin(), list.end(), id) != list.end())
        return 0;
    if (list.size() >= SPK_MAX_NOTIFICATIONS)
        return -100;
    list.push_back(id);
    return 0;
}

void SPK_sendEOSNotifications(void) {
    for (const uint16_t id : g_thread.endOfSpeech)
        SYSMSG_send(g_shared.nodeId, id, PMS_SPEAK_END_OF_SPEECH, nullptr, 0, PMS_PRIORITY_LOW);
    // These subscriptions serve once: the next end of speech needs a new request. The
    // end-of-all-speech list below is kept instead, and its nodes hear of every later end too.
    g_thread.endOfSpeech.clear();
}

void SPK_sendEndOfAllSpeechNotifications(void) {
    for (const uint16_t id : g_thread.endOfAllSpeech) {
        const uint32_t now = tick();
        SYSMSG_send(g_shared.nodeId, id, PMS_SPEAK_END_OF_ALL_SPEECH, &now, sizeof now, PMS_PRIORITY_LOW);
    }
}

// --- The thread -----------------------------------------------------------------------------------

unsigned char SPK_initialize(void) {
    g_thread = Thread{};
    g_thread.waitEvent = SYSTEM_createEvent(true, false, WAIT_EVENT_NAME);
    uint16_t id = PMS_INVALID_ID_NUM;
    // The connection has to precede SPK_speechOutInitialize, which fails with -100 when
    // PMS_getMyId finds no id for the thread.
    bool ok = SYSMSG_connect("V_SPEAK", SPK_MAX_MESSAGE_LEN, &id) == PMS_SUCCESS;
    if (ok) {
        g_thread.connected = true;
        g_shared.nodeId = id;
        ok = SPK_speechOutInitialize() == 0;
    }
    // The volume starts at 6 and is applied when the read gives 0 or -200; any other status leaves
    // the output volume as it is.
    int volume = 6;
    const int32_t status = CONFIG_getIntParam("OutputVolume", &volume, 6);
    if (status == 0 || status == -200)
        OPERDAT_adjustOutputVolume(0, &volume);
    if (ok && TTS_Initialize() == 0)
        return 1;
    ERROR_errorMsg(0x802, 0, L"Speak failed to initialize properly.");
    return 0;
}

void SPK_cleanUp(void) {
    // Each step copes with an initialization that stopped halfway: the handle and the connection
    // are released only if they were obtained. The node id is reset last because the disconnect
    // still needs it.
    if (g_thread.waitEvent) {
        SYSTEM_closeHandle(g_thread.waitEvent);
        g_thread.waitEvent = nullptr;
    }
    SPK_speechOutCleanUp();
    if (g_thread.connected) {
        SYSMSG_disconnect(g_shared.nodeId);
        g_thread.connected = false;
    }
    g_shared.nodeId = PMS_INVALID_ID_NUM;
    g_thread.pending.clear();
}

void SPK_mainLoop(void) {
    const uint16_t self = g_shared.nodeId;
    std::vector<uint8_t> data(SPK_MAX_MESSAGE_LEN + 2);
    uint32_t timeoutTenths = PMS_WAIT_FOREVER;
    bool endOfAllPending = false;
    bool periodicActive = false;
    int16_t beepDuration = 0;
    int16_t beepFrequency = 0;
    uint32_t beepPeriod = 0;
    bool announcedMore = false;
    bool running = true;
    // Remembers whether this record promised a continuation. While announcedMore is set, the end
    // of the pass neither speaks the pending text nor sends end-of-speech notices.
    const auto append = [&](const SPK_SPEAK_RECORD& record) {
        SPK_addPendingSpeech(recordText(record).c_str(), record.flags, &record.params);
        announcedMore = record.flags & FLAG_MORE_FOLLOWS;
    };

    while (running) {
        PMS_MSG_HEADER header{};
        std::fill(data.begin(), data.end(), 0);
        // Timeouts are kept in tenths of a second, so 5 becomes 500 ms. PMS_WAIT_FOREVER is a mark
        // and not a length, and must not be scaled.
        const uint32_t timeoutMs = timeoutTenths == PMS_WAIT_FOREVER ? PMS_WAIT_FOREVER : timeoutTenths * 100;
        const PMS_STATUS status = SYSMSG_receive(self, &header, data.data(), timeoutMs);
        const bool received = status == PMS_SUCCESS;
        if (received) {
            SPK_updateKillEvents();
            SPK_SPEAK_RECORD record{};
            SPK_BEEP_RECORD beepRecord{};
            // The same bytes are read as both records before the type is known, and each case uses
            // the one that fits. A message shorter than its record leaves the remaining fields
            // zero, so a beep without a period sounds once.
            std::memcpy(&record, data.data(), std::min<size_t>(header.dataLen, sizeof record));
            std::memcpy(&beepRecord, data.data(), std::min<size_t>(header.dataLen, sizeof beepRecord));
            switch (header.msgType) {
            case PMS_SPEAK_TTS_KILLABLE:
                if (!eitherKill()) {
                    flushFor(record.flags, announcedMore);
                    // Asked again because flushFor may have spoken the earlier text at length, and
                    // a kill raised meanwhile covers this record too.
                    if (!eitherKill())
                        append(record);
                } else {
                    FLDBUG_printfA("Skipping killable: {}", loggablePeerTextUtf8(recordText(record)));
                    reportSkip();
                }
                break;
            case PMS_SPEAK_TTS_NON_KILLABLE:
                if (g_shared.killAll > 0) {
                    FLDBUG_printfA("Skipping non-killable: {}", loggablePeerTextUtf8(recordText(record)));
                    reportSkip();
                } else {
                    flushFor(record.flags, announcedMore);
                    append(record);
                }
                break;
            case PMS_SPEAK_TTS_UNKILLABLE:
                flushFor(record.flags, announcedMore);
                append(record);
                break;
            case PMS_SPEAK_BEEP:
                if (eitherKill()) {
                    FLDBUG_printfA("Skipping beep");
                    reportSkip();
                    break;
                }
                if (SPK_bPendingSpeech())
                    SPK_speakPendingSpeech();
                beepDuration = beepRecord.duration;
                beepFrequency = beepRecord.frequency;
                beepPeriod = beepRecord.period;
                SPK_setSpeechType(SPK_SPEECH_KILLABLE);
                // Period 0 means a single beep, which also ends a periodic one. Otherwise delay 10
                // and period 5 give the first beep after one second of waiting and then one every
                // 500 ms; with delay 0 the first sounds at once. Each received message starts the
                // wait afresh.
                if (beepPeriod == 0) {
                    periodicActive = false;
                    beep(beepDuration, beepFrequency);
                } else {
                    periodicActive = true;
                    timeoutTenths = beepRecord.delay;
                    if (beepRecord.delay == 0) {
                        beep(beepDuration, beepFrequency);
                        timeoutTenths = beepPeriod;
                    }
                }
                break;
            case PMS_SPEAK_STOP_PERIODIC_BEEP:
                periodicActive = false;
                timeoutTenths = PMS_WAIT_FOREVER;
                // While the beep was periodic, PMS_SPEAK_DSP_NOT_NEEDED left outputNeeded set. It
                // has to be cleared here, or the end of all speech would not be reported.
                SPK_DSPCheckIfStillNeeded();
                break;
            case PMS_SPEAK_KILL_KILLABLE:
                if (SPK_bAbortSpeech())
                    SYSAUDIO_resetOutput();
                // Killable text taken before the kill and not yet spoken goes with it, and so
                // does the wait for the rest it announced.
                if (SPK_bPendingSpeech() && g_thread.pendingKind == PMS_SPEAK_TTS_KILLABLE) {
                    SPK_clearPendingBuffer();
                    announcedMore = false;
                }
                SPK_decrementKillable();
                break;
            case PMS_SPEAK_KILL_ALL:
                // The kill may concern sound that is already with the audio system. It is thrown
                // away only if the current speech type is one this kill covers.
                if (SPK_bAbortSpeech())
                    SYSAUDIO_resetOutput();
                SPK_clearPendingBuffer();
                // The rest of a text cut by the kill is skipped: nothing more will follow.
                announcedMore = false;
                SPK_decrementAll();
                break;
            case PMS_SPEAK_NOTIFY_END_OF_SPEECH:
                SPK_addEOSNotification(header.srcPmsId);
                break;
            case PMS_SPEAK_DSP_NOT_NEEDED:
                // Between two periodic beeps the output still counts as needed, so the flag is
                // left alone.
                if (!periodicActive)
                    SPK_DSPCheckIfStillNeeded();
                break;
            case PMS_SPEAK_RECORDED_KILLABLE:
                if (!eitherKill())
                    playRecorded(record, SPK_SPEECH_KILLABLE, recordedTag(record.flags, false));
                break;
            case PMS_SPEAK_RECORDED_NON_KILLABLE:
                if (g_shared.killAll <= 0)
                    playRecorded(record, SPK_SPEECH_NON_KILLABLE, recordedTag(record.flags, true));
                break;
            case PMS_SPEAK_RECORDED_UNKILLABLE:
                playRecorded(record, SPK_SPEECH_UNKILLABLE, recordedTag(record.flags, false));
                break;
            case PMS_SPEAK_PLAY_FILE: {
                if (eitherKill()) {
                    FLDBUG_printfA("Skipping play file");
                    reportSkip();
                    break;
                }
                if (SPK_bPendingSpeech())
                    SPK_speakPendingSpeech();
                const std::wstring name = fileNameOf(data.data(), header.dataLen);
                FLDBUG_printfA("##FILE: {}##", loggablePeerTextUtf8(name));
                SPK_setSpeechType(SPK_SPEECH_KILLABLE);
                // Drops the converter state and block counts of the previous sound before the
                // file's first samples arrive.
                SPK_speechOutReset();
                SPK_playFile(name.c_str(), PlayFileCallback);
                // The file's end is the prompt's: the converter's tail and the drain wait, so
                // that the output is released and the end of all speech can come.
                SPK_output16BitSamples(nullptr, -1, 0);
                break;
            }
            case PMS_SPEAK_NOTIFY_END_OF_ALL_SPEECH:
                SPK_addEndOfAllSpeechNotification(header.srcPmsId);
                endOfAllPending = true;
                break;
            case PMS_SPEAK_QUERY_END_OF_ALL_SPEECH:
                // Subscribes nobody: it only makes the next idle moment set the wait event and
                // notify the nodes already listed.
                endOfAllPending = true;
                break;
            case PMS_SPEAK_SHUTDOWN:
                // The rest of this pass still runs, so pending text can be spoken and notices sent
                // before the loop ends.
                running = false;
                break;
            case PMS_SPEAK_NON_KILLABLE_BEEP:
                // A periodic beep keeps its own tone and period.
                SPK_setSpeechType(SPK_SPEECH_UNKILLABLE);
                SPK_playTone(beepRecord.duration, beepRecord.frequency);
                break;
            default: // 5008, 5016 and unknown types
                break;
            }
        } else if (status == PMS_NO_MESSAGE) {
            if (periodicActive) {
                // Set on each repetition, since a message handled between two beeps may have left
                // another speech type behind.
                SPK_setSpeechType(SPK_SPEECH_KILLABLE);
                beep(beepDuration, beepFrequency);
                timeoutTenths = beepPeriod;
            } else {
                // Also ends the leftover timeout when a single beep has replaced a periodic one.
                timeoutTenths = PMS_WAIT_FOREVER;
            }
        } else {
            running = false;
        }

        PMS_MSG_HEADER next{};
        const PMS_STATUS peek = SYSMSG_peek(self, &next);
        if (!announcedMore) {
            if (SPK_bPendingSpeech()) {
                const uint16_t kind = g_thread.pendingKind;
                // Text is held back while the next message could still change its fate. If
                // killable "A" is pending and a killable request with FLAG_JOIN follows, both
                // become one utterance; if PMS_SPEAK_KILL_KILLABLE follows, the next pass drops
                // "A" unspoken. An empty queue, unkillable text, or a switch between killable and
                // non-killable that no kill covers lets it be spoken now.
                const bool speakNow = peek == PMS_NO_MESSAGE || (received && peek == PMS_SOFTWARE_ERROR) ||
                                      kind == PMS_SPEAK_TTS_UNKILLABLE ||
                                      (peek == PMS_SUCCESS && kind == PMS_SPEAK_TTS_KILLABLE &&
                                       next.msgType == PMS_SPEAK_TTS_NON_KILLABLE && g_shared.killAll <= 0) ||
                                      (peek == PMS_SUCCESS && kind == PMS_SPEAK_TTS_NON_KILLABLE &&
                                       next.msgType == PMS_SPEAK_TTS_KILLABLE && !eitherKill());
                if (speakNow) {
                    SPK_speakPendingSpeech();
                    // A prompt that played wakes the loop once more with 5009, whose pass sends
                    // the notices. One that gave no sound (no voice, nothing synthesized) brings
                    // no message: its notices go now, or they would wait for the next request.
                    if (!SPK_isDspNeeded())
                        SPK_sendEOSNotifications();
                }
            } else {
                SPK_sendEOSNotifications();
            }
        }
        // Peeked anew because speaking may have taken long: requests can have arrived, and the
        // drain wait may have queued PMS_SPEAK_DSP_NOT_NEEDED.
        const bool queueEmpty = SYSMSG_peek(self, &next) == PMS_NO_MESSAGE;
        if (!SPK_isDspNeeded()) {
            if (endOfAllPending && queueEmpty) {
                endOfAllPending = false;
                SYSTEM_setEvent(g_thread.waitEvent);
                SPK_sendEndOfAllSpeechNotifications();
            }
        } else {
            // Any output makes an end-of-all-speech report due, even if nobody asked for it. It
            // goes out in a later pass, when the flag is down and the queue is empty.
            endOfAllPending = true;
            // A periodic beep keeps outputNeeded set, so waiters on the event are released here as
            // soon as the queue is empty; the subscribed nodes get no notice yet.
            if (periodicActive && queueEmpty)
                SYSTEM_setEvent(g_thread.waitEvent);
        }
    }
}

uint32_t SpeakMain(void* start) {
    if (!FLDBUG_ASSERT(start != NULL))
        return 0;
    auto* ready = static_cast<SpeakStart*>(start);
    if (SPK_initialize()) {
        // The ready event is set only after a successful start, and the start record is not read
        // again once it is set.
        if (SYSTEM_setEvent(ready->readyEvent))
            SPK_mainLoop();
    }
    SPK_cleanUp();
    return 0;
}

} // extern "C"
