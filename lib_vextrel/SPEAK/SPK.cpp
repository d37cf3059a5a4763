// The speech output API: every request becomes PMS messages to "V_SPEAK"; only the recorded-prompt
// lookup and the text preparation run on the caller's thread. Also the start and stop of the
// speech thread and the library's error report.
#include "lib_vextrel/SPEAK/SPK.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
#include "lib_vextrel/SPEAK/SpeakRecords.h"
#include "lib_vextrel/SPEAK/SpeakTesting.h"
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/platform/QXLD_Language.h"
#include "lib_vextrel/platform/QXLD_Logging.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::toUtf16;
using namespace Vextrel::Speak;

namespace {

constexpr int SEND_ATTEMPTS = 50;
constexpr uint32_t READY_WAIT_MS = 15000;
constexpr int READY_RETRIES = 10;
constexpr size_t ERROR_TEXT_LIMIT = 264;
constexpr const char* SPEECH_NODE = "V_SPEAK";
constexpr const wchar_t* READY_EVENT_NAME = L"SpeakThreadReady";
constexpr const wchar_t* WAIT_EVENT_NAME = L"waitForSpeechEvent";

// Holds the speech node's id once lookUpNode has found it. PMS_INVALID_ID_NUM means not known,
// which makes the next sendFrom look the name up. SPK_shutdown and a send refused with
// PMS_BAD_ID_ERR set it back.
std::atomic<uint16_t> g_nodeId{PMS_INVALID_ID_NUM};
std::atomic<unsigned char> g_suppress{0};
std::atomic<int32_t> g_convertFullWidth{0};
std::atomic<int32_t> g_maxSpeakAsNumber{99};
std::atomic<bool> g_running{false};
// Bounds two waits: the one for the end of all speech and the one for the speech thread's end in
// SPK_shutdown.
std::atomic<uint32_t> g_endOfSpeechBound{SPK_END_OF_ALL_SPEECH_WAIT_MS};
std::atomic<uint32_t> g_sendRetryPauseMs{100};
// Guards g_thread and g_start. SPK_startup and SPK_shutdown hold it over their waits too, so one
// cannot overtake the other.
std::mutex g_threadMutex;
SYSTEM_HANDLE g_thread = nullptr;
// The speech thread gets a pointer to this, so it has to outlive the SPK_startup call that fills
// it.
SpeakStart g_start{};

// A failed lookup leaves the cache as it was, so a later send tries again.
PMS_STATUS lookUpNode(uint16_t& id) {
    const PMS_STATUS status = SYSMSG_getIdFromName(SPEECH_NODE, &id);
    if (status == PMS_SUCCESS)
        g_nodeId = id;
    return status;
}

// Sends to the speech node under the given source id and blocks the caller while it retries. A
// status not singled out in the loop is tried up to 50 times with 100 ms between tries, so a call
// can take about 5 seconds before it returns the last status.
PMS_STATUS sendFrom(uint16_t type, const void* data, uint16_t length, uint16_t source) {
    uint16_t id = g_nodeId;
    bool cached = id != PMS_INVALID_ID_NUM;
    if (!cached) {
        const PMS_STATUS status = lookUpNode(id);
        if (status != PMS_SUCCESS)
            return status;
    }
    PMS_STATUS status = PMS_SUCCESS;
    for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
        status = SYSMSG_send(source, id, type, data, length, PMS_PRIORITY_LOW);
        if (status == PMS_SUCCESS)
            break;
        // No retry can mend these: the message service is gone (shut down before the speech
        // API, or never there), or the message itself is refused.
        if (status == PMS_SOFTWARE_ERROR || status == PMS_PARAMETER_ERR || status == PMS_MSG_TOO_LONG_ERR)
            break;
        // Clears the cache only if it still holds the refused id; an id that another thread has
        // looked up meanwhile stays.
        if (status == PMS_BAD_ID_ERR) {
            // The node of the cached id went (a restarted speech thread has a new one): one lookup.
            g_nodeId.compare_exchange_strong(id, PMS_INVALID_ID_NUM);
            // An id that came from a fresh lookup and is still refused ends the loop, and so does
            // a failed lookup; both return PMS_BAD_ID_ERR.
            if (!cached || lookUpNode(id) != PMS_SUCCESS)
                break;
            // Marks the id as fresh, which limits a call to one repeated lookup. The new id is
            // tried at once, without the pause.
            cached = false;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(g_sendRetryPauseMs.load()));
    }
    return status;
}

