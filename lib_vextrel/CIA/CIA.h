// CIA: the diagnostics link to the PC diagnostics tool. Every family reports numbered events
// (table in the high byte of the id, event in the low byte) with values formatted by the event's
// own format; captures of raw audio, feature frames and synthesized speech, and file uploads,
// travel the same link. The link is off by default; while it is off a report costs one flag read.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>

// What the link asks of the rest of the library to answer the PC's queries. Each buffer form
// writes a NUL-terminated text cut to size and leaves the buffer unchanged when it has nothing.
class CIAQueriablesInterface {
public:
    virtual ~CIAQueriablesInterface() = default;
    virtual void getSoftwareVersion(char* buffer, size_t size) = 0;
    virtual void getTaskPackageFile(char* buffer, size_t size) = 0;
    virtual void getTaskEmbeddedFile(char* buffer, size_t size) = 0;
    virtual void getTaskConfigurationFile(char* buffer, size_t size) = 0;
    virtual void getCurrentOperator(char* buffer, size_t size) = 0;
    // The full path of a file named by the PC: its base name in the RAM root, else the flash root.
    virtual void getNamedFile(const char* name, char* buffer, size_t size) = 0;
    virtual void getSecondNamedFile(const char* name, char* buffer, size_t size) = 0;
    virtual void getInputGainAdjustment(float* gain) = 0;
    virtual void getRadioFacts(char* adapter, size_t adapterSize, char* mac, size_t macSize, char* ip,
                               size_t ipSize) = 0;
};

// The library's queriables: the platform's facts, files in the flash and RAM roots only.
class VextrelCIAQueriablesInterfaceImpl : public CIAQueriablesInterface {
public:
    void getSoftwareVersion(char* buffer, size_t size) override;
    void getTaskPackageFile(char* buffer, size_t size) override;
    void getTaskEmbeddedFile(char* buffer, size_t size) override;
    void getTaskConfigurationFile(char* buffer, size_t size) override;
    void getCurrentOperator(char* buffer, size_t size) override;
    void getNamedFile(const char* name, char* buffer, size_t size) override;
    void getSecondNamedFile(const char* name, char* buffer, size_t size) override;
    void getInputGainAdjustment(float* gain) override;
    void getRadioFacts(char* adapter, size_t adapterSize, char* mac, size_t macSize, char* ip,
                       size_t ipSize) override;
};

// One value of a report, as the caller gave it; texts are borrowed for the call.
struct CIA_VALUE {
    enum Kind : uint8_t { SIGNED, UNSIGNED, REAL, TEXT, WIDE_TEXT } kind;
    union {
        int64_t i;
        uint64_t u;
        double d;
        const char* s;
        const wchar_t* w;
    };
};

inline constexpr uint32_t CIA_TABLE_COUNT = 14;
inline constexpr uint32_t CIA_MAX_LEVEL = 5;
inline constexpr uint16_t CIA_ERROR_EVENT = 0x0A01;

// Event ids the terminal library reports and answers (table in the high byte); the recognizer's
// are its own.
enum : uint16_t {
    CIA_EVENT_AUDIO_FORMAT = 0x0314,
    CIA_EVENT_UPLOAD_RECOG_FILE = 0x0315,
    CIA_EVENT_GARBAGE_MODEL_COUNT = 0x0316,
    CIA_EVENT_GARBAGE_MODEL_FILE = 0x0317,
    CIA_EVENT_INPUT_GAIN = 0x0318,
    CIA_EVENT_TASK_PACKAGE = 0x0520,
    CIA_EVENT_UPLOAD_TASK_PACKAGE = 0x0521,
    CIA_EVENT_TASK_EMBEDDED = 0x0522,
    CIA_EVENT_UPLOAD_TASK_EMBEDDED = 0x0523,
    CIA_EVENT_TASK_CONFIGURATION = 0x0524,
    CIA_EVENT_UPLOAD_TASK_CONFIGURATION = 0x0525,
    CIA_EVENT_CURRENT_OPERATOR = 0x0526,
    CIA_EVENT_TURNING_OFF = 0x0601,
    CIA_EVENT_HEAP_MEMORY = 0x0602,
    CIA_EVENT_RAM_FILE_SYSTEM = 0x0603,
    CIA_EVENT_FLASH = 0x0604,
    CIA_EVENT_BATTERY = 0x0605,
    CIA_EVENT_CLOCK = 0x0608,
    CIA_EVENT_OPERATOR = 0x0609,
    CIA_EVENT_TASK_NAME = 0x060A,
    CIA_EVENT_CODE_VERSION = 0x060B,
    CIA_EVENT_SOFTWARE_VERSION = 0x0702,
    CIA_EVENT_GAIN_STEP = 0x0703,
    CIA_EVENT_VOLUME = 0x0704,
    CIA_EVENT_BEEP = 0x0802,
    CIA_EVENT_PROMPT_FIRST_AUDIO = 0x0804,
    CIA_EVENT_PROMPT_STOPPED = 0x0805,
    CIA_EVENT_SPEAK_TEXT = 0x0806,
    CIA_EVENT_SPEAK_RECORDED = 0x0807,
    CIA_EVENT_PROMPT_DONE = 0x0808,
    CIA_EVENT_SPEECH_SKIPPED = 0x0809,
    CIA_EVENT_UPLOAD_OPER_FILE = 0x0902,
    CIA_EVENT_OPER_MODEL_COUNT = 0x0903,
    CIA_EVENT_OPER_MODEL_FILE = 0x0904,
    CIA_EVENT_RADIO = 0x0B01,
    CIA_EVENT_ODR_PIECE = 0x0C01,
    CIA_EVENT_ODR_CONFIRMED = 0x0C02,
    CIA_EVENT_ODR_SENT = 0x0C03,
    CIA_EVENT_LUT_PIECE = 0x0C04,
    CIA_EVENT_LUT_RECEIVED = 0x0C05,
};

