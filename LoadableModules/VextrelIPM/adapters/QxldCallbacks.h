// The C callbacks through which the listener adapters hand platform events to the terminal
// library, and the codes and records they carry.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Input audio: the format record inside the packet, its size (sizeof the record), the format
// (0 raw, 1 feature) and the packet's last header word (its sample rate). The record stays valid
// until it is handed back with QXLD_ReturnInputBuffer.
typedef void (*QXLD_AudioInputCallback)(void* data, uint32_t length, uint32_t format, uint32_t packetWord);

// Audio path and headset search events.
enum QXLD_AUDIO_EVENT {
    QXLD_AUDIO_EVENT_INTERFACE_CHANGED = 0,    // data: the new interface type as the pointer value
    QXLD_AUDIO_EVENT_HEADSET_CONNECTED = 1,    // data: the HeadsetInfo record, valid during the call
    QXLD_AUDIO_EVENT_HEADSET_DISCONNECTED = 2, // data: null, as for every code below
    QXLD_AUDIO_OMBRA_SEARCH_STARTED = 3,
    QXLD_AUDIO_OMBRA_SEARCH_COMPLETED = 4,
    QXLD_AUDIO_OMBRA_SEARCH_FAILED = 5,
    QXLD_AUDIO_VOLUME_CHANGED_UP = 6,
    QXLD_AUDIO_VOLUME_CHANGED_DOWN = 7,
    QXLD_AUDIO_SAMPLE_RATE_CHANGED = 8,
    QXLD_AUDIO_INTERFACE_DISABLED = 9,
    QXLD_AUDIO_INTERFACE_ENABLED = 10,
};
typedef void (*QXLD_AudioEventCallback)(int32_t event, void* data);

// Channel kind ("Printer", "Barcode", "Headset" or "") and status text, UTF-8, valid during the call.
typedef void (*QXLD_BluetoothCallback)(const char* channelKind, const char* status);

enum QXLD_BUTTON {
    QXLD_BUTTON_PLAY = 0,
    QXLD_BUTTON_PLUS = 1,
    QXLD_BUTTON_MINUS = 2,
    QXLD_BUTTON_OPERATOR = 3,
    QXLD_BUTTON_SHUTDOWN = 4,
};
// Button code and 1 for pressed, 0 for released.
typedef void (*QXLD_ButtonCallback)(uint32_t button, uint32_t pressed);

enum QXLD_SYSEVENT {
    SYSEVENT_FOCUS_GAINED = 0,
    SYSEVENT_FOCUS_LOST = 1,
    SYSEVENT_HIBERNATE = 2,
};
// Event code; data is always null.
typedef void (*QXLD_SystemEventCallback)(int32_t event, void* data);

// 1 when maintenance mode was entered, 0 when it was left.
typedef void (*QXLD_MaintenanceModeCallback)(int32_t active);

// Battery state codes 0 to 3 of the terminal; 255 for a state outside that range.
enum { QXLD_BATTERY_STATE_UNKNOWN = 255 };
typedef void (*QXLD_BatteryCallback)(uint32_t previousState, uint32_t newState);

// Headset battery codes 0 unknown, 1 above the low threshold, 2 low, 3 critical.
typedef void (*QXLD_OmbraBatteryCallback)(int32_t previousState, int32_t newState);

// Channel kind (always "Printer") and "pending", "assigned" or "error".
typedef void (*QXLD_NetworkPrinterCallback)(const char* channelKind, const char* status);

// Called once per print request with 1 when the job failed, 0 when it was printed.
typedef void (*QXLD_PrintCompleteCallback)(int32_t failed);

typedef struct QXLD_ResourceInfo {
    int32_t heapTotalBytes;
    int32_t heapReservedBytes;
    int32_t heapAvailBytes;
    int32_t ramTotalBytes;
    int32_t ramReservedBytes;
    int32_t ramAvailBytes;
    int32_t flashTotalBytes;
    int32_t flashReservedBytes;
    int32_t flashAvailBytes;
} QXLD_ResourceInfo;
// The record is valid during the call.
typedef void (*QXLD_ResourceCallback)(const QXLD_ResourceInfo* info);

// Text-to-speech: start of a prompt's sound (called with 1); one PCM buffer (bytes, length in
// bytes, sampling frequency; the end of a prompt is (null, -1, 0)); an event code below.
typedef void (*QXLD_TtsInitPutSoundCallback)(int32_t value);
typedef void (*QXLD_TtsPutSoundCallback)(const unsigned char* buffer, int32_t byteCount,
                                         int32_t samplingFrequency);
typedef void (*QXLD_TtsReportEventCallback)(int32_t event);
enum QXLD_TTS_EVENT {
    QXLD_TTS_EVENT_FIRST_AUDIO_BUFFER = 0x804,
    QXLD_TTS_EVENT_PROMPT_STOPPED = 0x805,
    QXLD_TTS_EVENT_PROMPT_SYNTHESIZED = 0x808,
};

#ifdef __cplusplus
}
#endif
