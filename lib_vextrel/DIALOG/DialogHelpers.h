// Dialogue helpers of the terminal library: device messages, task texts, the power-off marker
// "TERM_OFF_COMPLETE.OFF", the dialogue's power-off and the site-survey volume and packet-size
// handlers.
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

// Results of a device message, from the checks here or from the dialogue.
enum {
    DIALOG_DEVICE_MESSAGE_CONFIRMED = 0,
    DIALOG_DEVICE_MESSAGE_FAILED = 1, // also: no operator loaded
    DIALOG_DEVICE_MESSAGE_WRONG_OPERATOR = 2,
    DIALOG_DEVICE_MESSAGE_EXPIRED = 3,
    DIALOG_DEVICE_MESSAGE_NO_TASK = 4,
    DIALOG_DEVICE_MESSAGE_WRONG_TASK_VERSION = 5,
    DIALOG_DEVICE_MESSAGE_MESSAGING_DISABLED = 6,
};

// 6 messaging disabled, 0 a task is loaded, 4 none is (the results above).
int32_t DIALOG_isDeviceMessagingEnabled(void);
// 1 no operator loaded, 2 the message is for another operator, 3 it has expired, 0 it is for the
// loaded operator and still valid (the results above).
int32_t DIALOG_checkDeviceMessage(const DIALOG_DEVICE_MESSAGE* message);
// 1 when the local time cannot be read or the message's time stamp lies before it, else 0.
int32_t DIALOG_isDeviceMessageExpired(const DIALOG_DEVICE_MESSAGE* message);

// Newly allocated copies (SYSMEM_free) of the current task's name and second text; *out must be
// null on entry.
void DIALOG_getTaskName(wchar_t** out);
void DIALOG_getTaskSubName(wchar_t** out);

// ERROR_errorMsg with the text id only while the application has the focus.
void DIALOG_errorMsg(uint32_t code, unsigned short textId, const wchar_t* text);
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
// Run at the end of DIALOG_powerOff: tells event control that the dialogue is ready for the
// term-off. Event control installs it when it is loaded; without one nobody is told.
typedef void (*DIALOG_POWER_OFF_DONE)(void);
void DIALOG_setPowerOffDone(DIALOG_POWER_OFF_DONE done);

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
// The spoken size: "<n> bytes", or "<n / 1024> kay bytes" when that is not 0.
std::string sizeText(int32_t bytes);
// Packet-size steps through 32 ... 2048 bytes, wrapping; the answer is the size's text.
std::wstring surveyNextPacketSize();
std::wstring surveyPreviousPacketSize();
uint32_t surveyPacketSize();
void surveySetPacketSizeIndex(int index);

} // namespace Vextrel::Dialog
