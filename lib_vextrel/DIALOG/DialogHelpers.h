// Dialogue helpers of the terminal library: device messages, task texts, the power-off marker
// "TERM_OFF_COMPLETE.OFF", the dialogue's power-off, the memory reader of the Ogg Vorbis decoder
// and the site-survey volume and packet-size handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

// The fields of a device message these helpers read.
typedef struct DIALOG_DEVICE_MESSAGE {
    int32_t actionId;
    int32_t operatorKey; // the operator the message is for
    char dateText[11];   // from byte 8: "YYYY-MM-DD"
    char timeText[9];    // from byte 19: "HH:MM:SS"
} DIALOG_DEVICE_MESSAGE;

// "<NORP>" / "</NORP>" while "DeviceMessageForceTTS" is not 0, else "".
const wchar_t* DIALOG_deviceMessageForceTtsStart(void);
const wchar_t* DIALOG_deviceMessageForceTtsEnd(void);
// 6 messaging disabled, 0 a task is loaded, 4 none is.
int32_t DIALOG_isDeviceMessagingEnabled(void);
// 1 no operator loaded, 2 the message is for another operator, 3 it has expired, 0 it is for the
// loaded operator and still valid.
int32_t DIALOG_checkDeviceMessage(const DIALOG_DEVICE_MESSAGE* message);
// 1 when the local time cannot be read or the message's time stamp lies before it, else 0.
int32_t DIALOG_isDeviceMessageExpired(const DIALOG_DEVICE_MESSAGE* message);

// Newly allocated copies (SYSMEM_free) of the current task's name and second text; *out must be
// null on entry.
void DIALOG_getTaskName(wchar_t** out);
void DIALOG_getTaskSubName(wchar_t** out);

// ERROR_errorMsg with the text id only while the application has the focus.
void DIALOG_errorMsg(uint32_t code, unsigned short textId, const wchar_t* text);
// Maintenance hold in the charger (messages 6026 / 6027 to event control).
int32_t EVENT_checkMaintenanceForce(void);
void EVENT_clearMaintenanceForce(void);
// "PendingTaskload" (default 0) is not 0: a task load asked for through the configuration waits.
bool DIALOG_readPendingTaskLoad(void);
// "PendingTaskLoad" = 1 or 0 (source 2); the configuration is not saved.
void DIALOG_setPendingTaskLoad(bool pending);
// Empties "TaskToLoad", "TmgrGroupDefaultTaskName" and "TaskToLoadSpokenName" (source 2), clears
// the pending task load and saves the configuration.
void DIALOG_clearTaskToLoad(void);

// The power-off marker in the flash root.
bool DIALOG_termOffMarkerExists(void);
// 0 deleted or absent, -100 otherwise.
int32_t DIALOG_deleteTermOffMarker(void);
// 0 written, -100 otherwise.
int32_t DIALOG_writeTermOffMarker(void);
// The dialogue's part of the power-off; returns 8.
int32_t DIALOG_powerOff(void);

// Memory source of the Ogg Vorbis decoder (Tremor's ov_callbacks).
typedef struct OGG_MEMORY_STREAM {
    const uint8_t* base;
    uint32_t size;
    uint32_t position;
} OGG_MEMORY_STREAM;
size_t DIALOG_oggMemoryRead(void* destination, size_t size, size_t count, void* stream);
int DIALOG_oggMemorySeek(void* stream, int64_t offset, int whence); // -1: not seekable
int DIALOG_oggMemoryClose(void* stream);                            // 0

} // extern "C"

namespace Vextrel::Dialog {

inline constexpr const char* TERM_OFF_MARKER = "TERM_OFF_COMPLETE.OFF";
inline constexpr const char* TERM_OFF_MARKER_LINE = "POWER DOWN PROCESS COMPLETE";

// Site-survey menu handlers: the answer text.
std::wstring surveyLouder();
std::wstring surveySofter();
inline constexpr const wchar_t* SURVEY_VOLUME_MENU_HELP =
    L"Volume Menu, Use the plus and minus buttons to adjust the volume,  Use the play pause button "
    L"to return to the previous menu  ";
// Packet-size steps through 32 ... 2048 bytes, wrapping; the answer is the size's text.
std::wstring surveyNextPacketSize();
std::wstring surveyPreviousPacketSize();
uint32_t surveyPacketSize();
void surveySetPacketSizeIndex(int index);

} // namespace Vextrel::Dialog
