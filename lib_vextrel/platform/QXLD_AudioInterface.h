// Bridge functions for the active audio interface's identity, its headset, its own speech
// detection and its connection, and the callback through which audio events reach the terminal.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <stdint.h>

extern "C" {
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
}

// 0 none, 100 wired analog, 101 wireless headset, 102 audio card; 100 without the service.
QXLD_API int QXLD_GetAudioInterfaceType();
QXLD_API bool QXLD_IsKnownAudioInterfaceType();
// "NONE", "ANALOG", "DRAVO", "MORVEL", or "" (per-thread buffer of 64 characters).
QXLD_API const wchar_t* QXLD_GetAudioInterfaceID();
// The headset id, parenthesised part kept and colons removed (per-thread 256-byte buffer, UTF-8).
QXLD_API const char* QXLD_GetAudioHeadsetID();
// A null id clears the substitute.
QXLD_API void QXLD_SetFakeHeadsetID(const char* id);
QXLD_API int QXLD_GetSpeechOutDelay();
// True when the question could be asked; *supported then tells the answer (false otherwise).
QXLD_API bool QXLD_AISupportsMultiMicSpDet(bool* supported);
QXLD_API bool QXLD_speechDetectControl(bool start);
QXLD_API bool QXLD_speechDetectNotification(unsigned char state, int frame);
QXLD_API bool QXLD_DisconnectAudioInterface();
QXLD_API bool QXLD_isOmbraManualPairingEnabled();
QXLD_API void QXLD_SetupAudioEventNotification(QXLD_AudioEventCallback callback);

// Names other callers use.
QXLD_API bool QXLD_GetAudioInterfaceTypeCode();
QXLD_API bool QXLD_GetAISupportFeatures(bool* supported);
QXLD_API bool QXLD_killActiveAudioInterface();