// In-process message numbers of the link.
enum : uint16_t {
    CIA_MSG_EVENT = 29000,
    CIA_MSG_QUERIABLE = 29001,
    CIA_MSG_TRANSMIT = 29003,
    CIA_MSG_CONNECT = 29004,
    CIA_MSG_DISCONNECT = 29005,
    CIA_MSG_SHUTDOWN = 29006,
};

// --- Lifecycle ---------------------------------------------------------------------------------

// Starts the buffer, communication and uploader threads; 0, or 1 when a thread's queue cannot be
// found within 10 s.
int CIA_initialize(std::shared_ptr<CIAQueriablesInterface> queriables);
// Stops the threads (each join bounded) and releases the queriables; 0.
int CIA_shutdown();
bool CIA_IsInitialized();
bool CIA_IsEnabled();
bool CIA_IsPrintEnabled();

// --- Switches (nothing before CIA_initialize) --------------------------------------------------

void CIA_Enable(bool enable);
void CIA_EnableAudio(bool enable);
void CIA_SetPrintEnable(bool enable);
// Mode 0 sends all audio, 1 only audio around detected speech (2: as 1, and audio goes off).
void CIA_SetAudioMode(uint32_t mode, uint32_t preSeconds, uint32_t postSeconds);
// Points the link at another PC tool: writes host and service into "Cia_Communication_FennHost"
// and "Cia_Communication_FennService". The caller (remote control) has checked its peer; the
// link itself connects only to loopback unless this call or the configured host names another.
// 0, or 1 for a null or empty host.
int CIA_SetPcTool(const char* host, const char* service);

// --- Events ------------------------------------------------------------------------------------

// The argument-list form: count values formatted by the event's format. 0 when queued, ignored,
// counted or the link is inactive; 1 when queueing failed.
int CIA_ReportEventList(uint16_t id, uint8_t tag, const CIA_VALUE* values, size_t count);
// An already formatted text (cut to 255 bytes), for callers that format with their own checked
// format (the recognizer's event interface). Results as CIA_ReportEventList.
int CIA_ReportEventText(uint16_t id, uint8_t tag, const char* text);
// Prints "CIA:  CIA Error %s" and reports 0x0A01 with the text; CIA_Error formats it.
int CIA_ErrorText(const char* text);
int CIA_SetEventLevel(uint16_t id, uint32_t level);
int CIA_SetTableLevel(uint16_t id, uint32_t level);
bool CIA_IsValidId(uint32_t table, uint32_t event);
bool CIA_IsEventEnabled(uint32_t table, uint32_t event);

// Told of every accepted report with its formatted text, whether or not the link is on (to mirror
// diagnostics into another log); one listener, a null one removes it. Called on the reporter's
// thread outside the link's lock.
using CIA_EventListener = void (*)(void* context, uint16_t id, uint8_t tag, const char* text);
void CIA_SetEventListener(CIA_EventListener listener, void* context);

// --- Capture (0 and nothing before CIA_initialize or while off) ---------------------------------

