// Speech output of the terminal library: the requests every thread sends to the speech thread
// ("SPEAK main", node "V_SPEAK"), the speech thread's shared state and the speech-out path that
// hands PCM to the system-audio output.
#pragma once

#include "Main/LanguageTtsService/TtsServiceV1.h"
#include "lib_vextrel/platform/Pms.h"

#include <stdint.h>

using SPK_TTS_VOICE_PARAMS = DidaruzuDovodoro::Language::TTS_VOICE_PARAMS;

// --- Messages to and from "V_SPEAK" ---------------------------------------------------------------

enum SPK_MESSAGE : uint16_t {
    PMS_SPEAK_TTS_KILLABLE = 5000,
    PMS_SPEAK_TTS_NON_KILLABLE = 5001,
    PMS_SPEAK_TTS_UNKILLABLE = 5002,
    PMS_SPEAK_BEEP = 5003,
    PMS_SPEAK_STOP_PERIODIC_BEEP = 5004,
    PMS_SPEAK_KILL_KILLABLE = 5005,
    PMS_SPEAK_KILL_ALL = 5006,
    PMS_SPEAK_NOTIFY_END_OF_SPEECH = 5007,
    PMS_SPEAK_END_OF_SPEECH = 5008,
    PMS_SPEAK_DSP_NOT_NEEDED = 5009,
    PMS_SPEAK_RECORDED_KILLABLE = 5010,
    PMS_SPEAK_RECORDED_NON_KILLABLE = 5011,
    PMS_SPEAK_RECORDED_UNKILLABLE = 5012,
    PMS_SPEAK_PLAY_FILE = 5013,
    PMS_SPEAK_NOTIFY_END_OF_ALL_SPEECH = 5014,
    PMS_SPEAK_QUERY_END_OF_ALL_SPEECH = 5015,
    PMS_SPEAK_END_OF_ALL_SPEECH = 5016,
    PMS_SPEAK_SHUTDOWN = 5017,
    PMS_SPEAK_NON_KILLABLE_BEEP = 5018,
};

namespace Vextrel::Speak {
// Speech flags.
enum Flag : uint32_t {
    FLAG_KILLABLE = 0x1,
    FLAG_NON_KILLABLE = 0x2,
    FLAG_ERROR = 0x4, // set by ERROR_errorMsg, passed on to QXLD_TtsSay
    FLAG_JOIN = 0x8,
    FLAG_MORE_FOLLOWS = 0x10,
    FLAG_TTS_ONLY = 0x20,
    FLAG_RECORDED_WORDS = 0x40,
    FLAG_WAIT_RECOGNIZER = 0x80,
    FLAG_PRIORITY_PROMPT = 0x100,
    FLAG_ECHO = 0x200,
    FLAG_FULL_SUBSTITUTION = 0x400,
    FLAG_VOICE_PARAMS = 0x800,
};
} // namespace Vextrel::Speak

// Text characters of a speak record's text field (UTF-16 units, without the terminating zero).
inline constexpr unsigned SPK_RECORD_TEXT_CHARS = 127;
// Most entries of each end-of-speech list.
inline constexpr unsigned SPK_MAX_NOTIFICATIONS = 16;
// Maximum message length of the "V_SPEAK" node.
inline constexpr uint16_t SPK_MAX_MESSAGE_LEN = 520;

// The speak record of 5000-5002 and 5010-5012 (280 bytes, little-endian).
struct SPK_SPEAK_RECORD {
    uint32_t flags;
    char16_t text[SPK_RECORD_TEXT_CHARS + 1]; // zero-terminated, the rest zero
    uint32_t offset;                          // recorded prompts: the audio's offset in task.vaf
    uint8_t format;                           // recorded prompts: 0 PCM 8-bit, 1 PCM 16-bit, 2 Ogg
    uint8_t reserved[3];
    SPK_TTS_VOICE_PARAMS params; // meaningful with FLAG_VOICE_PARAMS
};
static_assert(sizeof(SPK_SPEAK_RECORD) == 280, "speak record is 280 bytes");