PMS_STATUS send(uint16_t type, const void* data = nullptr, uint16_t length = 0) {
    return sendFrom(type, data, length, PMS_MY_ID_NUM);
}

// FLAG_KILLABLE wins when both flags are set; with neither, the speech is unkillable.
uint16_t textType(uint32_t flags, uint16_t killable, uint16_t nonKillable, uint16_t unkillable) {
    if (flags & FLAG_KILLABLE)
        return killable;
    if (flags & FLAG_NON_KILLABLE)
        return nonKillable;
    return unkillable;
}

// Sends the text as one record per piece, flagged so that the receiver can tell which records
// belong together. A text of 300 plain characters gives pieces of 127, 127 and 46: the first has
// FLAG_MORE_FOLLOWS, the second also FLAG_JOIN, the third only FLAG_JOIN. After a failed send the
// remaining pieces are dropped, but those already sent are not taken back.
PMS_STATUS speakTTS(const std::wstring& text, uint32_t flags, const SPK_TTS_VOICE_PARAMS* params) {
    // Suppressed speech reports success, so callers carry on as if it had been sent.
    if (g_suppress) {
        FLDBUG_printfA("SPK_speakTTS: Suppressing prompt \"{}\"\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(text));
        return PMS_SUCCESS;
    }
    const auto pieces = recordPieces(text);
    const uint16_t type =
        textType(flags, PMS_SPEAK_TTS_KILLABLE, PMS_SPEAK_TTS_NON_KILLABLE, PMS_SPEAK_TTS_UNKILLABLE);
    PMS_STATUS status = PMS_SUCCESS;
    for (size_t i = 0; i < pieces.size(); ++i) {
        uint32_t pieceFlags = flags;
        if (i + 1 < pieces.size())
            pieceFlags |= FLAG_MORE_FOLLOWS;
        if (i > 0)
            pieceFlags |= FLAG_JOIN;
        if (params)
            pieceFlags |= FLAG_VOICE_PARAMS;
        const SPK_SPEAK_RECORD record = makeRecord(pieceFlags, pieces[i], 0, 0, params);
        status = send(type, &record, sizeof record);
        if (status != PMS_SUCCESS)
            break;
    }
    return status;
}

PMS_STATUS speakRecorded(uint32_t flags, uint32_t offset, uint8_t format, const std::wstring& text) {
    if (g_suppress) {
        FLDBUG_printfA("SPK_speakRecorded: Suppressing prompt \"{}\"\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(text));
        return PMS_SUCCESS;
    }
    // makeRecord keeps at most 127 units of the text; the offset and format, not the text, say
    // which audio to play.
    const SPK_SPEAK_RECORD record = makeRecord(flags, toUtf16(text), offset, format);
    const uint16_t type = textType(flags, PMS_SPEAK_RECORDED_KILLABLE, PMS_SPEAK_RECORDED_NON_KILLABLE,
                                   PMS_SPEAK_RECORDED_UNKILLABLE);
    return send(type, &record, sizeof record);
}

// Words split at any of the separators, empty ones dropped.
std::vector<std::wstring> splitWords(const std::wstring& text, const wchar_t* separators) {
    std::vector<std::wstring> words;
    size_t position = 0;
    while (position < text.size()) {
        // Without a further separator find_first_of gives npos; the clamp turns that into the
        // text's end, so the last word is kept and the loop then stops.
        const size_t end = std::min(text.find_first_of(separators, position), text.size());
        if (end > position)
            words.push_back(text.substr(position, end - position));
        position = end + 1;
    }
    return words;
}

std::wstring joined(const std::vector<std::wstring>& words) {
    std::wstring result;
    for (const auto& word : words) {
        if (!result.empty())
            result += L' ';
        result += word;
    }
    return result;
}

bool lookUp(const std::wstring& text, unsigned& offset, unsigned char& format) {
    return SPK_speakRecordedPrompt(text.c_str(), &offset, &format);
}

// Reads a decimal number (with an optional sign) at position; 0 when there is none.
long numberAt(const std::wstring& text, size_t position) {
    size_t end = position;
    while (end < text.size() && std::iswspace(text[end]))
        ++end;
    bool negative = false;
    if (end < text.size() && (text[end] == L'-' || text[end] == L'+'))
        negative = text[end++] == L'-';
    long value = 0;
    // The bound on value stops after six digits at most, so the result cannot overflow: "1234567"
    // reads as 123456.
    while (end < text.size() && std::iswdigit(text[end]) && value < 100000)
        value = value * 10 + (text[end++] - L'0');
    return negative ? -value : value;
}

} // namespace

namespace Vextrel::Speak {
// Shortens or lengthens both the end-of-speech wait and the wait in SPK_shutdown.
void setEndOfSpeechBoundForTesting(uint32_t milliseconds) {
    g_endOfSpeechBound = milliseconds;
}
void setSendRetryPauseForTesting(uint32_t milliseconds) {
    g_sendRetryPauseMs = milliseconds;
}
} // namespace Vextrel::Speak

extern "C" {

// Tries the cheapest match first: the whole text as one recorded prompt, then, only with
// FLAG_RECORDED_WORDS, word by word, and text-to-speech for the rest. A null text sends nothing
// and returns PMS_SUCCESS.
PMS_STATUS SPK_VSpeakPszTxt(const wchar_t* text, unsigned int flags, const SPK_TTS_VOICE_PARAMS* params) {
    if (!FLDBUG_ASSERT(text != NULL))
        return PMS_SUCCESS;
    const std::wstring caller(text);
    if ((flags & FLAG_TTS_ONLY) || !SPK_isRecordedSpeechLoaded())
        return speakTTS(caller, flags, params);

    unsigned offset = 0;
    unsigned char format = 0;
    // Runs of blanks and tabs shrink to one space for the lookup only; text-to-speech still gets
    // the caller's own spacing.
    const std::wstring normalised = joined(splitWords(caller, L" \t"));
    if (lookUp(normalised, offset, format))
        return speakRecorded(flags, offset, format, normalised);
    if (!(flags & FLAG_RECORDED_WORDS))
        return speakTTS(caller, flags, params);

    std::wstring work = caller;
    // Has to come before the split into words, which treats the full stop as a separator and drops
    // it. A text without a full stop skips the substitution even with FLAG_FULL_SUBSTITUTION.
    if (work.find(L'.') != std::wstring::npos) {
        const auto substituted = (flags & FLAG_FULL_SUBSTITUTION) ? PHONDICT_substitute(work, 0)
                                                                  : PHONDICT_substituteFrom(work, 0, L".");
        if (substituted)
            work = *substituted;
    }
    PMS_STATUS status = PMS_SUCCESS;
    bool sentRecorded = false;
    std::wstring collected;
    bool failed = false;
    // Words without a recording gather in collected and go out as one text just before the next
    // recorded word, which keeps the spoken order. If only "5" is recorded, "call 5 now" becomes
    // text-to-speech "call", the recording "5" and text-to-speech "now".
    for (const auto& word : splitWords(work, L" .,!;?\t")) {
        if (lookUp(word, offset, format)) {
            if (!collected.empty()) {
                status = speakTTS(collected, flags, params);
                collected.clear();
                if (status != PMS_SUCCESS) {
                    FLDBUG_printfA("SPKLIB: PMS Failed, unable to send Speak Message to TTS");
                    failed = true;
                    break;
                }
            }
            status = speakRecorded(flags, offset, format, word);
            sentRecorded = true;
            if (status != PMS_SUCCESS) {
                FLDBUG_printfA("SPKLIB: PMS Failed, unable to send AUDIO Message to CODEC");
                failed = true;
                break;
            }
        } else {
            if (!collected.empty())
                collected += L' ';
            collected += word;
        }
    }
    // When no word had a recording, the caller's text is spoken whole, with the punctuation that
    // the split removed. A text of separators alone leaves collected empty, so nothing is sent
    // here and the status stays PMS_SUCCESS.
    if (!failed && !collected.empty())
        status = speakTTS(sentRecorded ? collected : caller, flags, params);
    return status;
}

PMS_STATUS SPK_VSpeakTxtID(unsigned short id, unsigned int flags) {
    return SPK_VSpeakPszTxt(SPK_VLoadString(id), flags, nullptr);
}

const wchar_t* SPK_VLoadString(unsigned short id) {
    // One buffer per thread: the returned pointer is not disturbed by other threads, only by this
    // thread's next call.
    thread_local std::wstring result;
    const wchar_t* found = QXLD_GetSystring(id);
    result = found ? found : L"";
    // A string that is found but empty is reported as well. The text id passed on is 0, so the
    // error report speaks nothing and does not come back into this function; an id whose string is
    // also missing would recurse.
    if (result.empty())
        ERROR_fatalErrorMsg(0x805, 0, L"Failed to map systring.");
    return result.c_str();
}

// Looks for the first "beep" followed by a bracket, with optional white space between, and passes
// over any other "beep". Both outputs are written even when nothing is found, with duration 2 and
// frequency 375. "beep [50,400]" gives frequency 100 and duration 300, since both numbers are
// pulled into range.
unsigned char SPK_BeepPresent(const wchar_t* text, short* duration, short* frequency) {
    short foundDuration = 2;
    short foundFrequency = 375;
    bool found = false;
    if (text) {
        const std::wstring value(text);
        size_t position = 0;
        size_t open = std::wstring::npos;
        while ((position = value.find(L"beep", position)) != std::wstring::npos) {
            size_t after = position + 4;
            while (after < value.size() && std::iswspace(value[after]))
                ++after;
            if (after < value.size() && value[after] == L'[') {
                open = after;
                break;
            }
            position = after;
        }
        // Once an opening bracket is found the search is over; without a closing one the result is
        // not found.
        const size_t close = open == std::wstring::npos ? std::wstring::npos : value.find(L']', open);
        if (close != std::wstring::npos) {
            found = true;
            // A missing or zero frequency becomes 375, and -1 passes unclamped because it stands
            // for silence.
            long number = numberAt(value, open + 1);
            if (number == 0)
                number = 375;
            else if (number != -1)
                number = std::clamp(number, 100L, 1000L);
            foundFrequency = static_cast<short>(number);
            const size_t comma = value.find(L',', open);
            // A comma behind the closing bracket belongs to the text that follows and is ignored.
            // A missing or zero duration becomes 2, a negative one becomes 1.
            long length = comma != std::wstring::npos && comma < close ? numberAt(value, comma + 1) : 0;
            if (length == 0)
                length = 2;
            else if (length < 2)
                length = 1;
            else if (length > 299)
                length = 300;
            foundDuration = static_cast<short>(length);
        }
    }
    if (duration)
        *duration = found ? foundDuration : 2;
    if (frequency)
        *frequency = found ? foundFrequency : 375;
    return found;
}

PMS_STATUS SPK_VBeep(short duration, short frequency) {
    const SPK_BEEP_RECORD record{0, 0, duration, frequency};
    return send(PMS_SPEAK_BEEP, &record, sizeof record);
}

PMS_STATUS SPK_VNonKillableBeep(short duration, short frequency) {
    const SPK_BEEP_RECORD record{0, 0, duration, frequency};
    return send(PMS_SPEAK_NON_KILLABLE_BEEP, &record, sizeof record);
}

// Uses the same message as SPK_VBeep, which sends 0 for delay and period; those two fields alone
// tell the requests apart.
PMS_STATUS SPK_VStartPeriodicBeep(unsigned int delay, unsigned int period, short duration, short frequency) {
    const SPK_BEEP_RECORD record{delay, period, duration, frequency};
    return send(PMS_SPEAK_BEEP, &record, sizeof record);
}

PMS_STATUS SPK_VStartSystemBusyBeep(void) {
    // Delay and period of 6 seconds each, with a tone of a tenth of a second at 500 Hz.
    return SPK_VStartPeriodicBeep(60, 60, 1, 500);
}

PMS_STATUS SPK_VStopPeriodicBeep(void) {
    return send(PMS_SPEAK_STOP_PERIODIC_BEEP);
}

// Raises the kill counter for the type and queues the matching message. Returns 0 without touching
// a counter when the speech thread is not running or the type is unknown.
unsigned char SPK_VKillSpeech(SPK_KILL_TYPE type) {
    if (!g_running)
        return 0;
    unsigned char (*modify)(long) = nullptr;
    uint16_t message = 0;
    if (type == SPK_KILL_KILLABLE) {
        modify = SPK_modifyKillKillableEvent;
        message = PMS_SPEAK_KILL_KILLABLE;
    } else if (type == SPK_KILL_ALL) {
        modify = SPK_modifyKillAllEvent;
        message = PMS_SPEAK_KILL_ALL;
    } else {
        return 0;
    }
    // Raised before the send, because handling the message takes the counter down; in the other
    // order the thread could lower it before it had been raised.
    modify(1);
    const PMS_STATUS status = send(message);
    if (status == PMS_SUCCESS)
        return 1;
    // No kill message will take the counter down again.
    modify(-1);
    FLDBUG_printfA("SPK_VKillSpeech PMS_ERROR {}\n", status);
    return 0;
}

PMS_STATUS SPK_VNotifyEndOfSpeech(void) {
    return send(PMS_SPEAK_NOTIFY_END_OF_SPEECH);
}
PMS_STATUS SPK_VNotifyEndOfAllSpeech(void) {
    return send(PMS_SPEAK_NOTIFY_END_OF_ALL_SPEECH);
}
// The message carries id as its source in place of the caller's own, so the subscription is made
// for that node.
PMS_STATUS SPK_VNotifyOtherOfEndOfSpeech(unsigned short id) {
    return sendFrom(PMS_SPEAK_NOTIFY_END_OF_SPEECH, nullptr, 0, id);
}
PMS_STATUS SPK_VNotifyOtherOfEndOfAllSpeech(unsigned short id) {
    return sendFrom(PMS_SPEAK_NOTIFY_END_OF_ALL_SPEECH, nullptr, 0, id);
}

PMS_STATUS SPK_VQueryEndOfAllSpeech(unsigned char* idle) {
    if (idle) {
        *idle = 0;
        const uint16_t node = speechNodeId();
        PMS_MSG_HEADER header{};
        // Both checks are needed: with no output in progress, a message still in the queue could
        // start some. If either fails, idle stays 0 and the query is sent.
        if (!SPK_isDspNeeded() && node != PMS_INVALID_ID_NUM &&
            SYSMSG_peek(node, &header) == PMS_NO_MESSAGE) {
            *idle = 1;
            return PMS_SUCCESS;
        }
    }
    return sendFrom(PMS_SPEAK_QUERY_END_OF_ALL_SPEECH, nullptr, 0, speechNodeId());
}

// Asks the speech thread about the end of all speech and waits on a named event for the answer.
// When the node is unknown or the query cannot be sent, it returns 0 without waiting.
unsigned char SPK_VWaitForEndOfAllSpeech(void) {
    const SYSTEM_HANDLE event = SYSTEM_createEvent(true, false, WAIT_EVENT_NAME);
    if (!event)
        return 0;
    // Clears a signal left from an earlier wait, which would end this one at once. It has to
    // precede the query, or it could wipe out the answer.
    SYSTEM_resetEvent(event);
    unsigned char ended = 0;
    const uint16_t node = speechNodeId();
    if (node != PMS_INVALID_ID_NUM &&
        sendFrom(PMS_SPEAK_QUERY_END_OF_ALL_SPEECH, nullptr, 0, node) == PMS_SUCCESS)
        ended = SYSTEM_waitForSingleObject(event, g_endOfSpeechBound) == SYSTEM_WAIT_OBJECT_0;
    if (!ended)
        FLDBUG_printfA("SPK_VWaitForEndOfAllSpeech: speech did not end within {} ms",
                       g_endOfSpeechBound.load());
    SYSTEM_closeHandle(event);
    return ended;
}

PMS_STATUS SPK_VPlayFile(const wchar_t* name) {
    if (!FLDBUG_ASSERT(name != NULL))
        return PMS_PARAMETER_ERR;
    const auto message = fileNameMessage(name);
    // Counts bytes, two per UTF-16 unit with the terminating zero included, so a name may have 259
    // units (260 * 2 = 520). Checking here also keeps the cast to 16 bits below from cutting the
    // length.
    if (message.size() * 2 > SPK_MAX_MESSAGE_LEN)
        return PMS_MSG_TOO_LONG_ERR;
    return send(PMS_SPEAK_PLAY_FILE, message.data(), static_cast<uint16_t>(message.size() * 2));
}

// Takes effect where speakTTS and speakRecorded test it, before a request is sent. The beep and
// file requests here do not look at it.
void SPK_VSuppressSpeech(unsigned char on) {
    g_suppress = on;
}

unsigned char SPK_running(void) {
    return g_running;
}

// Creates the speech thread and waits until it signals ready or ends. The first wait and ten
// retries of 15 seconds each can hold the caller, and the mutex, for about 165 seconds.
unsigned char SPK_startup(void) {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    uint16_t myId = PMS_INVALID_ID_NUM;
    const PMS_STATUS pmsStatus = PMS_getMyId(&myId);
    FLDBUG_ASSERT(pmsStatus == PMS_SUCCESS);
    const SYSTEM_HANDLE ready = SYSTEM_createEvent(true, false, READY_EVENT_NAME);
    SYSTEM_resetEvent(ready);
    // Filled before the thread is created, since the thread may read it straight away.
    g_start = SpeakStart{myId, ready};
    uint32_t threadId = 0;
    const SYSTEM_HANDLE thread = SYSTEM_createThread(SpeakMain, &g_start, 0, &threadId, "SPEAK main", 1);
    if (!thread) {
        SYSTEM_closeHandle(ready);
        return 0;
    }
    // The profiler takes the thread's handle; shutdown waits on a second one.
    g_thread = Vextrel::System::duplicateHandle(thread);
    // With PROFILER_NO_MEMORY the profiler has not taken the handle, so it is closed here;
    // g_thread is a handle of its own and stays usable.
    if (PROFILER_registerThreadId(threadId, thread, "Speak") == PROFILER_NO_MEMORY)
        SYSTEM_closeHandle(thread);
    // A thread that has ended (its initialisation failed) will never be ready: no more waiting.
    const SYSTEM_HANDLE readyOrEnded[] = {ready, g_thread};
    uint32_t wait = SYSTEM_waitForMultipleObjects(2, readyOrEnded, false, READY_WAIT_MS);
    for (int retry = 0; wait == SYSTEM_WAIT_TIMEOUT && retry < READY_RETRIES; ++retry) {
        // A short 500 Hz tone marks each wait that timed out.
        SPK_playTone(1, 500);
        wait = SYSTEM_waitForMultipleObjects(2, readyOrEnded, false, READY_WAIT_MS);
    }
    SYSTEM_closeHandle(ready);
    // The ready event is the first handle, so this value alone means success. On failure g_thread
    // stays set, and a later SPK_shutdown still waits on it and closes it.
    if (wait != SYSTEM_WAIT_OBJECT_0) {
        FLDBUG_printfA("SPK_startup: the speech thread did not become ready");
        return 0;
    }
    g_running = true;
    return 1;
}

void SPK_shutdown(void) {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    // Requests that wait for the speech API must not go to a thread that is ending.
    g_running = false;
    // The status is not looked at: the wait below is bounded, so shutdown goes on even if the
    // message was not delivered.
    send(PMS_SPEAK_SHUTDOWN);
    if (g_thread) {
        if (SYSTEM_waitForSingleObject(g_thread, g_endOfSpeechBound) != SYSTEM_WAIT_OBJECT_0)
            FLDBUG_printfA("SPK_shutdown: the speech thread did not end within {} ms",
                           g_endOfSpeechBound.load());
        // Closed after a time-out as well; that gives up the handle but does not stop the thread.
        SYSTEM_closeHandle(g_thread);
        g_thread = nullptr;
    }
    // A thread started later has a new node id, so the next send has to look it up.
    g_nodeId = PMS_INVALID_ID_NUM;
}

void SPK_updateConfiguration(void) {
    int convert = 0;
    CONFIG_getIntParam("ConvertFullWidthCharsToAscii", &convert, 0);
    int maxNumber = 99;
    CONFIG_getIntParam("MaxSpeakAsNumber", &maxNumber, 99);
    // An out-of-range number falls back to 99 and is not clamped: -1 gives 99, not 0. The check is
    // made on the local copy, so other threads do not see the rejected value.
    if (maxNumber > Vextrel::TextPrep::MAX_SPEAK_AS_NUMBER_LIMIT || maxNumber < 0)
        maxNumber = 99;
    g_convertFullWidth = convert;
    g_maxSpeakAsNumber = maxNumber;
}

int32_t SPK_getConvertFullWidthCharsToAscii(void) {
    return g_convertFullWidth;
}
int32_t SPK_getMaxSpeakAsNumber(void) {
    return g_maxSpeakAsNumber;
}

// Kills first and speaks second, so that the error text is queued behind the kill and is not
// caught by it. With textId 0 speech is left alone and the error is only logged and sent out.
void ERROR_errorMsg(unsigned short code, unsigned short textId, const wchar_t* text) {
    if (textId != 0) {
        SPK_VKillSpeech(SPK_KILL_ALL);
        SPK_VSpeakTxtID(textId, FLAG_ERROR);
    }
    std::wstring detail = text ? std::wstring(text) : std::wstring();
    // Caps the caller's text alone; the prefix comes on top of it.
    if (detail.size() > ERROR_TEXT_LIMIT)
        detail.resize(ERROR_TEXT_LIMIT);
    // The code is padded to four hex digits: 0x805 gives "SYSTEM ERROR 0x0805 : ".
    const std::wstring line = fmt::format(L"SYSTEM ERROR 0x{:04x} : ", code) + detail;
    FLDBUG_sendString(line.c_str());
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet", "{}: {}\n", DidaruzuDovodoro::OSIL::getTickCount(),
                     narrow(line));
}

// Reports the error before the snapshot is made. SPK_VLoadString relies on this call returning, as
// it still has to hand back its empty text.
void ERROR_fatalErrorMsg(unsigned short code, unsigned short textId, const wchar_t* text) {
    ERROR_errorMsg(code, textId, text);
    wchar_t name[FLDBUG_FILE_NAME_LENGTH] = {};
    FLDBUG_buildDebugFileName(name, false);
    QXLD_GenerateSnapshotFile(name);
}

} // extern "C"