int CIA_AddAudioFrame(const int16_t* samples, uint32_t count, uint32_t frame, uint32_t value,
                      uint16_t value16, uint32_t minimumCount);
int CIA_AddPreprocessedFrame(const uint32_t words[25]);
int CIA_AddTtsFrames(const int16_t* samples, uint32_t count, uint32_t value);
void CIA_NextTtsPrompt();
int CIA_SetSpeechDetectedState(bool detected, uint32_t frame);

// --- Files and others --------------------------------------------------------------------------

// Queues the file for upload as chunks carrying the tag; 0 queued or ignored as a repeat, 1 when
// there is no uploader or no path.
int CIA_UploadFile(uint16_t id, uint8_t tag, const char* path);
int CIA_CheckConnectTimeout(bool connected);
std::shared_ptr<CIAQueriablesInterface> CIA_GetQueriablesInterface();
// Asks the platform for a snapshot file under the debug output's ".SNP" name.
void CIA_GenerateSnapshot();
int CIA_CreateBuffers();
int CIA_DestroyBuffers();
// CRC-16 (0x8005, MSB first, from 0) of the file; 0 when it cannot be opened.
uint16_t CIA_CalculateCRC(const char* path);

namespace Vextrel::Cia {

// True while a report can have an effect: the link is included and on, or a listener is set.
extern std::atomic<bool> g_reportsWanted;
inline bool reportsWanted() {
    return g_reportsWanted.load(std::memory_order_relaxed);
}

template <class T> CIA_VALUE toValue(const T& v) {
    using D = std::decay_t<T>;
    CIA_VALUE out{};
    if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        out.kind = CIA_VALUE::TEXT;
        out.s = v;
    } else if constexpr (std::is_same_v<D, const wchar_t*> || std::is_same_v<D, wchar_t*>) {
        out.kind = CIA_VALUE::WIDE_TEXT;
        out.w = v;
    } else if constexpr (std::is_same_v<D, std::string>) {
        out.kind = CIA_VALUE::TEXT;
        out.s = v.c_str();
    } else if constexpr (std::is_same_v<D, std::wstring>) {
        out.kind = CIA_VALUE::WIDE_TEXT;
        out.w = v.c_str();
    } else if constexpr (std::is_floating_point_v<D>) {
        out.kind = CIA_VALUE::REAL;
        out.d = static_cast<double>(v);
    } else if constexpr (std::is_enum_v<D>) {
        out.kind = CIA_VALUE::SIGNED;
        out.i = static_cast<int64_t>(v);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        out.kind = CIA_VALUE::SIGNED;
        out.i = v;
    } else {
        static_assert(std::is_integral_v<D>, "a diagnostics value is a number or a text");
        out.kind = CIA_VALUE::UNSIGNED;
        out.u = v;
    }
    return out;
}

} // namespace Vextrel::Cia

// The variadic forms: type-safe, each value formatted by the event's format.
template <class... A> int CIA_ReportEventTagged(uint16_t id, uint8_t tag, const A&... values) {
    if (!Vextrel::Cia::reportsWanted())
        return 0;
    if constexpr (sizeof...(A) == 0) {
        return CIA_ReportEventList(id, tag, nullptr, 0);
    } else {
        const CIA_VALUE list[] = {Vextrel::Cia::toValue(values)...};
        return CIA_ReportEventList(id, tag, list, sizeof...(A));
    }
}
template <class... A> int CIA_ReportEvent(uint16_t id, const A&... values) {
    return CIA_ReportEventTagged(id, 0, values...);
}
// Formats the values by a printf-style format: conversions d i u x X o c s f F e E g G with flags,
// width and precision; "%s"/"%hs" narrow and "%ls"/"%S" wide texts, "%I64u" 64-bit. A value of
// another kind is converted to what its conversion shows; a missing one shows nothing. At most
// limit bytes (cut at a character boundary).
std::string CIA_FormatValues(const char* format, const CIA_VALUE* values, size_t count, size_t limit);

// Formats (at most 511 bytes), prints "CIA:  CIA Error %s" and reports 0x0A01 with the text.
template <class... A> void CIA_Error(const char* format, const A&... values) {
    if constexpr (sizeof...(A) == 0) {
        CIA_ErrorText(CIA_FormatValues(format, nullptr, 0, 511).c_str());
    } else {
        const CIA_VALUE list[] = {Vextrel::Cia::toValue(values)...};
        CIA_ErrorText(CIA_FormatValues(format, list, sizeof...(A), 511).c_str());
    }
}
