// Dialogue helpers of the terminal library.
#include "lib_vextrel/DIALOG/DialogHelpers.h"

#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/RTC/RTC.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/platform/Qxld.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>

namespace {

constexpr int32_t V_FAILURE = -100;
constexpr uint32_t ERROR_FILE_NOT_FOUND_CODE = 2;
// The spoken name of the task the voice client is to load: stored when a load is asked for or
// begins, emptied when it ends; the task name the voice client remembers while the runner has none.
constexpr const wchar_t* REMEMBERED_TASK_NAME = L"TaskToLoadSpokenName";
constexpr uint32_t PARAM_TEXT_CHARS = 257;
// The source named by the pending-task-load checks' failure reports.
constexpr const char* PENDING_LOAD_SOURCE_FILE = "VoiceClient\\VoiceClientUtilities";

constinit std::atomic<DIALOG_POWER_OFF_DONE> g_powerOffDone{nullptr};
std::mutex g_surveyLock;
int g_packetSizeIndex = 0;
constexpr uint32_t PACKET_SIZES[] = {32, 64, 128, 256, 512, 1024, 2048};
constexpr int PACKET_SIZE_COUNT = 7;

bool forceTts() {
    int value = 1;
    CONFIG_getIntParam("DeviceMessageForceTTS", &value, 1);
    return value != 0;
}

wchar_t* copyForCaller(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(SYSMEM_malloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) {
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

// Reads up to three numbers separated by sep; a missing or unreadable part leaves its field.
void splitFields(const char* text, size_t size, char sep, int* fields[3]) {
    char copy[16] = {};
    std::memcpy(copy, text, size < sizeof copy - 1 ? size : sizeof copy - 1);
    char* part = copy;
    for (int i = 0; i < 3 && part != nullptr; ++i) {
        char* next = std::strchr(part, sep);
        if (next != nullptr) {
            *next++ = 0;
        }
        int value = 0;
        if (std::sscanf(part, "%d", &value) == 1) {
            *fields[i] = value;
        }
        part = next;
    }
}

// The target checks of the task-text helpers, reported as their own source names them.
bool checkTarget(wchar_t** out) {
    if (!Vextrel::Fldbug::check(out != nullptr, "ppsz != NULL", "dlutils", __LINE__)) {
        return false;
    }
    Vextrel::Fldbug::check(*out == nullptr, "*ppsz == (TCHAR*)0", "dlutils", __LINE__);
    return true;
}

} // namespace

extern "C" {

const wchar_t* DIALOG_deviceMessageForceTtsStart(void) {
    return forceTts() ? L"<NORP>" : L"";
}

const wchar_t* DIALOG_deviceMessageForceTtsEnd(void) {
    return forceTts() ? L"</NORP>" : L"";
}

int32_t DIALOG_isDeviceMessagingEnabled(void) {
    int enabled = 1;
    CONFIG_getIntParam("DeviceMessagingEnable", &enabled, 1);
    if (enabled == 0) {
        return DIALOG_DEVICE_MESSAGE_MESSAGING_DISABLED;
    }
    return QXLD_isTaskPackageLoaded() ? 0 : DIALOG_DEVICE_MESSAGE_NO_TASK;
}

int32_t DIALOG_isDeviceMessageExpired(const DIALOG_DEVICE_MESSAGE* message) {
    RTC_TIME now{};
    if (message == nullptr || RTC_GetTime(&now) != 0) {
        return 1;
    }
    int year = now.year;
    int month = now.month;
    int day = now.day;
    int hour = now.hour;
    int minute = now.minute;
    int second = now.second;
    int* date[3] = {&year, &month, &day};
    int* time[3] = {&hour, &minute, &second};
    splitFields(message->dateText, sizeof message->dateText, '-', date);
    splitFields(message->timeText, sizeof message->timeText, ':', time);
    RTC_TIME stamp{};
    stamp.year = static_cast<uint8_t>(((year % 100) + 100) % 100);
    stamp.month = static_cast<uint8_t>(month);
    stamp.day = static_cast<uint8_t>(day);
    stamp.hour = static_cast<uint8_t>(hour);
    stamp.minute = static_cast<uint8_t>(minute);
    stamp.second = static_cast<uint8_t>(second);
    stamp.dst = now.dst;
    return RTC_secondsBetween(&stamp, &now) < 0 ? 1 : 0;
}

int32_t DIALOG_checkDeviceMessage(const DIALOG_DEVICE_MESSAGE* message) {
    // A device message is for one operator: the loaded operator's key is the last component of
    // the operator path.
    char* folder = nullptr;
    OPER_getOperFolder(&folder);
    const std::wstring key = folder ? DidaruzuDovodoro::OSIL::widen(folder) : std::wstring();
    SYSMEM_free(folder);
    if (key.empty()) {
        return DIALOG_DEVICE_MESSAGE_FAILED;
    }
    if (message == nullptr || DidaruzuDovodoro::OSIL::parseLeadingInteger(key) != message->operatorKey) {
        return DIALOG_DEVICE_MESSAGE_WRONG_OPERATOR;
    }
    return DIALOG_isDeviceMessageExpired(message) != 0 ? DIALOG_DEVICE_MESSAGE_EXPIRED
                                                       : DIALOG_DEVICE_MESSAGE_CONFIRMED;
}

void DIALOG_getTaskName(wchar_t** out) {
    if (!checkTarget(out)) {
        return;
    }
    std::wstring name = QXLD_getTaskPackageTaskName();
    if (name.empty()) {
        wchar_t remembered[PARAM_TEXT_CHARS] = {};
        CONFIG_getStringParamW(REMEMBERED_TASK_NAME, remembered, L"", PARAM_TEXT_CHARS);
        name = remembered;
    }
    *out = copyForCaller(name);
}

void DIALOG_getTaskSubName(wchar_t** out) {
    if (!checkTarget(out)) {
        return;
    }
    const std::wstring text = QXLD_getTaskPackageSpokenName();
    *out = text.empty() ? nullptr : copyForCaller(text);
}

void DIALOG_errorMsg(uint32_t code, unsigned short textId, const wchar_t* text) {
    ERROR_errorMsg(static_cast<unsigned short>(code), QXLD_AppHasFocus() ? textId : 0, text);
}

bool DIALOG_readPendingTaskLoad(void) {
    int value = 0;
    const int32_t cfgStat = CONFIG_getIntParam("PendingTaskload", &value, 0);
    Vextrel::Fldbug::check(cfgStat == CONFIG_SUCCESS || cfgStat == PARAM_NOT_FOUND,
                           "cfgStat == CONFIG_SUCCESS || cfgStat == PARAM_NOT_FOUND",
                           PENDING_LOAD_SOURCE_FILE, __LINE__);
    return value != 0;
}

void DIALOG_setPendingTaskLoad(bool pending) {
    const int32_t cfgStat = CONFIG_setIntParam(CONFIG_SOURCE_UNIT_CFG, "PendingTaskLoad", pending ? 1 : 0);
    Vextrel::Fldbug::check(cfgStat == PARAM_ADDED || cfgStat == PARAM_UPDATED,
                           "cfgStat == PARAM_ADDED || cfgStat == PARAM_UPDATED", PENDING_LOAD_SOURCE_FILE,
                           __LINE__);
}

void DIALOG_clearTaskToLoad(void) {
    CONFIG_setParamValueA(CONFIG_SOURCE_UNIT_CFG, "TaskToLoad", "");
    CONFIG_setParamValueA(CONFIG_SOURCE_UNIT_CFG, "TmgrGroupDefaultTaskName", "");
    CONFIG_setParamValueA(CONFIG_SOURCE_UNIT_CFG, "TaskToLoadSpokenName", "");
    DIALOG_setPendingTaskLoad(false);
    CONFIG_saveConfiguration();
}

bool DIALOG_termOffMarkerExists(void) {
    HANDLE file = FILESYS_createFileA(Vextrel::Dialog::TERM_OFF_MARKER, GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr, FILESYS_LOCATION_FLASH);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    FILESYS_close(file);
    return true;
}

int32_t DIALOG_deleteTermOffMarker(void) {
    if (FILESYS_deleteFileA(Vextrel::Dialog::TERM_OFF_MARKER, FILESYS_LOCATION_FLASH)) {
        return 0;
    }
    return DidaruzuDovodoro::OSIL::getLastError() == ERROR_FILE_NOT_FOUND_CODE ? 0 : V_FAILURE;
}

int32_t DIALOG_writeTermOffMarker(void) {
    FILE* file = FILESYS_fopen(Vextrel::Dialog::TERM_OFF_MARKER, "w", FILESYS_LOCATION_FLASH);
    if (file == nullptr) {
        return V_FAILURE;
    }
    const bool written = std::fprintf(file, "%s\n", Vextrel::Dialog::TERM_OFF_MARKER_LINE) > 0;
    const bool closed = std::fclose(file) == 0;
    return written && closed ? 0 : V_FAILURE;
}

int32_t DIALOG_powerOff(void) {
    // The recognizer goes first: its threads stop while the message system is still up.
    if (RECOG_HANDLE recognizer = RECOG_getRecognizer()) {
        const RECOG_STATUS status = RECOG_destroyInstance(recognizer);
        if (status != RECOG_SUCCESS) {
            FLDBUG_printfA("DIALOG: recognizer shutdown failed - {}\n", int(status));
        }
    }
    SOCKSEND_closeAllSockets();
    if (DIALOG_readPendingTaskLoad()) {
        DIALOG_setPendingTaskLoad(false);
        CONFIG_saveConfiguration();
    }
    FLDBUG_sendPrintf(L"DIALOG: Ready for TERM-OFF");
    if (const DIALOG_POWER_OFF_DONE done = g_powerOffDone.load())
        done();
    return 8;
}

void DIALOG_setPowerOffDone(DIALOG_POWER_OFF_DONE done) {
    g_powerOffDone = done;
}

} // extern "C"

namespace Vextrel::Dialog {

std::wstring surveyLouder() {
    const int32_t level = SYSAUDIO_getVolumeLevel();
    if (level >= 10) {
        return L"This is Loudest";
    }
    SYSAUDIO_setVolumeLevel(level + 1);
    return L"Louder";
}

std::wstring surveySofter() {
    const int32_t level = SYSAUDIO_getVolumeLevel();
    if (level < 2) {
        return L"This is Softest";
    }
    SYSAUDIO_setVolumeLevel(level - 1);
    return L"Softer";
}

std::string sizeText(int32_t bytes) {
    return bytes / 1024 != 0 ? std::to_string(bytes / 1024) + " kay bytes" : std::to_string(bytes) + " bytes";
}

namespace {
std::wstring packetSizeText(uint32_t size) {
    return DidaruzuDovodoro::OSIL::widen(sizeText(static_cast<int32_t>(size)));
}
} // namespace

std::wstring surveyNextPacketSize() {
    std::lock_guard lock(g_surveyLock);
    g_packetSizeIndex = g_packetSizeIndex >= PACKET_SIZE_COUNT - 1 ? 0 : g_packetSizeIndex + 1;
    return packetSizeText(PACKET_SIZES[g_packetSizeIndex]);
}

std::wstring surveyPreviousPacketSize() {
    std::lock_guard lock(g_surveyLock);
    g_packetSizeIndex = g_packetSizeIndex <= 0 ? PACKET_SIZE_COUNT - 1 : g_packetSizeIndex - 1;
    return packetSizeText(PACKET_SIZES[g_packetSizeIndex]);
}

uint32_t surveyPacketSize() {
    std::lock_guard lock(g_surveyLock);
    return PACKET_SIZES[g_packetSizeIndex];
}

void surveySetPacketSizeIndex(int index) {
    std::lock_guard lock(g_surveyLock);
    g_packetSizeIndex = index >= 0 && index < PACKET_SIZE_COUNT ? index : 0;
}

} // namespace Vextrel::Dialog