// The beep record of 5003 and 5018 (12 bytes). Delay and period in tenths of a second.
struct SPK_BEEP_RECORD {
    uint32_t delay;
    uint32_t period;
    int16_t duration;  // tenths of a second
    int16_t frequency; // Hz; -1 silence
};
static_assert(sizeof(SPK_BEEP_RECORD) == 12, "beep record is 12 bytes");

typedef enum SPK_KILL_TYPE { SPK_KILL_KILLABLE = 0, SPK_KILL_ALL = 1 } SPK_KILL_TYPE;
typedef enum SPK_SPEECH_TYPE {
    SPK_SPEECH_KILLABLE = 1,
    SPK_SPEECH_NON_KILLABLE = 2,
    SPK_SPEECH_UNKILLABLE = 3,
} SPK_SPEECH_TYPE;

// How long SPK_VWaitForEndOfAllSpeech waits at most.
inline constexpr uint32_t SPK_END_OF_ALL_SPEECH_WAIT_MS = 30000;

extern "C" {

// --- Requests -------------------------------------------------------------------------------------

// Speaks a text: recorded prompts where task.vaf has them, text-to-speech otherwise; long texts go
// out in pieces of 127 characters. The status of the last send (0 also when nothing was sent).
PMS_STATUS SPK_VSpeakPszTxt(const wchar_t* text, unsigned int flags, const SPK_TTS_VOICE_PARAMS* params);
// Speaks the language string of the id.
PMS_STATUS SPK_VSpeakTxtID(unsigned short id, unsigned int flags);
// The language string of the id; an empty text, never null, when there is none (reported as a
// fatal error 0x805). Valid until the calling thread's next call.
const wchar_t* SPK_VLoadString(unsigned short id);
// The tag-aware speaking of the text preparation (TextPrep/); processed (may be null) receives the prepared
// text, which the caller frees with SYSMEM_free. 1 when all was spoken.
unsigned char SPK_VProcessAndSpeakPszTxt(const wchar_t* text, unsigned int flags,
                                         const SPK_TTS_VOICE_PARAMS* params, wchar_t** processed);
// Finds "beep [frequency,duration]" in a text; 1 when found.
unsigned char SPK_BeepPresent(const wchar_t* text, short* duration, short* frequency);

PMS_STATUS SPK_VBeep(short duration, short frequency);
PMS_STATUS SPK_VNonKillableBeep(short duration, short frequency);
PMS_STATUS SPK_VStartPeriodicBeep(unsigned int delay, unsigned int period, short duration, short frequency);
PMS_STATUS SPK_VStartSystemBusyBeep(void);
PMS_STATUS SPK_VStopPeriodicBeep(void);

// Type 0 kills killable speech, type 1 all speech; 1 when the kill was queued. A failed send
// takes the raised kill counter back down.
unsigned char SPK_VKillSpeech(SPK_KILL_TYPE type);

PMS_STATUS SPK_VNotifyEndOfSpeech(void);
PMS_STATUS SPK_VNotifyEndOfAllSpeech(void);
PMS_STATUS SPK_VNotifyOtherOfEndOfSpeech(unsigned short id);
PMS_STATUS SPK_VNotifyOtherOfEndOfAllSpeech(unsigned short id);
// idle (may be null) becomes 1 when no output is needed and nothing is queued; otherwise the query
// goes to the speech thread, which answers with 5016 to the subscribed nodes.
PMS_STATUS SPK_VQueryEndOfAllSpeech(unsigned char* idle);
// Waits until all speech has ended, at most SPK_END_OF_ALL_SPEECH_WAIT_MS; 1 when it ended, 0 on
// the time-out or when the query could not be sent.
unsigned char SPK_VWaitForEndOfAllSpeech(void);
PMS_STATUS SPK_VPlayFile(const wchar_t* name);
void SPK_VSuppressSpeech(unsigned char on);
unsigned char SPK_running(void);
// Starts the speech thread and waits until it is ready; 1 ready, 0 failed.
unsigned char SPK_startup(void);
// Sends the speech thread message 5017 and waits (bounded) for it to end.
void SPK_shutdown(void);
// Reads "ConvertFullWidthCharsToAscii" and "MaxSpeakAsNumber".
void SPK_updateConfiguration(void);
int32_t SPK_getConvertFullWidthCharsToAscii(void);
int32_t SPK_getMaxSpeakAsNumber(void);

// Kills speech and speaks the language string (when textId is not 0), reports the error to the
// management server and logs "SYSTEM ERROR 0x%04x : " with the text.
void ERROR_errorMsg(unsigned short code, unsigned short textId, const wchar_t* text);
// ERROR_errorMsg, then a snapshot file.
void ERROR_fatalErrorMsg(unsigned short code, unsigned short textId, const wchar_t* text);

// --- Speech thread --------------------------------------------------------------------------------

// Thread entry; start is the SPK start record of SPK_startup.
uint32_t SpeakMain(void* start);
unsigned char SPK_initialize(void);
void SPK_mainLoop(void);
void SPK_cleanUp(void);

unsigned char SPK_addPendingSpeech(const wchar_t* text, unsigned int flags,
                                   const SPK_TTS_VOICE_PARAMS* params);
unsigned char SPK_bPendingSpeech(void);
void SPK_clearPendingBuffer(void);
void SPK_speakPendingSpeech(void);
void SPK_say(const wchar_t* text, unsigned int flags, const SPK_TTS_VOICE_PARAMS* params);

// 0, or -100 when the list already holds 16 ids.
int32_t SPK_addEOSNotification(unsigned short id);
int32_t SPK_addEndOfAllSpeechNotification(unsigned short id);
void SPK_sendEOSNotifications(void);
void SPK_sendEndOfAllSpeechNotifications(void);

// Kill counters, under "KILL_SPEECH_MUTEX"; false when the mutex fails.
unsigned char SPK_modifyKillAllEvent(long delta);
unsigned char SPK_modifyKillKillableEvent(long delta);
int SPK_readKillAll(void);
int SPK_readKillKillable(void);
void SPK_decrementAll(void);
void SPK_decrementKillable(void);
void SPK_updateKillEvents(void);
// True when the output in progress must stop.
unsigned char SPK_bAbortSpeech(void);
void SPK_setSpeechType(SPK_SPEECH_TYPE type);

void SPK_DSPNeeded(void);
void SPK_DSPSendingBuffers(void);
void SPK_DSPNotNeeded(void);
void SPK_DSPCheckIfStillNeeded(void);
unsigned char SPK_isDspNeeded(void);

// --- Speech-out path (speech thread) --------------------------------------------------------------

// Buffers and converters; 0, or -100 without a PMS id or when the audio output cannot be reset.
int32_t SPK_speechOutInitialize(void);
void SPK_speechOutCleanUp(void);
// Resets the converter and the staging buffer before a recorded prompt or a tone.
void SPK_speechOutReset(void);
// 16-bit mono PCM at rate Hz; byteCount -1 ends the prompt (waits for the drain), 0 only starts the
// output. 0, or -1 when stopped by a kill or the audio system failed.
int32_t SPK_output16BitSamples(const int16_t* samples, int32_t byteCount, int32_t rate);
// Unsigned 8-bit mono PCM; a negative byte count ends the prompt.
int32_t SPK_output8BitSamples(const uint8_t* samples, int32_t byteCount, int32_t rate);
// A triangle tone (frequency Hz, -1 silence) of about duration tenths of a second; ends the prompt.
void SPK_playTone(short duration, short frequency);

// The text-to-speech callbacks (QXLD_TtsRegisterCallbackFunctions).
void SPK_ttsInitPutSound(int32_t value);
void SPK_ttsPutSound(const unsigned char* buffer, int32_t byteCount, int32_t samplingFrequency);
void SPK_ttsReportEvent(int32_t event);

} // extern "C"
